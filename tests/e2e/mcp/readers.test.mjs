// What the IDE and its tools read of files that projects and agents name, end to end through the official SDK
// client: FIFOs the IDE would open by itself, folders, files past what one call reads, calls that keep the
// workers busy, and the bounds of the Messages window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, textOf, withGuard } from './harness.mjs';

let ide;
let client;

before(async () => {
  ide = await startIde();
  client = await ide.client();
});
after(async () => {
  if (ide) await ide.stop();
});

const call = (name, args, c = client) => withGuard(c.callTool({ name, arguments: args }), name);
// The error text of a refused call (the "error" member of a JSON answer).
const refused = async (name, args, c) => {
  const r = await call(name, args, c);
  assert.equal(r.isError, true, `${name} should fail: ${textOf(r)}`);
  const t = textOf(r);
  return t.startsWith('{') ? JSON.parse(t).error : t;
};
const ok = async (name, args, c) => {
  const r = await call(name, args, c);
  assert.notEqual(r.isError, true, `${name}: ${textOf(r)}`);
  return JSON.parse(textOf(r));
};

// A client that connects now is answered by the main thread (server_status) and by a worker (file_exists).
let fresh = 0;
async function stillAnswers(what) {
  const c = await ide.client(`fresh-${++fresh}`);
  const status = await ok('server_status', {}, c);
  assert.equal(status.running, true, what);
  assert.equal((await ok('file_exists', { filePath: ide.file('App', 'MainForm.pas') }, c)).exists, true, what);
}

const fifo = (file) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('mkfifo', [file]);
  return file;
};
// A copy of the example's application in its own folder, so that its scripts can be replaced.
const copyApp = (name) => {
  const dir = ide.file('Hostile', name);
  fs.cpSync(ide.file('App'), dir, { recursive: true });
  return dir;
};
// The reader's refusal of a FIFO, as the IDE logs it or a tool passes it on.
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const notRegular = (file) => new RegExp(`Cannot open file "${escaped(file)}"\\. It is a FIFO, not a regular file\\.`);

test('a FIFO that the IDE would read by itself is refused at once, and the IDE answers every client on', async () => {
  // project_open of a FIFO project file or group is refused before the IDE is asked.
  for (const name of ['Pipe.dproj', 'Pipe.groupproj']) {
    const file = fifo(ide.file('Hostile', name));
    assert.equal(await refused('project_open', { path: file }), `Error: ${file} is a FIFO, not a regular file - nothing was opened.`);
    await stillAnswers(name);
  }

  // A group whose project file is a FIFO: the IDE's own reader refuses it.
  const inner = fifo(ide.file('Hostile', 'Grouped', 'Inner.dproj'));
  const group = ide.file('Hostile', 'Grouped', 'Grouped.groupproj');
  fs.writeFileSync(group, fs.readFileSync(ide.file('ZantDemoGroup.groupproj'), 'utf8')
    .replaceAll('App\\ZantDemo.dproj', 'Inner.dproj').replaceAll('Package\\ZantDemoDesign.dproj', 'Inner.dproj'));
  const groupLine = ide.waitForLine(notRegular(inner), 'the group project refused', true);
  await call('project_open', { path: group });
  await groupLine;
  await stillAnswers('a FIFO in a group');

  // A unit whose form file is a FIFO.
  const unit = ide.file('Hostile', 'Piped.pas');
  fs.copyFileSync(ide.file('App', 'AboutDialog.pas'), unit);
  const form = fifo(ide.file('Hostile', 'Piped.dfm'));
  const formLine = ide.waitForLine(notRegular(form), 'the form refused', true);
  assert.equal(textOf(await call('editor_open_file', { fileName: unit })), `Error: Could not open file: ${unit}`);
  await formLine;
  await stillAnswers('a FIFO form');

  // A project whose build script is a FIFO: the build says why it did not run.
  const built = copyApp('Built');
  fs.rmSync(path.join(built, 'ZantDemo.build.json'));
  const script = fifo(path.join(built, 'ZantDemo.build.json'));
  const dproj = path.join(built, 'ZantDemo.dproj');
  assert.match(textOf(await call('project_open', { path: dproj })), /^Opened project: ZantDemo\.dproj/);
  const compiled = JSON.parse(textOf(await call('project_compile', { project: dproj })));
  assert.equal(compiled.success, false);
  assert.match(compiled.messages[0].message, notRegular(script));
  await stillAnswers('a FIFO build script');

  // Code insight reads the build script for its messages, and a script of its own: the answers go on without
  // them and the IDE logs why.
  const insight = fifo(path.join(built, 'ZantDemo.codeinsight.json'));
  const unitOfBuilt = path.join(built, 'MainForm.pas');
  assert.match(textOf(await call('editor_open_file', { fileName: unitOfBuilt })), /^Opened: /);
  const scriptLine = ide.waitForLine(notRegular(script), 'the build script refused to code insight', true);
  assert.notEqual((await call('delphi_diagnostics', { file: unitOfBuilt })).isError, true);
  await scriptLine;
  const insightLine = ide.waitForLine(notRegular(insight), 'the code-insight script refused', true);
  await call('delphi_codeintel_probe', { file: unitOfBuilt, line: 1, character: 1 });
  await insightLine;
  await stillAnswers('FIFO scripts of code insight');

  // A design-time package that is a FIFO is not loaded.
  const bpl = fifo(ide.file('Hostile', 'Pipe.bpl'));
  const installed = await ok('ide_packages_manage', { action: 'install', package: bpl });
  assert.equal(installed.success, false);
  assert.match(installed.message, notRegular(bpl));
  await stillAnswers('a FIFO package');
});

test('a folder is named as one by file_read and editor_open_file', async () => {
  const folder = ide.file('App');
  assert.equal(await refused('file_read', { filePath: folder }),
    `Error: ${folder} is a folder, not a file - file_read reads files; file_search lists what a folder holds. Nothing was read.`);
  assert.equal(textOf(await call('editor_open_file', { fileName: folder })),
    `Error: ${folder} is a folder, not a file - editor_open_file opens files. Nothing was opened.`);
});

test('a file past what one call reads or holds whole is refused before it is read', async () => {
  // Sparse: the files take no disk.
  const big = ide.file('Big', 'Huge.log');
  fs.mkdirSync(path.dirname(big), { recursive: true });
  fs.writeFileSync(big, 'first\nsecond\n');
  fs.truncateSync(big, 5 * 1024 ** 3);
  const holds = `Error: ${big} holds 5368709120 bytes, more than the 256 MiB`;
  assert.equal(await refused('file_read', { filePath: big, startLine: '2' }),
    `${holds} one file_read call reads (it counts every line of the file) - nothing was read.`);
  assert.equal(await refused('file_encoding', { filePath: big }), `${holds} one file_encoding call reads - nothing was read or changed.`);
  assert.equal(await refused('text_replace', { filePath: big, oldText: 'first', newText: 'x' }),
    `Error: ${big} holds 5368709120 bytes, more than the 32 MiB text_replace reads whole to change - Nothing was changed.`);
  const unit = ide.file('Big', 'Huge.pas');
  fs.writeFileSync(unit, 'unit Huge;\r\n');
  fs.truncateSync(unit, 512 * 1024 ** 2);
  assert.equal(textOf(await call('editor_open_file', { fileName: unit })),
    `Error: ${unit} holds 536870912 bytes, more than the 32 MiB the IDE opens in its editor. Nothing was opened. Read it in slices with file_read.`);
  assert.equal(fs.statSync(big).size, 5 * 1024 ** 3);

  await stillAnswers('large files');
});

test('many calls that read files at once leave workers for a new client', async () => {
  const big = ide.file('Big', 'Huge.log');
  // Sixteen clients, as many as the transport has workers, each reading at the same moment.
  const clients = [];
  for (let i = 0; i < 16; ++i) clients.push(await ide.client(`reader-${i}`));
  const share = /^Error: file_read did not run - 4 calls that read or walk files on disk are running, as many as may run at once so that the server stays free for other requests\. Nothing was read or changed; retry once one has ended\.$/;
  const reads = clients.map((c) => refused('file_read', { filePath: big, startLine: '2' }, c));
  await stillAnswers('while the reads run');
  for (const error of await Promise.all(reads)) {
    if (!share.test(error)) assert.match(error, /^Error: .* holds 5368709120 bytes, more than the 256 MiB one file_read call reads/);
  }
  await stillAnswers('after the reads');
});

test('ide_show_message has a length limit; the Messages window answers within its bounds', async () => {
  const long = 'x'.repeat(8192 - '[MCP] '.length);
  assert.equal(await refused('ide_show_message', { message: long + 'y' }),
    'Error: the message line "[prefix] message" would be 8193 characters long, more than the 8192 ide_show_message adds - nothing was shown. Send a shorter message, or several.');
  assert.equal(await refused('ide_show_message', { message: 'x'.repeat(4 * 1024 * 1024) }),
    `Error: the message line "[prefix] message" would be ${4 * 1024 * 1024 + 6} characters long, more than the 8192 ide_show_message adds - nothing was shown. Send a shorter message, or several.`);
  assert.deepEqual(await ok('ide_show_message', { message: long }), { success: true });
  const j = await ok('ide_get_messages', { limit: 1, tab: '0' });
  assert.deepEqual(j.tabs[0].lines, [`[MCP] ${long}`]);
});
