// The editor read guard end to end: an anchored block edit goes only into buffer text that its own session has
// read, through the official SDK client on the example application.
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

const source = async (c, file) => textOf(await c.callTool({ name: 'editor_get_unit_source', arguments: { fileName: file } }));

const replaceBlock = (c, file, oldText, newText) =>
  c.callTool({ name: 'editor_replace_block', arguments: { file, oldText, newText } });

// The refusal's text, whether the tool answers it as JSON or as plain text.
function refusal(r) {
  assert.equal(r.isError, true, textOf(r));
  const text = textOf(r);
  try {
    return JSON.parse(text).error ?? text;
  } catch {
    return text;
  }
}

test('an anchored block edit is refused once the user typed into the buffer the session read', async () => {
  const about = ide.file('App', 'AboutDialog.pas');
  await client.callTool({ name: 'editor_open_file', arguments: { fileName: about } });
  const read = await source(client, about);
  assert.match(read, /lblVersion\.Caption := 'Version 1\.0';/);

  await client.callTool({ name: 'editor_set_cursor_position', arguments: { file: about, line: 1, col: 1 } });
  await ide.command(`type ${about}|// typed by the user\\n`);
  const oldText = "  lblVersion.Caption := 'Version 1.0';";
  let r = await replaceBlock(client, about, oldText, "  lblVersion.Caption := 'Version 2.0';");
  assert.match(refusal(r), /^(Error: )?AboutDialog\.pas changed since this session last read it .*Nothing was changed\./);
  const after = await source(client, about);
  assert.equal(after, `// typed by the user\r\n${read}`, 'only what the user typed is in the buffer');

  // Read again, the same edit goes through.
  r = await replaceBlock(client, about, oldText, "  lblVersion.Caption := 'Version 2.0';");
  assert.equal(r.isError ?? false, false, textOf(r));
  assert.match(await source(client, about), /lblVersion\.Caption := 'Version 2\.0';/);
  assert.equal(fs.readFileSync(about, 'utf8').includes('typed by the user'), false, 'nothing saved');
  await client.callTool({ name: 'editor_close_file', arguments: { fileName: about, forceSave: false } });
});

test('a second session is refused by the read guard until it has read the buffer itself', async () => {
  const main = ide.file('App', 'MainForm.pas');
  await client.callTool({ name: 'editor_open_file', arguments: { fileName: main } });
  const read = await source(client, main);
  const other = await ide.client('second-agent');
  const oldText = 'unit MainForm;';

  let r = await replaceBlock(other, main, oldText, 'unit MainForm; // second agent');
  assert.match(refusal(r), /^(Error: )?MainForm\.pas has not been read from the IDE buffer in this session\. Nothing was changed\./);
  assert.equal(await source(client, main), read, 'the buffer is unchanged');

  // The first session's read does not count for the second; the first may edit.
  r = await replaceBlock(client, main, oldText, 'unit MainForm; // first agent');
  assert.equal(r.isError ?? false, false, textOf(r));
  // Still unread by the second session, whatever the first did; once it reads, its edit goes in.
  r = await replaceBlock(other, main, 'unit MainForm; // first agent', 'unit MainForm; // second agent');
  assert.match(refusal(r), /has not been read from the IDE buffer in this session/);
  await source(other, main);
  r = await replaceBlock(other, main, 'unit MainForm; // first agent', 'unit MainForm; // second agent');
  assert.equal(r.isError ?? false, false, textOf(r));
  assert.ok((await source(client, main)).startsWith('unit MainForm; // second agent\r\n'));
  await client.callTool({ name: 'editor_close_file', arguments: { fileName: main, forceSave: false } });
});
