// The editor tools end to end on the example application, through the official SDK client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startIde, textOf } from './harness.mjs';

let ide;
let client;

before(async () => {
  ide = await startIde();
  client = await ide.client();
});
after(async () => ide && (await ide.stop()));

const call = async (name, args) => client.callTool({ name, arguments: args });

test('read a unit, open a file, move the cursor, select, insert, replace, save and close', async () => {
  const about = ide.file('App', 'AboutDialog.pas');
  const onDisk = fs.readFileSync(about, 'utf8');

  // Not open yet: the unit is read from disk by its name.
  let r = await call('editor_get_unit_source', { fileName: 'AboutDialog' });
  assert.equal(textOf(r), onDisk);

  r = await call('editor_open_file', { fileName: about });
  assert.equal(textOf(r), `Opened: ${about}`);

  r = await call('editor_set_cursor_position', { file: about, line: 39, col: 3 });
  assert.equal(textOf(r), 'Cursor set to line 39, col 3');
  assert.deepEqual(JSON.parse(textOf(await call('editor_get_cursor_position', { file: about }))),
    { line: 39, col: 3, fileName: about });
  // Past the end the cursor stops at the last line: the answer says where it went.
  const lastLine = onDisk.split(/\r?\n/).length;
  r = await call('editor_set_cursor_position', { file: about, line: 100000, col: 3 });
  const moved = JSON.parse(textOf(await call('editor_get_cursor_position', { file: about })));
  assert.ok(moved.line <= lastLine, JSON.stringify(moved));
  assert.equal(textOf(r), `Cursor set to line ${moved.line}, col ${moved.col} (line 100000, col 3 was asked for; it `
    + 'lies past the end of the line or the file)');
  await call('editor_set_cursor_position', { file: about, line: 39, col: 3 });

  r = await call('editor_insert_text', { file: about, text: '// shown once\n  ' });
  assert.equal(textOf(r), 'Inserted 17 characters');

  // The user selects "'Version 1.0'" in the editor.
  const lines = textOf(await call('editor_get_unit_source', { fileName: about })).split('\r\n');
  const row = lines.findIndex((l) => l.includes("lblVersion.Caption := 'Version 1.0';")) + 1;
  const col = lines[row - 1].indexOf("'Version 1.0'") + 1;
  await ide.command(`select ${row} ${col} ${row} ${col + 13} ${about}`);
  const sel = JSON.parse(textOf(await call('editor_get_selection', { file: about })));
  assert.deepEqual(sel, { text: "'Version 1.0'", startLine: row, startCol: col, endLine: row, endCol: col + 13 });

  r = await call('editor_replace_selection', { file: about, text: "'Version 1.1'" });
  assert.equal(textOf(r), 'Replaced selection with 13 characters');

  r = await call('editor_save_current_file', { file: about });
  assert.equal(textOf(r), `Saved: ${about}`);
  const saved = fs.readFileSync(about, 'utf8');
  assert.match(saved, /\r\n  \/\/ shown once\r\n  lblVersion\.Caption := 'Version 1\.1';/);
  assert.equal(textOf(await call('editor_save_current_file', { file: about })), `Already up to date: ${about}`);

  r = await call('editor_close_file', { fileName: about, forceSave: false });
  assert.equal(textOf(r), `Closed: ${about}`);
  r = await call('editor_get_cursor_position', { file: about });
  assert.equal(r.isError, true);
});

test('what the user types reaches the buffer that the tools read', async () => {
  const main = ide.file('App', 'MainForm.pas');
  await call('editor_open_file', { fileName: main });
  await call('editor_set_cursor_position', { file: main, line: 1, col: 1 });
  await ide.command(`type ${main}|// typed by the user\\n`);
  const text = textOf(await call('editor_get_unit_source', { fileName: 'MainForm' }));
  assert.ok(text.startsWith('// typed by the user\r\nunit MainForm;'), text.slice(0, 60));
  assert.equal(fs.readFileSync(main, 'utf8').startsWith('unit MainForm;'), true, 'nothing saved');
  const r = await call('editor_close_file', { fileName: 'MainForm', forceSave: false });
  assert.equal(textOf(r), `Closed: ${main}`);
});

test('closing a project source is refused unless asked for', async () => {
  const dpr = ide.file('App', 'ZantDemo.dpr');
  const r = await call('editor_close_file', { fileName: dpr, forceSave: false });
  assert.equal(r.isError, true);
  assert.match(textOf(r), /belongs to the project .*ZantDemo\.dproj - closing it would close the whole project/);
});

test('what the IDE saves itself is never taken for another program\'s change', async () => {
  const main = ide.file('App', 'MainForm.pas');
  const witness = ide.file('Package', 'DemoRegister.pas');
  const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  assert.equal(textOf(await call('editor_open_file', { fileName: main })), `Opened: ${main}`);
  assert.equal(textOf(await call('editor_open_file', { fileName: witness })), `Opened: ${witness}`);
  for (let n = 1; n <= 3; n++) {
    await call('editor_set_cursor_position', { file: main, line: 1, col: 1 });
    await call('editor_insert_text', { file: main, text: `// saved by the IDE ${n}\n` });
    const saved = await call('editor_save_all', {});
    assert.equal(saved.isError ?? false, false, textOf(saved));
    assert.ok(fs.readFileSync(main, 'utf8').startsWith(`// saved by the IDE ${n}\r\n`));
    // Another program then writes an open unit as editors do, a new file renamed onto it. The file system
    // reports the save first: once the auto-reload has taken in this change, it has decided about the save too.
    const reloaded = ide.waitForLine(new RegExp(`Reload requested: ${escaped(witness)}$`), `reload ${n}`, true);
    fs.writeFileSync(`${witness}.new`, `${fs.readFileSync(witness, 'utf8')}// outside ${n}\r\n`);
    fs.renameSync(`${witness}.new`, witness);
    await reloaded;
  }
  assert.deepEqual(ide.logs.filter((l) => l.includes('Form unit is not reloaded automatically')), []);
  for (const file of [main, witness])
    assert.equal(textOf(await call('editor_close_file', { fileName: file, forceSave: false })), `Closed: ${file}`);
});
