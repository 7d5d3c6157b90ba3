// The code intelligence tools end to end on the example application, through the official SDK client: Error
// Insight of a unit, and the probe's synchronous answers, asynchronous answers and a time-out with its cancel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, textOf } from './harness.mjs';

let ide;
let client;

before(async () => {
  // The example's code insight answers after three main-loop turns and never for the about box.
  ide = await startIde({
    prepare: ({ root }) => fs.writeFileSync(path.join(root, 'examples', 'App', 'ZantDemo.codeinsight.json'),
      JSON.stringify({ turns: 3, silent: ['AboutDialog.pas'] })),
  });
  client = await ide.client();
});
after(async () => ide && (await ide.stop()));

const call = async (name, args) => client.callTool({ name, arguments: args });
const ok = async (name, args) => {
  const r = await call(name, args);
  assert.ok(!r.isError, `${name}: ${textOf(r)}`);
  return JSON.parse(textOf(r));
};
const refused = async (name, args) => {
  const r = await call(name, args);
  assert.equal(r.isError, true, `${name} answered ${textOf(r)}`);
  return JSON.parse(textOf(r)).error;
};
const open = async (file) => assert.equal(textOf(await call('editor_open_file', { fileName: file })), `Opened: ${file}`);

const MANAGER = 'Delphi (Language Server Protocol)';
const HINT_48 = { severity: 'hint', severityCode: 3, text: "H2164 Variable 'I' is declared but never used in 'TfrmMain.FormCreate'",
  startLine: 48, startColumn: 3, endLine: 48, endColumn: 4 };

test('both tools are listed', async () => {
  const names = (await client.listTools()).tools.map((t) => t.name);
  for (const n of ['delphi_diagnostics', 'delphi_codeintel_probe']) assert.ok(names.includes(n), n);
});

test('delphi_diagnostics lists a unit\'s errors, warnings and hints, filtered, and says when it cannot', async () => {
  const main = ide.file('App', 'MainForm.pas');
  const about = ide.file('App', 'AboutDialog.pas');
  assert.match(await refused('delphi_diagnostics', { file: 'MainForm' }), /file is not open in the IDE: MainForm/);
  await open(main);
  await open(about);

  // The hint the project's build script reports for the unit, by unit name.
  assert.deepEqual(await ok('delphi_diagnostics', { file: 'MainForm' }), {
    file: main, errorInsightAvailable: true, codeInsightManager: MANAGER, supported: true, via: 'module',
    count: 1, totalBeforeFilter: 1, diagnostics: [HINT_48],
  });

  // The user types a string that stays open: Error Insight underlines it live, before any build.
  assert.equal(textOf(await call('editor_set_cursor_position', { file: about, line: 29, col: 1 })),
    'Cursor set to line 29, col 1');
  await ide.command(`type ${about}|  ShowMessage('Hello);\\n`);
  const error = { severity: 'error', severityCode: 1, text: 'E2052 Unterminated string',
    startLine: 29, startColumn: 15, endLine: 29, endColumn: 23 };
  assert.deepEqual((await ok('delphi_diagnostics', { file: about })).diagnostics, [error]);

  for (const [severity, expected] of [[' Warning ', []], ['ERROR', [error]], ['hint', []], ['', [error]]]) {
    const j = await ok('delphi_diagnostics', { file: about, severity });
    assert.deepEqual([j.count, j.totalBeforeFilter, j.diagnostics], [expected.length, 1, expected], severity);
  }
  assert.equal(await refused('delphi_diagnostics', { file: about, severity: 'errors' }),
    'Parameter "severity" must be one of: all, error, warning, hint.');
  assert.equal(await refused('delphi_diagnostics', { file: '  ' }), 'Parameter "file" is required and must not be empty.');

  // A plain text file: no manager, no error source - and no claim that it is free of errors.
  const notes = ide.file('App', 'notes.txt');
  fs.writeFileSync(notes, 'to do\r\n');
  await open(notes);
  assert.deepEqual(await ok('delphi_diagnostics', { file: notes }), {
    file: notes, errorInsightAvailable: false,
    reason: 'No code insight manager handles this file. Check Tools > Options > Editor > Language: the Delphi '
      + '(Language Server Protocol) manager must be selected and Error Insight enabled.',
    supported: false, via: '', count: 0, diagnostics: [],
    note: 'The module does not expose IOTAModuleErrors (neither directly nor through its edit buffer) - typically a '
      + 'non-Pascal file. This is NOT a statement that the file is free of errors.',
  });
});

test('the probe reports the synchronous and the asynchronous answers at the cursor', async () => {
  const main = ide.file('App', 'MainForm.pas');
  const about = ide.file('App', 'AboutDialog.pas');
  await open(main);
  // On "TdlgAbout" of "TdlgAbout.Execute(Self);"; the probe takes the cursor's position.
  await call('editor_set_cursor_position', { file: main, line: 100, col: 5 });
  const j = await ok('delphi_codeintel_probe', { file: 'MainForm.pas', timeout: 30000 });
  const hint = 'TdlgAbout = class(TForm) - AboutDialog.pas (10)';
  const offset = fs.readFileSync(about, 'utf8').indexOf('TdlgAbout = class');

  assert.deepEqual(Object.keys(j), ['file', 'probedLine', 'probedColumn', 'e1_managers', 'e4_moduleInterfaces',
    'e6_context', 'managerUsed', 'e2_sync', 'e3_async', 'e3_asyncResults', 'e5_sideEffects', 'mainThreadId']);
  assert.deepEqual([j.file, j.probedLine, j.probedColumn], [main, 100, 5]);
  assert.deepEqual(j.e1_managers, [{ index: 0, name: MANAGER, idString: 'Delphi.CodeInsight.LSP', enabled: true,
    handlesFile: true, isAsync: true, isAsync290: true, hasUIOverride: false }]);
  assert.deepEqual(j.e4_moduleInterfaces, { moduleErrorsDirect: true, errorCountDirect: 1, codeBrowsePreview: true,
    previewResult: true, previewFile: about, previewOffset: offset, previewLength: 9 });
  assert.deepEqual(j.e6_context, { editViewCount: 1, hasEditView: true, fileExtension: '.pas' });
  assert.equal(j.managerUsed, MANAGER);
  assert.deepEqual(j.e2_sync, { gotoDefinitionReturned: true, gotoFileName: about, gotoLine: 10, hintText: hint });
  assert.deepEqual(j.e3_async, { supportsAsync: true, supportsAsync290: true, asyncEnabled: true,
    canInvokeBrowse: true, canInvokeHint: true, gotoOperationId: j.e3_async.gotoOperationId,
    hintOperationId: j.e3_async.gotoOperationId + 1 });

  const { gotoDefinition: g, hintText: h } = j.e3_asyncResults;
  for (const r of [g, h]) {
    assert.equal(r.state, 'answered');
    assert.ok(Number.isInteger(r.elapsedMs) && r.elapsedMs >= 0, `elapsedMs ${r.elapsedMs}`);
    assert.equal(r.callbackThreadId, j.mainThreadId);
    assert.equal(r.inMainThread, true);
  }
  assert.deepEqual({ ...g, elapsedMs: 0, callbackThreadId: 0 }, { state: 'answered', elapsedMs: 0, callbackThreadId: 0,
    inMainThread: true, fileName: about, line: 10, column: 3, rawCharIndex: 2, error: false, message: '' });
  assert.deepEqual({ ...h, elapsedMs: 0, callbackThreadId: 0 }, { state: 'answered', elapsedMs: 0, callbackThreadId: 0,
    inMainThread: true, hint, error: false, message: '' });
  assert.deepEqual(j.e5_sideEffects, { cursorBefore: '100:5', cursorAfter: '100:5', cursorMoved: false,
    queryContextCleared: true });

  // An explicit position where nothing is declared: answered as an error, not as a time-out.
  const none = await ok('delphi_codeintel_probe', { file: main, line: 50, character: 12, timeout: 30000 });
  assert.deepEqual([none.probedLine, none.probedColumn, none.e4_moduleInterfaces.previewResult], [50, 12, false]);
  assert.deepEqual([none.e3_asyncResults.gotoDefinition.state, none.e3_asyncResults.gotoDefinition.error,
    none.e3_asyncResults.gotoDefinition.message], ['answered', true, "No declaration found for 'Items'"]);
  assert.equal(none.e3_asyncResults.hintText.hint, '');
});

test('a manager that never answers is reported as a time-out and its requests are cancelled', async () => {
  const about = ide.file('App', 'AboutDialog.pas');
  await open(about);
  await call('editor_set_cursor_position', { file: about, line: 10, col: 3 });
  const j = await ok('delphi_codeintel_probe', { file: about, line: 10, character: 3, timeout: 50 });
  assert.deepEqual(j.e3_asyncResults, { gotoDefinition: { state: 'timeout', waitedMs: 50 },
    hintText: { state: 'timeout', waitedMs: 50 } });
  assert.equal(j.e5_sideEffects.queryContextCleared, true);
  const { gotoOperationId: g, hintOperationId: h } = j.e3_async;
  await ide.waitForLine(new RegExp(`code insight: request ${g} \\(go to definition\\) cancelled`), 'goto cancel');
  await ide.waitForLine(new RegExp(`code insight: request ${h} \\(hint\\) cancelled`), 'hint cancel');

  // The synchronous side does not depend on the asynchronous one.
  assert.deepEqual(j.e2_sync, { gotoDefinitionReturned: true, gotoFileName: about, gotoLine: 10,
    hintText: 'TdlgAbout = class(TForm) - AboutDialog.pas (10)' });

  for (const timeout of [0, 30001])
    assert.equal(await refused('delphi_codeintel_probe', { file: about, timeout }),
      `Error: Invalid value for "timeout": ${timeout} - must be between 1 and 30000.`);
  assert.equal(await refused('delphi_codeintel_probe', { file: '' }),
    'Parameter "file" is required and must not be empty.');
  assert.match(await refused('delphi_codeintel_probe', { file: 'Nowhere.pas' }), /file is not open in the IDE: Nowhere\.pas/);
});

test('delphi_diagnostics describes the source as it is now: the compile\'s error stays until the fix, then goes', async () => {
  const main = ide.file('App', 'MainForm.pas');
  const script = ide.file('App', 'ZantDemo.build.json');
  const kept = fs.readFileSync(script);
  // The first compile reports the typo on line 52, the next one compiles the fixed unit cleanly.
  const e2003 = { severity: 'error', severityCode: 1, text: "E2003 Undeclared identifier: 'UpdateStatu'",
    startLine: 52, startColumn: 3, endLine: 52, endColumn: 14 };
  fs.writeFileSync(script, JSON.stringify({ compiles: [
    { success: false, messages: [{ kind: 'error', file: 'MainForm.pas', line: 52, column: 3, text: e2003.text }] },
    { success: true, messages: [] }] }));
  try {
    await open(main);
    await ok('editor_get_lines_range', { file: main, startLine: 1, endLine: 60 });
    const edit = (from, to) => ok('editor_replace_block', { file: main,
      oldText: `  btnAdd.Enabled := False;\r\n  ${from};`, newText: `  btnAdd.Enabled := False;\r\n  ${to};` });
    const diagnostics = async () => (await ok('delphi_diagnostics', { file: main, severity: 'error' })).diagnostics;
    await edit('UpdateStatus', 'UpdateStatu');

    const failed = await ok('project_compile', { project: 'ZantDemo' });
    assert.deepEqual([failed.success, failed.errors], [false, 1]);
    assert.deepEqual(await diagnostics(), [e2003]);
    // Fixed in the buffer: what the last compile said is about a text that is gone.
    await edit('UpdateStatu', 'UpdateStatus');
    assert.deepEqual(await diagnostics(), []);
    const clean = await ok('project_compile', { project: 'ZantDemo' });
    assert.deepEqual([clean.success, clean.errors], [true, 0]);
    assert.deepEqual(await diagnostics(), []);
    assert.equal((await ok('delphi_diagnostics', { file: main })).totalBeforeFilter, 0);
  } finally {
    fs.writeFileSync(script, kept);
  }
});
