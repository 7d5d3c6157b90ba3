// The debugger tools end to end on the example application, through the official SDK client: breakpoints, the
// run, halts, steps, pause and continue, the Event Log, the debugger's notifications and the end of a session.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, toolCalls, withGuard } from './harness.mjs';

let ide;
let client;
let call;
let json;
let refusal;
const notes = [];
const noteWaiters = [];

before(async () => {
  ide = await startIde();
  client = await ide.client();
  ({ call, json, refusal } = toolCalls(client));
  client.fallbackNotificationHandler = async (n) => {
    notes.push(n);
    for (const w of noteWaiters.slice()) if (w.match(n)) {
      noteWaiters.splice(noteWaiters.indexOf(w), 1);
      w.resolve(n);
    }
  };
});
after(async () => ide && (await ide.stop()));

// The first notification of that method whose params match, counted from index `from` of all received.
const notification = (method, pred, from) => {
  const match = (n) => n.method === method && pred(n.params ?? {});
  const seen = notes.slice(from).find(match);
  if (seen) return Promise.resolve(seen);
  return withGuard(new Promise((resolve) => noteWaiters.push({ match, resolve })), `notification ${method}`);
};

test('without a session: breakpoints by file and line, the session tools refuse', async () => {
  const mainForm = ide.file('App', 'MainForm.pas');
  assert.deepEqual(await json('ide_get_breakpoints'), { breakpoints: [] });
  assert.deepEqual(await json('ide_remove_all_breakpoints'), { success: true, removed: 0 });
  assert.equal(await refusal('ide_add_breakpoint', { fileName: '  ', lineNumber: 3 }), 'Error: fileName is required');
  for (const lineNumber of [0, undefined]) {
    const r = await call('ide_add_breakpoint', { fileName: mainForm, lineNumber });
    assert.equal(r.isError, true, `lineNumber ${lineNumber}`);
  }
  assert.deepEqual(await json('ide_add_breakpoint', { fileName: mainForm, lineNumber: 52, condition: 'I = 0' }),
    { success: true, fileName: mainForm, lineNumber: 52 });
  await json('ide_add_breakpoint', { fileName: mainForm, lineNumber: 104 });
  assert.deepEqual(await json('ide_get_breakpoints'), { breakpoints: [
    { fileName: mainForm, lineNumber: 52, enabled: true, valid: null, condition: 'I = 0' },
    { fileName: mainForm, lineNumber: 104, enabled: true, valid: null, condition: '' }] });
  assert.deepEqual(await json('ide_remove_breakpoint', { fileName: mainForm.toUpperCase(), lineNumber: 52 }),
    { success: true, fileName: mainForm.toUpperCase(), lineNumber: 52 });
  assert.equal(await refusal('ide_remove_breakpoint', { fileName: mainForm, lineNumber: 52 }),
    `No breakpoint found at ${mainForm}:52`);
  assert.deepEqual(await json('ide_remove_all_breakpoints'), { success: true, removed: 1 });

  assert.equal(await refusal('ide_stop_application'), 'No application is currently running');
  assert.equal(await refusal('ide_pause_app'),
    'No debug session active - nothing to pause (start the app with ide_run_application first)');
  assert.match(await refusal('ide_continue_app'), /^No debug session active - nothing to continue/);
  assert.equal(await refusal('ide_step_into'),
    'Error: No debug session active (run the app and stop at a breakpoint first)');
  assert.match(await refusal('ide_get_event_log'), /^TDebugLogView not found/);
  assert.match(await refusal('ide_run_application', { project: 'NoSuchProject' }), /^Error: project not found/);
});

test('run to a breakpoint, step into, over and out, continue, pause, stop', async () => {
  const mainForm = ide.file('App', 'MainForm.pas');
  await json('ide_add_breakpoint', { fileName: mainForm, lineNumber: 51 });
  const from = notes.length;
  const run = await json('ide_run_application', { project: 'ZantDemo', wait_for_window: 'false' });
  assert.equal(run.success, true);
  assert.equal(run.action, 'run');
  assert.equal(typeof run.pid, 'number');
  assert.equal(run.runParameters, '');
  assert.equal(run.mainWindow, null);
  const created = await notification('debugger/process', (p) => p.event === 'process_created', from);
  assert.deepEqual(created.params, { event: 'process_created', process: 'ZantDemo.exe', processId: run.pid });

  // The run stopped at the breakpoint before the answer came.
  let halt = await json('ide_pause_app');
  assert.equal(halt.paused, true);
  assert.equal(halt.alreadyPaused, true);
  assert.equal(halt.currentFile, mainForm);
  assert.equal(halt.currentLine, 51);
  assert.equal(halt.threadId, run.pid);
  assert.equal((await json('ide_get_breakpoints')).breakpoints[0].valid, true);
  assert.match(await refusal('ide_run_application', { project: 'ZantDemo' }),
    /^Error: Debugger is active \(ZantDemo\.exe, psStopped\)\. Stop the debugger first/);
  const status = async () =>
    JSON.parse((await client.readResource({ uri: 'delphi-ide://debugger-status' })).contents[0].text);
  const exe = ide.file('App', 'Win32', 'Debug', 'ZantDemo.exe');
  assert.deepEqual(await status(), { running: true, pid: run.pid, exe, state: 'psStopped' });
  assert.equal(await refusal('project_compile', { project: 'ZantDemo' }),
    'Error: Debugger is active (ZantDemo.exe, psStopped). Stop the debugger first (ide_stop_application), then retry.');
  assert.match(await refusal('project_clean', { project: 'ZantDemo' }),
    /^Error: Debugger is active \(ZantDemo\.exe, psStopped\) - cleaning would leave a half-emptied output directory/);

  assert.deepEqual(await json('ide_step_over'), { step: 'step_over', currentFile: mainForm, currentLine: 52 });
  assert.deepEqual(await json('ide_step_over'), { step: 'step_over', currentFile: mainForm, currentLine: 53 });
  await json('ide_remove_all_breakpoints');
  await json('ide_stop_application');
  await notification('debugger/process', (p) => p.event === 'process_destroyed', from);
  assert.deepEqual(await status(), { running: false });
  const events = JSON.parse((await client.readResource({ uri: 'delphi-ide://logs/events' })).contents[0].text);
  assert.equal(events.log, 'events');
  assert.equal(events.lines.at(-1), `Process ZantDemo.exe (${run.pid}) Exited with Exit Code 1`);

  // Again, into the routine that FormCreate calls and out of it.
  await json('ide_add_breakpoint', { fileName: mainForm, lineNumber: 52 });
  const second = notes.length;
  const run2 = await json('ide_run_application', { project: 'ZantDemo', wait_for_window: 'false' });
  await notification('debugger/process', (p) => p.event === 'process_created', second);
  assert.deepEqual(await json('ide_step_into'), { step: 'step_into', currentFile: mainForm, currentLine: 104 });
  assert.deepEqual(await json('ide_step_out'), { step: 'step_out', currentFile: mainForm, currentLine: 53 });
  assert.deepEqual(await json('ide_continue_app'), { resumed: true });
  assert.deepEqual(await json('ide_continue_app'), { resumed: false, alreadyRunning: true });
  assert.equal(await refusal('ide_step_over'),
    'Error: Process is running, not paused - stepping requires a halt at a breakpoint');
  // The program waits in its message loop, where it has no source.
  halt = await json('ide_pause_app');
  assert.deepEqual({ ...halt, threadId: 0 },
    { paused: true, alreadyPaused: false, threadId: 0, currentFile: '', currentLine: 0, hasSource: false });

  const log = await json('ide_get_event_log', { limit: 0 });
  assert.equal(log.component, 'LogTree');
  assert.ok(log.lines.includes(`Debug Output: ZantDemo: 0 name(s) Process ZantDemo.exe (${run2.pid})`), log.lines.join('\n'));
  assert.match(log.lines[0], /^Module Load: ZantDemo\.exe\. Has Debug Info/);
  const tail = await json('ide_get_event_log', { limit: 1, offset: 1 });
  assert.deepEqual({ ...tail, lines: tail.lines.length },
    { component: 'LogTree', totalLines: log.totalLines, offset: 1, limit: 1, returnedLines: 1, hasMore: true, lines: 1 });

  assert.deepEqual(await json('ide_stop_application'), { success: true, action: 'terminated' });
  const gone = await notification('debugger/process', (p) => p.event === 'process_destroyed', second);
  assert.deepEqual(gone.params, { event: 'process_destroyed', processId: run2.pid, process: 'ZantDemo.exe' });
  assert.equal(await refusal('ide_step_over'),
    'Error: No debug session active (run the app and stop at a breakpoint first)');
  await json('ide_remove_all_breakpoints');
});

test('a breakpoint by a name relative to the project resolves to its file and fires; no file, no breakpoint', async () => {
  const mainForm = ide.file('App', 'MainForm.pas');
  const dir = ide.file('App');
  for (const fileName of ['App/MainForm.pas', 'NoSuchUnit.pas', '../Package'])
    assert.equal(await refusal('ide_add_breakpoint', { fileName, lineNumber: 51 }),
      `Error: File not found: ${fileName} (relative names are taken against the active project's folder ${dir} `
      + '- pass the full path or a name relative to it)', fileName);
  assert.deepEqual(await json('ide_get_breakpoints'), { breakpoints: [] });
  assert.deepEqual(await json('ide_add_breakpoint', { fileName: 'mainform.pas', lineNumber: 104 }),
    { success: true, fileName: mainForm, lineNumber: 104 });
  assert.deepEqual(await json('ide_remove_breakpoint', { fileName: 'MainForm.pas', lineNumber: 104 }),
    { success: true, fileName: 'MainForm.pas', lineNumber: 104 });
  assert.deepEqual(await json('ide_add_breakpoint', { fileName: 'MainForm.pas', lineNumber: 51 }),
    { success: true, fileName: mainForm, lineNumber: 51 });

  const from = notes.length;
  await json('ide_run_application', { project: 'ZantDemo', wait_for_window: 'false' });
  await notification('debugger/process', (p) => p.event === 'process_created', from);
  const halt = await json('ide_pause_app');
  assert.equal(halt.alreadyPaused, true);
  assert.equal(halt.currentFile, mainForm);
  assert.equal(halt.currentLine, 51);
  assert.equal((await json('ide_get_breakpoints')).breakpoints[0].valid, true);
  await json('ide_remove_all_breakpoints');
  await json('ide_stop_application');
  await notification('debugger/process', (p) => p.event === 'process_destroyed', from);
});

test('an exception is continued by the standing rule and reaches the client; the program ends', async () => {
  const from = notes.length;
  const run = await json('ide_run_application',
    { project: 'ZantDemo', parameters: '/exercise', wait_for_window: 'false' });
  assert.equal(run.runParameters, '/exercise');
  const exception = await notification('debugger/exception', () => true, from);
  assert.equal(exception.params.event, 'exception');
  assert.equal(exception.params.exceptionClass, 'EStringListError');
  assert.equal(exception.params.exceptionMessage, 'List index out of bounds (3)');
  assert.match(exception.params.raw, /^First chance exception at \$[0-9A-F]+\. Exception class EStringListError/);
  const gone = await notification('debugger/process', (p) => p.event === 'process_destroyed', from);
  assert.equal(gone.params.process, 'ZantDemo.exe');
  assert.equal(exception.params.processId, gone.params.processId);

  const log = await json('ide_get_event_log', { limit: 0 });
  assert.equal(log.lines.at(-1), `Process ZantDemo.exe (${gone.params.processId}) Exited with Exit Code 0`);
  assert.equal(await refusal('ide_stop_application'), 'No application is currently running');
  // The same parameters again change nothing: the project is not marked modified by them.
  await json('editor_save_all');
  const again = notes.length;
  assert.equal((await json('ide_run_application',
    { project: 'ZantDemo', parameters: ' /exercise ', wait_for_window: 'false' })).runParameters, '/exercise');
  await notification('debugger/process', (p) => p.event === 'process_destroyed', again);
  const saved = await json('editor_save_all');
  assert.deepEqual({ ...saved, ideSaveAll: saved.ideSaveAll?.written },
    { files: [], savedCount: 0, failedCount: 0, ideSaveAll: undefined });
});

test('run parameters are cleared the way the run tool says, and the next run gets none', async () => {
  // The run before left "/exercise" in the node the run writes; the descriptions name that node.
  const { tools } = await client.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.match(byName.ide_run_application.inputSchema.properties.parameters.description,
    /clear them via project_set_options \(option=runParams, mode=replace, value="", config and platform = the active configuration and platform/);
  assert.match(byName.project_set_options.inputSchema.properties.option.description,
    /runParams .*writes it into the ACTIVE configuration and platform/);
  const options = await json('project_get_options', { project: 'ZantDemo' });
  const [config, platform] = [options.activeConfiguration, options.activePlatform];
  assert.deepEqual([config, platform], ['Debug', 'Win32']);
  const dproj = ide.file('App', 'ZantDemo.dproj');
  assert.match(fs.readFileSync(dproj, 'utf8'), /<Debugger_RunParams>\/exercise<\/Debugger_RunParams>/);

  // Written to Base the value is hidden by the active node's own one: the answer shows what the run still gets.
  const base = await json('project_set_options', { project: 'ZantDemo', option: 'runParams', mode: 'replace', value: '' });
  assert.match(JSON.stringify(base.effective), /\/exercise/);
  const cleared = await json('project_set_options',
    { project: 'ZantDemo', option: 'runParams', mode: 'replace', value: '', config, platform });
  assert.doesNotMatch(JSON.stringify(cleared.effective), /\/exercise/);
  assert.doesNotMatch(fs.readFileSync(dproj, 'utf8'), /\/exercise/);

  const from = notes.length;
  const run = await json('ide_run_application', { project: 'ZantDemo', wait_for_window: 'false' });
  assert.equal(run.runParameters, '');
  await json('ide_stop_application');
  await notification('debugger/process', (p) => p.event === 'process_destroyed', from);
});

// Whether the process runs: it exists and is neither a zombie nor dead.
const alive = (pid) => {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) [ZX]/s.test(stat);
  } catch {
    return false;
  }
};

test('the debugged program ends when its IDE is killed', async () => {
  const own = await startIde();
  let pid;
  let folder;
  try {
    const calls = toolCalls(await own.client());
    const run = await calls.json('ide_run_application', { project: 'ZantDemo', wait_for_window: 'false' });
    pid = run.pid;
    assert.ok(alive(pid), `process ${pid} runs`);
    folder = path.dirname(fs.readlinkSync(`/proc/${pid}/exe`));
    assert.equal((await own.kill('SIGKILL')).signal, 'SIGKILL');
    // The program's end is the condition waited for; each look at it comes after the next turn of the timers.
    await withGuard((async () => {
      while (alive(pid)) await new Promise((resolve) => setTimeout(resolve, 10));
    })(), `process ${pid} ends with its IDE`);
  } finally {
    if (pid && alive(pid)) process.kill(pid, 'SIGKILL');
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
    await own.stop();
  }
});
