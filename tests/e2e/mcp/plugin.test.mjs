// The MCP plug-in inside headless-ide: what the server lists and how the call path refuses calls; the server at
// its limits and the IDE's exit with calls in flight.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { startIde, textOf, toolCalls, withGuard } from './harness.mjs';

let ide;
let client;

before(async () => {
  ide = await startIde();
  client = await ide.client();
});
after(async () => ide && (await ide.stop()));

test('the Zant log lists the MCP satellite and the server says how many tools it pushed', async () => {
  await ide.waitForLine(/Plugin loaded: Zant MCP Server .*Zant_McpPlugin\.dll/, 'host lists the satellite');
  const pushed = await ide.waitForLine(/Pushed \d+ tools/, 'tools pushed');
  const { tools } = await client.listTools();
  assert.equal(tools.length, Number(/Pushed (\d+) tools/.exec(pushed)[1]));
});

test('every registered tool is listed with its schema and annotations', async () => {
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['editor_get_unit_source', 'editor_open_file', 'editor_get_selection', 'editor_get_cursor_position',
    'editor_set_cursor_position', 'editor_insert_text', 'editor_replace_selection', 'editor_save_current_file',
    'editor_save_all', 'editor_close_file'])
    assert.ok(names.includes(name), `${name} in ${names}`);
  for (const t of tools) {
    assert.equal(t.inputSchema.type, 'object', t.name);
    assert.ok(t.description, `${t.name} has a description`);
    for (const hint of ['readOnlyHint', 'destructiveHint', 'idempotentHint', 'openWorldHint'])
      assert.equal(typeof t.annotations?.[hint], 'boolean', `${t.name}.${hint}`);
  }
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  const cursor = byName.editor_set_cursor_position;
  assert.deepEqual(Object.keys(cursor.inputSchema.properties), ['file', 'line', 'col']);
  assert.deepEqual([...cursor.inputSchema.required].sort(), ['col', 'file', 'line']);
  assert.equal(cursor.inputSchema.properties.line.type, 'integer');
  assert.equal(byName.editor_get_unit_source.annotations.readOnlyHint, true);
  assert.equal(byName.editor_insert_text.annotations.readOnlyHint, false);
  assert.equal(byName.editor_save_all.annotations.idempotentHint, true);
  const close = byName.editor_close_file.inputSchema;
  assert.equal(close.properties.forceSave.type, 'boolean');
  assert.deepEqual(close.required, ['fileName']);
});

// The value lists the tools' parameters declare, as the tools accept them; no other parameter declares one.
const STATUSES = ['open', 'tbd', 'in_progress', 'testing', 'done', 'cancelled', 'deferred', 'ext'];
const PRIORITIES = ['low', 'normal', 'high', 'critical'];
const ENCODINGS = ['auto', 'utf-8', 'utf-8-bom', 'utf-16le', 'utf-16be'];
const BOMS = ['auto', 'true', 'false'];
const VALUE_LISTS = {
  'file_write.encoding': ENCODINGS,
  'file_write.bom': BOMS,
  'text_replace.encoding': ENCODINGS,
  'text_replace.bom': BOMS,
  'http_request.method': ['GET', 'POST', 'PUT', 'DELETE'],
  'buildprofile_run.mode': ['Clean', 'Make', 'Build'],
  'server_status.frontmatter': ['keys', 'values'],
  'db_schema.action': ['list_tables', 'describe', 'indexes', 'foreign_keys', 'ddl'],
  'tlane_add.priority': PRIORITIES,
  'tlane_add.status': STATUSES,
  'tlane_list.status': ['all', ...STATUSES],
  'tlane_update.status': STATUSES,
  'tlane_update.priority': PRIORITIES,
  'tlane_set_relations.kind': ['blocked_by', 'relates_to', 'duplicate_of'],
};

test('every parameter offers exactly the values its tool accepts', async () => {
  const { tools } = await client.listTools();
  const declared = {};
  for (const t of tools)
    for (const [name, schema] of Object.entries(t.inputSchema.properties ?? {})) {
      const values = schema.enum ?? schema.items?.enum;
      if (values) declared[`${t.name}.${name}`] = values;
    }
  const sorted = (o) => Object.fromEntries(Object.entries(o).sort(([a], [b]) => a.localeCompare(b)));
  assert.deepEqual(sorted(declared), sorted(VALUE_LISTS));
});

const post = (body, headers = {}) => fetch(ide.url, {
  method: 'POST',
  headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', ...headers },
  body: JSON.stringify(body),
});
const initialize = async (protocolVersion) => {
  const r = await post({ jsonrpc: '2.0', id: 1, method: 'initialize',
    params: { protocolVersion, capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
  assert.equal(r.status, 200);
  return r.headers.get('mcp-session-id');
};

test('requests without a session are refused, and batches wherever the session\'s protocol has none', async () => {
  const call = { jsonrpc: '2.0', id: 2, method: 'tools/call',
    params: { name: 'editor_get_cursor_position', arguments: { file: ide.file('App', 'MainForm.pas') } } };
  const sessionless = await post(call);
  assert.equal(sessionless.status, 400);
  const refusal = await sessionless.json();
  assert.equal(refusal.error.code, -32600);
  assert.match(refusal.error.message, /Mcp-Session-Id/);
  assert.equal((await post([call])).status, 400);

  const ping = (id) => ({ jsonrpc: '2.0', id, method: 'ping' });
  for (const [version, served] of [['2025-03-26', true], ['2025-06-18', false], ['2025-11-25', false]]) {
    const sid = await initialize(version);
    const r = await post([ping(3), ping(4)], { 'mcp-session-id': sid, 'mcp-protocol-version': version });
    const body = await r.json();
    if (served) {
      assert.equal(r.status, 200, version);
      assert.deepEqual(body.map((m) => m.id), [3, 4], version);
    } else {
      assert.equal(r.status, 400, version);
      assert.equal(body.error.code, -32600, version);
    }
    assert.equal((await fetch(ide.url, { method: 'DELETE', headers: { 'mcp-session-id': sid } })).status, 200);
  }
});

test('a session its client ended leaves the server\'s sessions, and refusals are no server errors', async () => {
  const status = async () => JSON.parse(textOf(await client.callTool({ name: 'server_status', arguments: {} })));
  const other = await ide.client('short-lived');
  // Its first tool call gives it a session in the plug-in.
  await other.callTool({ name: 'editor_get_cursor_position', arguments: { file: ide.file('App', 'MainForm.pas') } });
  const before = (await status()).activeSessions;
  await other.transport.terminateSession();
  assert.equal((await status()).activeSessions, before - 1);

  // A refused call is the tool's answer, not a fault of the server.
  const refused = await client.callTool({ name: 'notifications_fetch', arguments: { clientId: 'never-subscribed' } });
  assert.equal(refused.isError, true);
  const s = await status();
  assert.doesNotMatch(String(s.lastError ?? ''), /notifications_fetch|editor_set_cursor_position|IDE is busy/);
});

test('unknown parameters are refused and nothing runs', async () => {
  const file = ide.file('App', 'MainForm.pas');
  const r = await client.callTool({ name: 'editor_set_cursor_position',
    arguments: { file, line: 3, col: 1, Line: 7 } });
  assert.equal(r.isError, true);
  assert.equal(textOf(r), 'Error: editor_set_cursor_position does not know the parameter(s) Line. Nothing was '
    + 'executed - an unknown parameter would be ignored and the call would silently run with defaults. Valid '
    + 'parameters: file, line, col.');
  const j = JSON.parse(textOf(await client.callTool({ name: 'editor_save_all', arguments: { force: true } })));
  assert.deepEqual(j.unknownParameters, ['force']);
  assert.deepEqual(j.validParameters, []);
  assert.match(j.error, /Valid parameters: \(none\)\.$/);
  await ide.waitForLine(/\[Error\] editor_set_cursor_position \(\d+ms\) - Error: editor_set_cursor_position does not know/,
    'the call path logs the refusal');
});

const missingText = (tool, missing, required) => `Error: ${tool} needs the parameter(s) ${missing.join(', ')}. Nothing `
  + 'was executed - a required parameter that is left out is not taken as empty (pass "" where an empty value is '
  + `meant). Required parameters: ${required.join(', ')}.`;
// The refusal text of a JSON tool's answer ("error"), else the text.
const refusalOf = (r) => {
  assert.equal(r.isError, true, textOf(r));
  const text = textOf(r);
  return text.startsWith('{') ? JSON.parse(text) : { error: text };
};

test('every tool refuses a call that leaves out what its schema requires, naming it, before anything runs', async () => {
  const { tools } = await client.listTools();
  const withRequired = tools.filter((t) => t.inputSchema.required?.length);
  assert.ok(withRequired.length > 80, withRequired.length);
  for (const t of withRequired) {
    const { required } = t.inputSchema;
    const r = refusalOf(await client.callTool({ name: t.name, arguments: {} }));
    assert.equal(r.error, missingText(t.name, required, required), t.name);
    if (r.missingParameters) assert.deepEqual([r.missingParameters, r.requiredParameters], [required, required]);
    // A member given as null is no value either.
    const nulls = Object.fromEntries(required.map((n) => [n, null]));
    assert.equal(refusalOf(await client.callTool({ name: t.name, arguments: nulls })).error, r.error, t.name);
  }
});

test('a required member left out no longer empties what it would have replaced: the ten tools that took it as empty',
  async () => {
    const about = ide.file('App', 'AboutDialog.pas');
    const mainForm = ide.file('App', 'MainForm.pas');
    const scratch = ide.file('App', 'scratch.txt');
    const dproj = ide.file('App', 'ZantDemo.dproj');
    const todoDir = ide.file('App', '.todo');
    fs.writeFileSync(scratch, 'keep this line\r\n');
    const calls = toolCalls(client);
    for (const f of [about, mainForm]) assert.equal(textOf(await calls.call('editor_open_file', { fileName: f })), `Opened: ${f}`);
    const source = async () => textOf(await calls.call('editor_get_unit_source', { fileName: about }));
    // A selection that a replacement without text would delete, a todo with notes, a message view to compare.
    const lines = (await source()).split('\r\n');
    const row = lines.findIndex((l) => l.includes("lblVersion.Caption := 'Version 1.0';")) + 1;
    const col = lines[row - 1].indexOf("'Version 1.0'") + 1;
    await ide.command(`select ${row} ${col} ${row} ${col + 13} ${about}`);
    await calls.call('editor_get_lines_range', { file: about, startLine: 1, endLine: lines.length });
    const todo = await calls.json('tlane_add', { project: 'ZantDemo', title: 'Keep my notes', note: 'the notes' });
    const messages = async () => (await calls.json('ide_get_messages', { tab: '0', limit: 0 })).tabs[0].lines;

    const state = async () => ({
      source: await source(), selection: textOf(await calls.call('editor_get_selection', { file: about })),
      dfm: textOf(await calls.call('designer_get_dfm_text', { file: mainForm })), scratch: fs.readFileSync(scratch, 'utf8'),
      dproj: fs.readFileSync(dproj, 'utf8'), todos: fs.readdirSync(todoDir).sort(),
      notes: fs.readFileSync(path.join(todoDir, `${todo.id}.md`), 'utf8'), messages: await messages(),
    });
    const before = await state();
    assert.match(before.selection, /'Version 1\.0'/);
    const cases = [
      ['editor_replace_selection', { file: about }, 'text'],
      ['editor_replace_block', { file: about, oldText: "  lblVersion.Caption := 'Version 1.0';" }, 'newText'],
      ['text_replace', { filePath: scratch, oldText: 'keep' }, 'newText'],
      ['file_write', { filePath: scratch }, 'content'],
      ['designer_set_property', { file: mainForm, componentName: 'btnAdd', propertyName: 'Caption' }, 'value'],
      ['project_set_options', { project: 'ZantDemo', option: 'searchPath', mode: 'replace' }, 'value'],
      ['tlane_set_notes', { project: 'ZantDemo', id: todo.id }, 'content'],
      ['tlane_add', { project: 'ZantDemo', description: 'no title' }, 'title'],
      ['ide_show_message', { prefix: 'Agent' }, 'message'],
      ['db_connect', { mode: 'readonly' }, 'connection'],
    ];
    const { tools } = await client.listTools();
    for (const [tool, args, member] of cases) {
      const { required } = tools.find((t) => t.name === tool).inputSchema;
      assert.ok(required.includes(member), `${tool} requires ${member}`);
      const r = refusalOf(await calls.call(tool, args));
      assert.equal(r.error, missingText(tool, [member], required), tool);
    }
    assert.deepEqual(await state(), before);
    // An empty value is the caller's to give: it empties the file.
    const emptied = await calls.call('file_write', { filePath: scratch, content: '' });
    assert.equal(emptied.isError ?? false, false, textOf(emptied));
    assert.equal(fs.readFileSync(scratch, 'utf8'), '');
    await calls.call('tlane_delete', { project: 'ZantDemo', id: todo.id });
    fs.rmSync(scratch);
  });

// Valid JSON that names no character: a lone surrogate escape in a request is read as U+FFFD, whichever request.
test('a lone surrogate in a string argument reaches the tool as U+FFFD, never as a parse error of the request', async () => {
  const file = ide.file('App', 'surrogate.txt');
  const calls = toolCalls(client);
  // The SDK's JSON.stringify writes a lone surrogate of a JavaScript string as the escape "\ud800".
  await calls.call('file_write', { filePath: file, content: 'a\ud800b\udc00c' });
  assert.equal(fs.readFileSync(file, 'utf8'), 'a\uFFFDb\uFFFDc');
  assert.equal(fs.readFileSync(file).toString('hex'), '61efbfbd62efbfbd63');
  const pair = await calls.call('file_write', { filePath: file, content: '\ud83d\ude00' });
  assert.equal(pair.isError ?? false, false, textOf(pair));
  assert.equal(fs.readFileSync(file, 'utf8'), '\u{1F600}');
  fs.rmSync(file);

  // Raw requests of every kind, the escape written by hand: none is answered -32700.
  const sid = await initialize('2025-06-18');
  const headers = { 'mcp-session-id': sid, 'mcp-protocol-version': '2025-06-18' };
  const raw = async (body) => {
    const r = await fetch(ide.url, { method: 'POST', body, headers: { 'content-type': 'application/json',
      accept: 'application/json, text/event-stream', ...headers } });
    const text = await r.text();
    return { status: r.status, text };
  };
  const call = await raw('{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"text_search",'
    + `"arguments":{"pattern":"\\ud800x","path":${JSON.stringify(ide.file('App'))}}}}`);
  assert.equal(call.status, 200, call.text);
  assert.doesNotMatch(call.text, /-32700/);
  assert.match(call.text, /"id":7/);
  const ping = await raw('{"jsonrpc":"2.0","id":"\\udfff","method":"ping"}');
  assert.equal(ping.status, 200, ping.text);
  assert.match(ping.text, /"id":"\uFFFD"/);
  assert.equal((await fetch(ide.url, { method: 'DELETE', headers: { 'mcp-session-id': sid } })).status, 200);
});

test('a second IDE-changing call is refused as busy while the first holds the IDE lock', async () => {
  const file = ide.file('App', 'MainForm.pas');
  await client.callTool({ name: 'editor_open_file', arguments: { fileName: file } });
  // The main thread is busy: both calls reach the IDE lock, one holds it while it waits for the main thread.
  await ide.command('block');
  const other = await ide.client('second-agent');
  const calls = [
    client.callTool({ name: 'editor_insert_text', arguments: { file, text: '// one\n' } }),
    other.callTool({ name: 'editor_save_current_file', arguments: { file } }),
  ];
  const busy = await withGuard(Promise.race(calls.map((c, i) => c.then((r) => ({ r, i })))), 'busy refusal');
  assert.equal(busy.r.isError, true);
  const holder = busy.i === 0 ? 'editor_save_current_file' : 'editor_insert_text';
  assert.match(textOf(busy.r), new RegExp(`^IDE is busy: tool "${holder}" has been running for \\d+ ms\\. Retry shortly\\.$`));
  await ide.command('unblock');
  const done = await withGuard(calls[1 - busy.i], 'the holder ends');
  assert.equal(done.isError ?? false, false, textOf(done));
});

test('a tool marked to refuse while a modal IDE dialog is open is refused, others still run', async () => {
  const file = ide.file('App', 'MainForm.pas');
  await ide.command('modal Please confirm');
  try {
    const r = await client.callTool({ name: 'editor_insert_text', arguments: { file, text: 'x' } });
    assert.equal(r.isError, true);
    assert.match(textOf(r), /^IDE is blocked by a modal dialog: TMessageForm \(".*"\) - refusing to run editor_insert_text\. Read it with ide_get_dialogs/);
    const read = await client.callTool({ name: 'editor_get_cursor_position', arguments: { file } });
    assert.equal(read.isError ?? false, false, textOf(read));
  } finally {
    await ide.command('close-modal');
  }
  const after = await client.callTool({ name: 'editor_get_cursor_position', arguments: { file } });
  assert.equal(after.isError ?? false, false);
});

// Last on the shared IDE: this one ends it.
test('closing the IDE while a call waits for the main thread lets the call end before the library goes', async () => {
  const file = ide.file('App', 'MainForm.pas');
  await ide.command('block');
  // The quit waits behind the busy main thread; so does the call that follows it.
  ide.send('quit');
  const pending = client.callTool({ name: 'editor_get_cursor_position', arguments: { file } }).catch((e) => e);
  await ide.command('unblock');
  await withGuard(pending, 'the call ends one way or the other');
  const { mcpLog: logs } = await ide.stop();
  const unloaded = logs.findIndex((l) => l.includes('Portavel.dll unloaded (FreeLibrary)'));
  assert.ok(unloaded >= 0, logs.join('\n'));
  assert.equal(logs.some((l) => l.includes('NOT unloaded')), false);
  const call = logs.findIndex((l) => /editor_get_cursor_position \(\d+ms\)/.test(l));
  if (call >= 0) assert.ok(call < unloaded, 'the call ended before the library was released');
  ide = null;
});

// ---- each on an IDE of its own: calls that wait on a server outside the IDE when the IDE quits or is stopped
// meanwhile and when they pile up; connections that send part of a request head and stop.

// Resolves once the plug-in's "mcp.log" holds a line with text: the IDE shows no more lines once it is quitting.
function mcpLogLine(ide, text) {
  const folder = path.join(ide.root, 'AppData', 'Valdrik Systems', 'ZANT Delphi Tools');
  const holds = () => {
    try {
      return fs.readFileSync(path.join(folder, 'mcp.log'), 'utf8').includes(text);
    } catch {
      return false;
    }
  };
  let watcher;
  return withGuard(new Promise((resolve) => {
    watcher = fs.watch(folder, () => holds() && resolve());
    if (holds()) resolve();
  }), `mcp.log says ${text}`).finally(() => watcher.close());
}

// A server outside the IDE that takes connections and answers nothing until told to.
async function silentServer() {
  const sockets = [];
  const waiters = [];
  const server = net.createServer((socket) => {
    socket.on('error', () => {});
    socket.on('data', () => {});
    sockets.push(socket);
    for (const w of waiters.slice()) if (sockets.length >= w.n) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    sockets,
    // Resolves once n requests have reached the server.
    arrived(n) {
      if (sockets.length >= n) return Promise.resolve();
      return withGuard(new Promise((resolve) => waiters.push({ n, resolve })), `${n} requests reach the server`);
    },
    answerAll() {
      for (const s of sockets) s.end('HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok');
    },
    close() {
      for (const s of sockets) s.destroy();
      server.close();
    },
  };
}

// Runs body on an IDE of its own; body ends with ide.stop(), a failure before stops it all the same.
async function withIde(body) {
  const ide = await startIde();
  try {
    await body(ide);
  } catch (e) {
    await ide.stop().catch(() => {});
    throw e;
  }
}

const outsideCall = (client, url) => client.callTool({ name: 'http_request', arguments: { url } }).catch((e) => e);

const stops = [['quitting the IDE', (ide) => ide.send('quit')],
  ['stopping the IDE with SIGTERM', (ide) => ide.signal('SIGTERM')],
  ['hanging up the IDE\'s terminal (SIGHUP)', (ide) => ide.signal('SIGHUP')]];

for (const [how, end] of stops)
  test(`${how} while a call waits on a silent server outside ends the IDE with exit code 0`, async () => {
    const silent = await silentServer();
    try {
      await withIde(async (ide) => {
        const client = await ide.client();
        outsideCall(client, silent.url);
        await silent.arrived(1);
        end(ide);
        const { mcpLog } = await ide.stop();
        assert.ok(mcpLog.some((l) => l.includes('Portavel.dll NOT unloaded')), mcpLog.join('\n'));
      });
    } finally {
      silent.close();
    }
  });

for (const [how, end] of [...stops, ['stopping the IDE with SIGINT', (ide) => ide.signal('SIGINT')]])
  test(`${how} during a build cancels it at once: project_compile says so, nothing is written`, async () => {
    await withIde(async (ide) => {
      fs.writeFileSync(ide.file('App', 'ZantDemo.build.json'), JSON.stringify({ compiles: [{ durationMs: 600000 }] }));
      const client = await ide.client();
      const compile = client.callTool({ name: 'project_compile', arguments: { project: 'ZantDemo' } });
      await mcpLogLine(ide, 'window appeared during "project_compile": TProgressForm');
      end(ide);
      const r = await withGuard(compile, 'project_compile answers');
      assert.equal(r.isError, true, textOf(r));
      assert.deepEqual(JSON.parse(textOf(r)), { error: 'The build of ZantDemo.dproj was cancelled: the IDE is closing. '
        + 'Nothing was built and no output was written.', cancelled: true, success: false, project: 'ZantDemo.dproj',
      mode: 'make' });
      const outputs = fs.readdirSync(ide.project, { recursive: true }).filter((f) => /ZantDemo\.(exe|map)$/.test(f));
      assert.deepEqual(outputs, []);
      const { logs } = await ide.stop();
      assert.ok(logs.some((l) => /the compile of .*ZantDemo\.dproj was cancelled$/.test(l)), logs.join('\n'));
      const build = logs.filter((l) => l.includes('[Build] '));
      assert.ok(build.includes('headless-ide: [Build] Cancelled'), build.join('\n'));
      assert.ok(!build.some((l) => l.endsWith('[Build] Success')), build.join('\n'));
    });
  });

for (const signal of ['SIGTERM', 'SIGINT'])
  test(`${signal} while calls wait on the busy main thread answers them "IDE is closing" at once, and the IDE ends `
    + 'with exit code 0 once the main thread is free', async () => {
    const ide = await startIde({
      // The language server never answers for the about box.
      prepare: ({ root }) => fs.writeFileSync(path.join(root, 'examples', 'App', 'ZantDemo.codeinsight.json'),
        JSON.stringify({ silent: ['AboutDialog.pas'] })),
    });
    try {
      const clients = [];
      for (let i = 0; i < 4; i++) clients.push(await ide.client(`agent-${i}`));
      const main = ide.file('App', 'MainForm.pas');
      const about = ide.file('App', 'AboutDialog.pas');
      for (const fileName of [main, about])
        assert.equal(textOf(await clients[0].callTool({ name: 'editor_open_file', arguments: { fileName } })),
          `Opened: ${fileName}`);
      // One call waits for the language server's answer on the main thread, the others for the main thread,
      // which a long job holds.
      const calls = [['delphi_codeintel_probe', { file: about, line: 10, character: 3, timeout: 30000 }]];
      const pending = [clients[0].callTool({ name: calls[0][0], arguments: calls[0][1] })];
      await ide.waitForLine(/code insight: request \d+ \(go to definition\) for .*AboutDialog\.pas stays unanswered/,
        'the probe waits');
      await ide.command('block');
      calls.push(['editor_get_cursor_position', { file: main }], ['project_compile', { project: 'ZantDemo' }],
        ['editor_get_unit_source', { fileName: 'MainForm' }]);
      for (let i = 1; i < calls.length; i++) {
        pending.push(clients[i].callTool({ name: calls[i][0], arguments: calls[i][1] }));
        await mcpLogLine(ide, `tools/call: tool=${calls[i][0]} `);
      }
      ide.signal(signal);
      const answers = await withGuard(Promise.all(pending), 'the calls are answered while the main thread is busy');
      answers.forEach((r, i) => {
        assert.equal(r.isError, true, textOf(r));
        assert.ok(textOf(r).includes(`IDE is closing - ${calls[i][0]} did not run to its end.`), textOf(r));
      });
      ide.send('unblock');
      const { mcpLog } = await ide.stop();
      assert.ok(mcpLog.some((l) => l.includes('Portavel.dll unloaded (FreeLibrary)')), mcpLog.join('\n'));
    } catch (e) {
      ide.send('unblock');
      await ide.stop().catch(() => {});
      throw e;
    }
  });

test('at most 8 calls wait on servers outside at once: the rest are refused at once and others are still served; '
  + 'those that return after the plug-in stopped do no harm at exit', async () => {
  const silent = await silentServer();
  try {
    await withIde(async (ide) => {
      const client = await ide.client();
      const refusals = [];
      let settled;
      const eightSettled = new Promise((resolve) => { settled = resolve; });
      for (let i = 0; i < 16; i++)
        outsideCall(client, silent.url).then((r) => {
          refusals.push(r);
          if (refusals.length === 8) settled();
        });
      await withGuard(eightSettled, 'eight calls are refused');
      await silent.arrived(8);
      assert.equal(silent.sockets.length, 8);
      for (const r of refusals) {
        assert.equal(r.isError, true, JSON.stringify(r));
        assert.equal(JSON.parse(textOf(r)).error, 'Error: http_request did not run - 8 calls that wait on servers '
          + 'outside the IDE are running, as many as may run at once so that the server stays free for other '
          + 'requests. Nothing was sent; retry once one has ended.');
      }
      // A new client and a call that needs nothing outside are served meanwhile.
      const other = await ide.client('second-agent');
      const read = await other.callTool({ name: 'file_read', arguments: { filePath: ide.file('App', 'MainForm.pas'),
        startLine: '1', endLine: '1' } });
      assert.equal(read.isError ?? false, false, textOf(read));
      // The calls outlive the plug-in's stop and return afterwards, into a stopped plug-in.
      ide.send('quit');
      await mcpLogLine(ide, 'Portavel.dll NOT unloaded');
      silent.answerAll();
      await ide.stop();
    });
  } finally {
    silent.close();
  }
});

test('a new client is served while 1,100 connections hold half-sent request heads', async () => {
  const heads = [];
  await withIde(async (ide) => {
    const head = `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${ide.port}\r\n`;
    await withGuard(Promise.all(Array.from({ length: 1100 }, () => new Promise((resolve) => {
      const socket = net.connect(ide.port, '127.0.0.1', () => socket.write(head, () => resolve()));
      socket.on('error', () => resolve());
      socket.on('data', () => {});
      heads.push(socket);
    }))), 'the heads are sent');
    const client = await ide.client();
    const { tools } = await withGuard(client.listTools(), 'tools listed');
    assert.ok(tools.some((t) => t.name === 'file_read'));
    for (const s of heads) s.destroy();
    await ide.stop();
  }).finally(() => heads.forEach((s) => s.destroy()));
});

// A connection that sends a request and stops part way: resolves once the server took what was sent, that is
// once the head of a body request was answered "100 Continue" and half the body is written. Gives the socket and
// a promise of everything the server sends on it until it closes.
function partialRequest(port, withBody) {
  const socket = net.connect(port, '127.0.0.1');
  let received = '';
  const ended = new Promise((resolve) => {
    socket.on('close', () => resolve(received));
    socket.on('error', () => {});
  });
  const taken = new Promise((resolve, reject) => {
    const head = `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`;
    const body = '{"jsonrpc":"2.0","id":1,"method":"tools/list"}';
    socket.on('connect', () => {
      if (!withBody) return socket.write(head, () => resolve());
      socket.write(`${head}Content-Type: application/json\r\nExpect: 100-continue\r\n`
        + `Content-Length: ${body.length}\r\n\r\n`);
    });
    let continued = false;
    socket.on('data', (d) => {
      received += d;
      if (withBody && !continued && received.startsWith('HTTP/1.1 100 Continue\r\n\r\n')) {
        continued = true;
        socket.write(body.slice(0, body.length / 2), () => resolve());
      }
    });
    ended.then(() => reject(new Error(`closed before the request was taken: ${JSON.stringify(received)}`)));
  });
  return { socket, taken, ended };
}

test('a new client is served while 1,024 connections hold a whole head and half a body, and a head that stops '
  + 'half way is answered 408', async () => {
  const partials = [];
  await withIde(async (ide) => {
    // As many as the server takes: each one's head is in, the server waits for the rest of its body.
    for (let i = 0; i < 1024; i++) partials.push(partialRequest(ide.port, true));
    await withGuard(Promise.all(partials.map((p) => p.taken)), 'the bodies are under way');
    const head = partialRequest(ide.port, false);
    partials.push(head);
    await head.taken;
    const client = await ide.client();
    const { tools } = await withGuard(client.listTools(), 'tools listed');
    assert.ok(tools.some((t) => t.name === 'file_read'));
    // The bodies made room, the oldest first; the head waits for its time-out and is told so.
    assert.match(await withGuard(head.ended, 'the head is answered'), /^HTTP\/1\.1 408 Request Timeout\r\n/);
    for (const p of partials) p.socket.destroy();
    await ide.stop();
  }).finally(() => partials.forEach((p) => p.socket.destroy()));
});
