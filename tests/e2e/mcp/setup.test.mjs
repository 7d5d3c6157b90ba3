// The project set-up for MCP clients end to end, as a user runs it: the menu command "Set up project for MCP...",
// its folder picker and its message box answered through headless-ide's commands, on a copy of the example whose
// ".mcp.json" and ".claude/settings.json" already hold other members. The written files must parse, keep every
// member, and name a server that the official SDK client connects to and calls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { startIde, textOf, withGuard } from './harness.mjs';

const PATTERNS = ['editor_get_*', 'project_get_*', 'designer_get_*', 'ide_get_*', 'file_read', 'file_exists',
  'file_search', 'file_encoding', 'text_search', 'tlane_list', 'tlane_get*', 'tlane_check_modified', 'server_status']
  .map((p) => `mcp__delphi-ide__${p}`);

const MCP_JSON = {
  $schema: 'https://example.invalid/mcp.schema.json',
  mcpServers: {
    docs: { command: 'node', args: ['docs-server.js'], env: { DOCS: '1' } },
    'delphi-ide': { type: 'sse', url: 'http://localhost:1/old', headers: { 'X-Team': 'zant' } },
  },
  inputs: [{ id: 'token', type: 'promptString' }],
};
const SETTINGS = {
  model: 'opus',
  permissions: { deny: ['Bash(rm:*)'], allow: ['Read', 'mcp__delphi-ide__file_read', 'MCP__DELPHI-IDE__SERVER_STATUS'],
    defaultMode: 'default' },
  env: { ZANT: 'yes' },
};

let ide;

before(async () => {
  ide = await startIde({
    prepare({ root }) {
      const workspace = path.join(root, 'examples');
      fs.writeFileSync(path.join(workspace, '.mcp.json'), JSON.stringify(MCP_JSON, null, 4) + '\n');
      fs.mkdirSync(path.join(workspace, '.claude'));
      fs.writeFileSync(path.join(workspace, '.claude', 'settings.json'), JSON.stringify(SETTINGS));
    },
  });
});
after(async () => ide && (await ide.stop()));

// Runs the menu command with the folder picker answered by folder (or cancelled) and the message box that
// follows answered with OK; gives the texts of the dialogs answered.
async function runSetup(folder) {
  const mark = ide.logs.length;
  if (folder === undefined) await ide.command('answer Cancel');
  else {
    await ide.command(`answer Select Folder|${folder}`);
    await ide.command('answer OK');
  }
  await ide.command('menu Set up project for MCP...');
  const answered = ide.logs.slice(mark).filter((l) => /dialog (not )?answered: /.test(l));
  assert.ok(answered.every((l) => l.includes('dialog answered: ')), answered.join('\n'));
  return answered;
}

const read = (...parts) => fs.readFileSync(ide.file(...parts), 'utf8');

test('the set-up merges both files so that a JSON parser and the SDK client accept them', async () => {
  const answered = await runSetup(ide.project);
  assert.equal(answered.length, 2, answered.join('\n'));
  // The picker starts at the active project's folder.
  assert.ok(answered[0].endsWith(`(Select Folder): File &name: [${ide.file('App')}]`), answered[0]);
  assert.match(answered[1], /Setup complete:/);
  assert.ok(answered[1].includes(ide.project), answered[1]);

  const text = read('.mcp.json');
  assert.ok(!text.startsWith('\uFEFF') && text.endsWith('}\r\n') && !/[^\r]\n/.test(text), JSON.stringify(text));
  assert.match(text, /^\{\r\n {2}"\$schema": /);
  const mcp = JSON.parse(text);
  const url = `http://localhost:${ide.port}/mcp`;
  assert.deepEqual(mcp, {
    ...MCP_JSON,
    mcpServers: { ...MCP_JSON.mcpServers, 'delphi-ide': { headers: { 'X-Team': 'zant' }, type: 'http', url } },
  });
  // Member order kept; the replaced members move to the end of their object.
  assert.deepEqual(Object.keys(mcp), ['$schema', 'mcpServers', 'inputs']);
  assert.deepEqual(Object.keys(mcp.mcpServers), ['docs', 'delphi-ide']);
  assert.deepEqual(Object.keys(mcp.mcpServers['delphi-ide']), ['headers', 'type', 'url']);

  const settingsText = read('.claude', 'settings.json');
  assert.ok(settingsText.endsWith('}\r\n') && !/[^\r]\n/.test(settingsText), JSON.stringify(settingsText));
  const settings = JSON.parse(settingsText);
  assert.deepEqual(settings, {
    ...SETTINGS,
    permissions: { ...SETTINGS.permissions,
      allow: [...SETTINGS.permissions.allow, ...PATTERNS.filter((p) => p !== 'mcp__delphi-ide__file_read')] },
  });
  assert.deepEqual(Object.keys(settings), Object.keys(SETTINGS));

  // The server entry as a client finds it: its type, and its URL reached by the official SDK client.
  const entry = mcp.mcpServers['delphi-ide'];
  assert.equal(entry.type, 'http');
  const client = new Client({ name: 'zant-setup', version: '1.0.0' });
  await withGuard(client.connect(new StreamableHTTPClientTransport(new URL(entry.url))), 'connect to the written URL');
  try {
    const status = await client.callTool({ name: 'server_status', arguments: {} });
    assert.notEqual(status.isError, true, textOf(status));
    assert.equal(JSON.parse(textOf(status)).port, ide.port);
  } finally {
    await client.close();
  }

  // A second run changes nothing.
  await runSetup(ide.project);
  assert.equal(read('.mcp.json'), text);
  assert.equal(read('.claude', 'settings.json'), settingsText);
});

test('a file the set-up cannot merge, a missing folder and a cancelled picker write nothing', async () => {
  const workspace = path.join(ide.root, 'workspace');
  fs.mkdirSync(path.join(workspace, '.claude'), { recursive: true });
  const cases = [
    ['.claude/settings.json', '{"permissions": {"allow": "Read"}}', /the member \\?"allow\\?" is not an array - the file was left unchanged/],
    ['.claude/settings.json', '{"permissions": ["Read"]}', /the member \\?"permissions\\?" is not an object/],
    ['.mcp.json', '{"mcpServers": "delphi-ide"}', /the member \\?"mcpServers\\?" is not an object/],
    ['.mcp.json', '{"mcpServers": {', /is not valid JSON/],
  ];
  for (const [file, content, message] of cases) {
    for (const f of ['.mcp.json', '.claude/settings.json']) fs.rmSync(path.join(workspace, f), { force: true });
    fs.writeFileSync(path.join(workspace, file), content);
    const answered = await runSetup(workspace);
    assert.equal(answered.length, 2, answered.join('\n'));
    assert.match(answered[1], message);
    assert.equal(fs.readFileSync(path.join(workspace, file), 'utf8'), content);
    const other = file === '.mcp.json' ? '.claude/settings.json' : '.mcp.json';
    assert.ok(!fs.existsSync(path.join(workspace, other)), `${other} written beside a refused ${file}`);
  }

  const missing = path.join(ide.root, 'no-such-folder');
  const answered = await runSetup(missing);
  assert.match(answered[1], /Directory not found:/);
  assert.ok(!fs.existsSync(missing));

  const before = read('.mcp.json');
  fs.rmSync(ide.file('.claude'), { recursive: true });
  assert.equal((await runSetup(undefined)).length, 1);
  assert.equal(read('.mcp.json'), before);
  assert.ok(!fs.existsSync(ide.file('.claude')));
});
