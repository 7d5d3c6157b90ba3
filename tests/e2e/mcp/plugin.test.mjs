// The MCP plug-in inside headless-ide: what the server lists and how the call path refuses calls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startIde, textOf, withGuard } from './harness.mjs';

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

// Last: this one ends the IDE.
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
