// The debugger inspection tools end to end on the example application, through the official SDK client: halted
// at a breakpoint the call stack, the threads with their wait chains, a thread switch read back, evaluations
// answered at once and late, a modification read back, the editor's gutter state; the refusals without a
// session, while the program runs and after it has ended.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startIde, toolCalls, withGuard } from './harness.mjs';

let ide;
let client;

before(async () => {
  ide = await startIde();
  client = await ide.client();
  ({ call, json, refusal } = toolCalls(client));
});
after(async () => ide && (await ide.stop()));

let call, json, refusal;
const NO_SESSION = 'No debug session active (run the app and stop at a breakpoint first)';
const RUNNING = 'Process is running, not paused - this requires a halt at a breakpoint (use ide_pause_app to halt it)';

// The copy's debug script, changed for one run.
const script = () => ide.file('App', 'ZantDemo.debug.json');
const editScript = (edit) => {
  const s = JSON.parse(fs.readFileSync(script(), 'utf8'));
  edit(s);
  fs.writeFileSync(script(), JSON.stringify(s, null, 2));
};

test('the inspection tools are listed and refuse without a session', async () => {
  const names = (await client.listTools()).tools.map((t) => t.name);
  for (const t of ['ide_get_call_stack', 'ide_get_threads', 'ide_set_current_thread', 'ide_evaluate', 'ide_modify_value'])
    assert.ok(names.includes(t), t);
  assert.equal(await refusal('ide_get_call_stack'), 'Error: No process running (start debugging first)');
  assert.equal(await refusal('ide_get_threads'), 'No debug session active (start the app with ide_run_application first)');
  assert.equal(await refusal('ide_set_current_thread', { threadId: 1 }), NO_SESSION);
  assert.equal(await refusal('ide_set_current_thread', { threadId: -5 }), 'threadId must be a positive whole number, got "-5"');
  assert.equal(await refusal('ide_evaluate', { expression: 'I' }), `Error: ${NO_SESSION}`);
  assert.equal(await refusal('ide_evaluate', { expression: ' ' }), 'Error: expression is required');
  assert.equal(await refusal('ide_modify_value', { expression: 'I', newValue: '1' }), `Error: ${NO_SESSION}`);
});

test('halted at a breakpoint: call stack, threads, switch, evaluate at once and late, modify, gutter', async () => {
  const mainForm = ide.file('App', 'MainForm.pas');
  const dpr = ide.file('App', 'ZantDemo.dpr');
  // A property whose getter answers only when the debuggee is told (headless-ide's "answer-evaluation").
  editScript((s) => s.statements.find((st) => st.line === 50).variables.push(
    { name: 'frmMain.Caption', value: "'Zant Demo'", canModify: false, needsCode: true, deferToCommand: true }));
  assert.equal((await call('editor_open_file', { fileName: mainForm })).isError, false);
  await json('ide_add_breakpoint', { fileName: mainForm, lineNumber: 50 });
  const lineState = (line) => json('editor_get_line_state', { file: mainForm, line });
  let state = await lineState(50);
  assert.equal(state.hasBreakpoint, true);
  assert.equal(state.isExecutionPoint, false);

  const run = await json('ide_run_application', { project: 'ZantDemo', wait_for_window: 'false' });
  const pid = run.pid;
  const halt = await json('ide_pause_app');
  assert.equal(halt.alreadyPaused, true, JSON.stringify(halt));
  state = await lineState(50);
  assert.deepEqual({ ...state, text: undefined }, { line: 50, logicalLine: 50, text: undefined, isElided: false,
    hasBreakpoint: true, hasError: false, isExecutionPoint: true, isCompiled: state.isCompiled, isHighlighted: false,
    hasInvalidBreakpoint: false, hasDisabledBreakpoint: false });
  assert.equal(state.text, '  lstNames.Items.Clear;');
  assert.equal((await lineState(51)).isExecutionPoint, false);

  assert.deepEqual(await json('ide_get_call_stack'), {
    frames: [
      { index: 1, header: 'TfrmMain.FormCreate($02A41F80)', fileName: mainForm, lineNumber: 50 },
      { index: 2, header: 'ZantDemo', fileName: dpr, lineNumber: 14 }],
    threadId: pid, currentFile: mainForm, currentLine: 50, frameCount: 2 });

  const threads = await json('ide_get_threads');
  assert.equal(threads.count, 4);
  assert.equal(threads.currentThreadId, pid);
  assert.equal(threads.osProcessId, pid);
  assert.deepEqual(threads.threads.map((t) => [t.name, t.state, t.isCurrent]), [
    ['Main thread', 'stopped', true], ['TMonitor event pool', 'blocked', false],
    ['Thread pool worker', 'stopped', false], ['Status reporter', 'blocked', false]]);
  // Parked on an event: not reported blocked. Blocked in SendMessage to the halted main thread: its chain.
  assert.deepEqual(threads.threads[1], { threadId: pid + 1, state: 'blocked', isCurrent: false,
    name: 'TMonitor event pool', location: 'ntdll.NtWaitForSingleObject', hasSource: false, frozen: false });
  assert.equal(threads.threads[3].blocked, true);
  assert.equal(threads.threads[3].blockedBy, `SendMessage -> thread ${pid} (process ${pid})`);
  assert.equal('waitCycleDetected' in threads.threads[3], false, 'said only when there is a cycle');

  // Switch to the worker, read it back, and the call stack and the evaluator follow it.
  const worker = threads.threads[2].threadId;
  const switched = await json('ide_set_current_thread', { threadId: worker });
  assert.deepEqual(switched, { thread: { ...threads.threads[2], isCurrent: true }, osProcessId: pid });
  const stack = await json('ide_get_call_stack');
  assert.equal(stack.threadId, worker);
  assert.deepEqual(stack.frames.map((f) => f.header),
    ['System.Threading.TThreadPool.TQueueWorkerThread.Execute', 'System.Classes.ThreadProc']);
  assert.equal((await json('ide_evaluate', { expression: 'WorkItems' })).value, '2');
  assert.equal((await json('ide_get_threads')).currentThreadId, worker);
  assert.equal(await refusal('ide_set_current_thread', { threadId: 0 }),
    `No thread with id 0 in the debugged process. Known thread ids: ${pid}, ${pid + 1}, ${pid + 2}, ${pid + 3}`);
  assert.equal((await json('ide_set_current_thread', { threadId: String(pid) })).thread.threadId, pid);

  // Answered at once; answered late, once the debuggee has run the getter.
  assert.deepEqual(await json('ide_evaluate', { expression: 'I' }),
    { expression: 'I', value: '0', canModify: true, deferred: false });
  assert.match(await refusal('ide_evaluate', { expression: 'frmMain.Caption' }), /side effects are not allowed/);
  const [late] = await Promise.all([
    json('ide_evaluate', { expression: 'frmMain.Caption', allowSideEffects: true }),
    ide.command('answer-evaluation')]);
  assert.deepEqual(late, { expression: 'frmMain.Caption', value: "'Zant Demo'", canModify: false, deferred: true });
  assert.match(await refusal('ide_evaluate', { expression: 'Nope' }),
    /^Error: Evaluation failed: E2003 Undeclared identifier: 'Nope'/);

  // Modify, read back; the same value again; what cannot be assigned.
  assert.deepEqual(await json('ide_modify_value', { expression: 'I', newValue: '5' }),
    { expression: 'I', oldValue: '0', requestedValue: '5', valueAfter: '5', changed: true, deferred: false });
  assert.equal((await json('ide_evaluate', { expression: 'I' })).value, '5');
  assert.equal((await json('ide_modify_value', { expression: 'I', newValue: '5' })).changed, false);
  // A string is assigned by code in the debuggee, so its answer arrives asynchronously.
  assert.deepEqual(await json('ide_modify_value', { expression: 'Self.Hint', newValue: "'names'" }),
    { expression: 'Self.Hint', oldValue: "''", requestedValue: "'names'", valueAfter: "'names'", changed: true,
      deferred: true });
  assert.equal(await refusal('ide_modify_value', { expression: 'Sender', newValue: 'nil' }),
    'Error: The expression is not assignable - the evaluator reports canModify=false: Sender');
  const getter = await refusal('ide_modify_value',
    { expression: 'frmMain.Caption', newValue: "'x'", allowSideEffects: true });
  assert.match(getter, /^Error: Reading frmMain\.Caption needs code to run in the debuggee/);
  await ide.command('answer-evaluation');  // the read the refusal started still delivers its value

  // Running in its message loop: no call stack, no evaluator, no switch; the gutter has no execution point.
  assert.deepEqual(await json('ide_continue_app'), { resumed: true });
  assert.equal(await refusal('ide_get_call_stack'), 'Error: No call stack available (process may be running)');
  assert.equal(await refusal('ide_evaluate', { expression: 'I' }), `Error: ${RUNNING}`);
  assert.equal(await refusal('ide_modify_value', { expression: 'I', newValue: '1' }), `Error: ${RUNNING}`);
  assert.equal(await refusal('ide_set_current_thread', { threadId: worker }), RUNNING);
  assert.equal((await json('ide_get_threads')).threads[2].state, 'runnable');
  state = await lineState(50);
  assert.equal(state.isExecutionPoint, false);
  assert.equal(state.hasBreakpoint, true);
  await json('ide_remove_all_breakpoints');
  await json('ide_stop_application');
});

test('a program that has ended but whose session is still open has no current thread', async () => {
  const original = fs.readFileSync(script());
  editScript((s) => {
    s.closeSessionMs = 600000;
    s.statements = s.statements.filter((st) => !st.idle);
  });
  try {
    await json('ide_run_application', { project: 'ZantDemo', wait_for_window: 'false' });
    // The program runs to its end by itself; the explicit sign is the call stack's reason changing.
    await withGuard((async () => {
      while ((await refusal('ide_get_call_stack')) !== 'Error: No current thread');
    })(), 'the program ends');
    const threads = await json('ide_get_threads');
    assert.deepEqual({ threads: threads.threads, count: threads.count }, { threads: [], count: 0 });
    assert.equal(threads.currentThreadId, undefined);
    assert.equal(await refusal('ide_set_current_thread', { threadId: 1 }), 'No current thread');
    assert.equal(await refusal('ide_evaluate', { expression: 'I' }), 'Error: No current thread');
    assert.equal(await refusal('ide_modify_value', { expression: 'I', newValue: '1' }), 'Error: No current thread');
    assert.equal((await json('ide_stop_application')).action, 'closedEndedSession');
  } finally {
    fs.writeFileSync(script(), original);
  }
});

test('a switch to a waiting thread: the halted process still continues, pauses, steps and is inspected', async () => {
  const original = fs.readFileSync(script());
  editScript((s) => s.threads.push(
    { name: 'Pipe reader', state: 'other', stateText: 'Wait:UserRequest', status: 'Suspended', frozen: true,
      frames: [{ routine: 'ntdll.NtReadFile' }], waitsOn: { object: 'Alpc', name: 'pipe', owner: 'Main thread' } },
    { name: 'Socket poller', state: 'blocked', frames: [{ routine: 'ws2_32.select' }], waitsOn: { object: 'SocketIo' } },
    { name: 'Share reader', state: 'blocked', waitsOn: { object: 'SmbIo' } },
    { name: 'COM caller', state: 'blocked', waitsOn: { object: 'ComActivation' } },
    { name: 'Joiner', state: 'blocked', waitsOn: { object: 'ThreadWait' } },
    { name: 'Launcher', state: 'blocked', waitsOn: { object: 'ProcessWait' } }));
  const mainForm = ide.file('App', 'MainForm.pas');
  try {
    await json('ide_add_breakpoint', { fileName: mainForm, lineNumber: 50 });
    const { pid } = await json('ide_run_application', { project: 'ZantDemo', wait_for_window: 'false' });
    assert.equal((await json('ide_pause_app')).alreadyPaused, true);

    // The debugger's own words for a thread, and each wait named as Windows' wait chain names it.
    const threads = (await json('ide_get_threads')).threads;
    const byName = Object.fromEntries(threads.map((t) => [t.name, t]));
    assert.deepEqual(byName['Pipe reader'], { threadId: pid + 4, state: 'other', isCurrent: false,
      stateText: 'Wait:UserRequest', name: 'Pipe reader', status: 'Suspended', location: 'ntdll.NtReadFile',
      hasSource: false, frozen: true, blocked: true, blockedBy: `ALPC "pipe" -> thread ${pid} (process ${pid})` });
    assert.deepEqual(
      ['Socket poller', 'Share reader', 'COM caller', 'Joiner', 'Launcher'].map((n) => byName[n].blockedBy),
      ['socket I/O', 'SMB I/O', 'COM activation', 'thread wait', 'process wait']);
    assert.equal(byName['Main thread'].frozen, false);
    assert.deepEqual(threads.filter((t) => 'status' in t || 'stateText' in t).map((t) => t.name), ['Pipe reader']);
    assert.equal(threads.some((t) => 'waitCycleDetected' in t), false, 'said only when there is a cycle');

    // The process is halted, whichever thread is current.
    const waiting = byName['TMonitor event pool'].threadId;
    assert.equal((await json('ide_set_current_thread', { threadId: waiting })).thread.state, 'blocked');
    assert.equal((await json('ide_get_call_stack')).threadId, waiting);
    assert.deepEqual(await json('ide_pause_app'), { paused: true, alreadyPaused: true, threadId: waiting,
      currentFile: '', currentLine: 0, hasSource: false });
    assert.equal(await refusal('ide_evaluate', { expression: 'I' }),
      `Error: The current thread ${waiting} ("TMonitor event pool") is blocked, not stopped - the evaluator cannot `
      + 'run in it. Switch to a stopped thread with ide_set_current_thread (ide_get_threads lists the states; the '
      + 'thread that halted is stopped).');
    // A step runs the halted program on and halts in the thread that stepped.
    assert.deepEqual(await json('ide_step_over'), { step: 'step_over', currentFile: mainForm, currentLine: 51 });
    assert.equal((await json('ide_get_threads')).currentThreadId, pid);
    await json('ide_set_current_thread', { threadId: waiting });
    assert.deepEqual(await json('ide_continue_app'), { resumed: true });
    assert.deepEqual(await json('ide_continue_app'), { resumed: false, alreadyRunning: true });
  } finally {
    await call('ide_remove_all_breakpoints');
    await call('ide_stop_application');
    fs.writeFileSync(script(), original);
  }
});

test('a step that ends the program answers finished at once, also while the IDE keeps the ended session', async () => {
  const original = fs.readFileSync(script());
  editScript((s) => {
    s.closeSessionMs = 600000;
    s.statements = s.statements.filter((st) => !st.idle);
  });
  const dpr = ide.file('App', 'ZantDemo.dpr');
  try {
    await json('ide_add_breakpoint', { fileName: dpr, lineNumber: 15 });
    await json('ide_run_application', { project: 'ZantDemo', wait_for_window: 'false' });
    const halt = await json('ide_pause_app');
    assert.deepEqual([halt.alreadyPaused, halt.currentFile, halt.currentLine], [true, dpr, 15]);
    assert.deepEqual(await json('ide_step_over'),
      { step: 'step_over', finished: true, message: 'Process is no longer paused (finished or detached)' });
    assert.equal((await json('ide_stop_application')).action, 'closedEndedSession');
  } finally {
    await call('ide_remove_all_breakpoints');
    fs.writeFileSync(script(), original);
  }
});
