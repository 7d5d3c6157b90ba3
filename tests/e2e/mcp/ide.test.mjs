// The IDE tools end to end on the example: messages, windows and dialogs, introspection, packages, the IDE's
// To-Do list, notifications and the server status, through the official SDK client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, textOf, withGuard } from './harness.mjs';

let ide;
let client;

// The design-time package of the headless IDE's own tests; it asks a question when first installed.
const wizard = path.resolve(path.dirname(process.env.ZANT_HEADLESS_IDE ?? '.'), '../platform/ide/TestWizard.bpl');

before(async () => {
  process.env.ZANT_TEST_WIZARD_ASKS = '1';
  // The IDE's installation folder names its per-user settings folder (37.0).
  process.env.BDS = '/opt/bds/37.0';
  ide = await startIde();
  client = await ide.client('ide-tools');
});
after(async () => ide && (await ide.stop()));

const call = async (name, args = {}, who = client) => who.callTool({ name, arguments: args });
const json = async (name, args, who) => {
  const r = await call(name, args, who);
  assert.notEqual(r.isError, true, `${name}: ${textOf(r)}`);
  return JSON.parse(textOf(r));
};
const refused = async (name, args, pattern) => {
  const r = await call(name, args);
  assert.equal(r.isError, true, `${name} ${JSON.stringify(args)} should be refused: ${textOf(r)}`);
  assert.match(textOf(r), pattern);
};

// Polls the Win32-only dialog tool until a dialog blocks the IDE (the explicit condition of the test).
async function blockingDialog(who) {
  return withGuard((async () => {
    for (;;) {
      const d = await json('ide_get_dialogs', {}, who);
      if (d.blocked && d.blockingHandle) return d;
    }
  })(), 'a dialog blocking the IDE');
}

test('tools of this family are listed', async () => {
  const names = (await client.listTools()).tools.map((t) => t.name);
  for (const n of ['ide_get_open_modules', 'ide_show_message', 'ide_clear_messages', 'ide_get_messages',
    'ide_get_event_log', 'ide_get_open_windows', 'ide_get_dialogs', 'ide_dialog_click', 'ide_show_mcp_server',
    'ide_show_todo_list', 'ide_get_platforms', 'ide_get_library_paths', 'ide_introspect',
    'ide_packages_list_installed', 'ide_packages_get_components', 'ide_packages_with_components',
    'ide_packages_manage', 'todo_list_all', 'todo_show_item', 'todo_toggle_checked', 'todo_update_list',
    'notifications_subscribe', 'notifications_fetch', 'server_status'])
    assert.ok(names.includes(n), n);
});

test('messages are shown, read with tail paging and cleared', async () => {
  assert.deepEqual(await json('ide_clear_messages'), { success: true });
  for (let i = 1; i <= 5; i++) assert.deepEqual(await json('ide_show_message', { message: `line ${i}` }), { success: true });
  await json('ide_show_message', { message: 'custom', prefix: 'Agent' });
  let m = await json('ide_get_messages', { tab: '0' });
  const tab = m.tabs[0];
  assert.equal(tab.component, 'MessageTreeView0');
  assert.deepEqual(tab.lines.slice(-2), ['[MCP] line 5', '[Agent] custom']);
  m = await json('ide_get_messages', { tab: 'messagetreeview0', limit: 2, offset: 2 });
  assert.deepEqual(m.tabs[0].lines, ['[MCP] line 3', '[MCP] line 4']);
  assert.equal(m.tabs[0].returnedLines, 2);
  assert.equal(m.tabs[0].hasMore, true);
  assert.equal(m.tabs[0].limit, 2);
  m = await json('ide_get_messages', { tab: '0', offset: 1000 });
  assert.deepEqual([m.tabs[0].returnedLines, m.tabs[0].hasMore, m.tabs[0].lines], [0, false, []]);
  m = await json('ide_get_messages', { tab: '0', limit: 0 });
  assert.equal(m.tabs[0].returnedLines, m.tabs[0].totalLines);
  // A tab by the caption the descriptions use; a filter that matches none lists what would.
  assert.equal((await json('ide_get_messages', { tab: 'build' })).tabs[0].component, 'MessageTreeView0');
  const zant = (await json('ide_get_messages', { tab: 'Zant', limit: 0 })).tabs;
  assert.equal(zant.length, 1);
  assert.notEqual(zant[0].component, 'MessageTreeView0');
  await refused('ide_get_messages', { tab: '99' },
    /No tab matched filter: 99 - pass a tab's index, caption or component name: 0 \\"Build\\" \(MessageTreeView0\), 1 /);
  await refused('ide_get_messages', { limit: -1 }, /Invalid value for \\?"limit\\?": -1/);
  assert.deepEqual(await json('ide_clear_messages'), { success: true });
  m = await json('ide_get_messages', { tab: '0' });
  assert.equal(m.tabs[0].totalLines, 0);
  // No debug session ran in this IDE, so it has no Event Log window.
  await refused('ide_get_event_log', {}, /TDebugLogView not found \(IDE has no Event Log window/);
});

test('a long-running IDE keeps the newest 10000 lines of each message tab', async () => {
  assert.deepEqual(await json('ide_clear_messages'), { success: true });
  assert.deepEqual(await json('ide_show_message', { message: 'the oldest' }), { success: true });
  // Concurrent calls: their order does not matter, only that 10000 newer lines push the first one out. Ten
  // clients share them (a client keeps a listener per call it made for a while).
  const lines = 10000;
  const fillers = await Promise.all(Array.from({ length: 10 }, (_, c) => ide.client(`filler-${c}`)));
  await Promise.all(fillers.map(async (who, c) => {
    for (let i = 0; i < lines / fillers.length; i++) await json('ide_show_message', { message: `filler ${c}.${i}` }, who);
  }));
  await Promise.all(fillers.map((who) => who.close()));
  assert.deepEqual(await json('ide_show_message', { message: 'the newest' }), { success: true });
  const m = await json('ide_get_messages', { limit: 0 });
  const [build, log] = m.tabs;
  assert.equal(build.totalLines, lines);
  assert.equal(build.lines.length, lines);
  assert.equal(build.lines.at(-1), '[MCP] the newest');
  assert.ok(!build.lines.includes('[MCP] the oldest'), build.lines.slice(0, 3).join('\n'));
  // Each call before this one left its line in the log tab first, so it is full too.
  assert.equal(log.totalLines, lines);
  assert.equal(log.lines.length, lines);
  assert.deepEqual(await json('ide_clear_messages'), { success: true });
});

test('open modules, windows, platforms and library paths', async () => {
  const modules = await json('ide_get_open_modules');
  assert.equal(typeof modules.unsavedChanges, 'boolean');
  const dproj = modules.modules.find((x) => x.fileName.endsWith('ZantDemo.dproj'));
  assert.ok(dproj, JSON.stringify(modules));
  assert.equal(dproj.modified, modules.unsavedChanges ? null : false);

  const windows = (await json('ide_get_open_windows')).windows;
  assert.ok(windows.some((w) => w.className === 'TMessageViewForm'), JSON.stringify(windows));

  assert.deepEqual(await json('ide_get_platforms', { project: 'ZantDemo' }), {
    project: 'ZantDemo.dproj', currentPlatform: 'Win32', currentConfiguration: 'Debug',
    supportedPlatforms: (await json('ide_get_platforms', { project: 'ZantDemo.dproj' })).supportedPlatforms,
  });
  assert.ok((await json('ide_get_platforms', { project: 'ZantDemo' })).supportedPlatforms.includes('Win64'));
  await refused('ide_get_platforms', { project: 'Nope' }, /^\{"error":"Error: project not found: Nope"\}$/);
  await refused('ide_get_platforms', { project: ' ' }, /the active project is NOT used as a fallback/);

  // The IDE's settings hold the paths with macros; the tool expands them.
  const settings = path.join(ide.root, 'AppData', 'Embarcadero', 'BDS', '37.0');
  fs.mkdirSync(settings, { recursive: true });
  fs.writeFileSync(path.join(settings, 'EnvOptions.proj'),
    '<?xml version="1.0" encoding="utf-8"?>\r\n<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003">\r\n' +
    "  <PropertyGroup Condition=\"'$(Platform)'=='Win32'\">\r\n" +
    '    <DelphiBrowsingPath>$(BDS)/source/rtl;$(Components)/src</DelphiBrowsingPath>\r\n' +
    '    <DelphiLibraryPath>$(BDS)/lib/$(Platform)/release;$(Components)/lib</DelphiLibraryPath>\r\n' +
    '  </PropertyGroup>\r\n</Project>\r\n');
  fs.writeFileSync(path.join(settings, 'environment.proj'),
    '<?xml version="1.0" encoding="utf-8"?>\r\n<Project><PropertyGroup><Components>/opt/comps</Components></PropertyGroup></Project>\r\n');
  const paths = await json('ide_get_library_paths', { platform: '  ' });
  assert.equal(paths.platform, 'Win32');
  assert.deepEqual(paths, { platform: 'Win32', browsingPaths: ['/opt/bds/37.0/source/rtl', '/opt/comps/src'],
    libraryPaths: ['/opt/bds/37.0/lib/Win32/release', '/opt/comps/lib'] });
  assert.deepEqual(await json('ide_get_library_paths', { platform: 'Win64' }),
    { platform: 'Win64', browsingPaths: [], libraryPaths: [] });

  assert.equal(textOf(await call('ide_show_mcp_server')), 'MCP Server window opened');
  assert.ok((await json('ide_get_open_windows')).windows.some((w) => w.visible && /MCP Server/.test(w.caption)));
});

test('a call waiting on a modal dialog completes once a second session answers the dialog', async () => {
  const other = await ide.client('dialog-answerer');
  const none = await json('ide_get_dialogs', {}, other);
  assert.deepEqual(none, { blocked: false, dialogs: [] });
  // It never waits for the main thread: a busy IDE answers the same.
  await ide.command('block');
  assert.deepEqual(await json('ide_get_dialogs', {}, other), none);
  await ide.command('unblock');
  // A question read once stays readable while the main thread is busy; the answer says where it comes from.
  await ide.command('modal Keep the changes?');
  const asked = (await json('ide_get_dialogs', {}, other)).dialogs[0];
  assert.ok(asked.texts.includes('Keep the changes?'), JSON.stringify(asked));
  assert.equal(asked.textsNote, undefined);
  await ide.command('block');
  const busy = (await json('ide_get_dialogs', {}, other)).dialogs[0];
  assert.deepEqual(busy.texts, asked.texts);
  assert.equal(busy.textsNote, 'The IDE main thread did not answer within 500 ms: the captions of windowless '
    + 'controls (labels) are those read earlier from this window.');
  await ide.command('unblock');
  await ide.command('close-modal');
  await refused('ide_dialog_click', { button: 'OK' }, /No dialog is currently blocking the IDE/);
  await refused('ide_dialog_click', { button: ' ' }, /Parameter \\"button\\" is required/);
  for (const handle of ['0', 'abc', '0.5'])
    await refused('ide_dialog_click', { button: 'OK', handle }, new RegExp(`not a valid window handle: ${handle}`));

  // Installing the package asks a question: the call waits until someone answers it.
  const install = call('ide_packages_manage', { action: 'install', package: wizard });
  const d = await blockingDialog(other);
  const dialog = d.dialogs.find((x) => x.handle === d.blockingHandle);
  assert.equal(dialog.class, 'TMessageForm');
  assert.equal(dialog.modal, true);
  assert.ok(dialog.texts.includes('Install the test wizard?'), JSON.stringify(dialog));
  assert.deepEqual(dialog.buttons.map((b) => [b.caption, b.enabled]), [['Yes', true], ['No', true]]);
  // While the call waits, another IDE-changing call is turned away with the dialog named.
  await refused('ide_packages_manage', { action: 'unload', package: 'TestWizard' },
    /IDE is busy: tool \\"ide_packages_manage\\".*a modal dialog is open meanwhile: TMessageForm/);
  await refused('ide_dialog_click', { button: 'Maybe', handle: String(d.blockingHandle) }, /no button \\"Maybe\\" - available: \\"Yes\\", \\"No\\"/);
  const click = await json('ide_dialog_click', { button: ' &Yes ', handle: d.blockingHandle }, other);
  assert.equal(click.clicked, '&Yes');
  assert.equal(click.handle, d.blockingHandle);
  const done = await withGuard(install, 'install after the answer');
  assert.deepEqual(JSON.parse(textOf(done)), { action: 'install', package: wizard, success: true });
  await ide.waitForLine(/asked: yes/, 'the package heard the answer');
  assert.deepEqual((await json('ide_get_dialogs', {}, other)).blocked, false);
});

test('packages are listed, filtered, unloaded and loaded; the host package is protected', async () => {
  const list = (await json('ide_packages_list_installed')).packages;
  const host = list.find((p) => p.name === 'Zant_Corehub');
  const test = list.find((p) => p.name === 'TestWizard');
  assert.ok(host && test, JSON.stringify(list));
  assert.equal(test.fileName, wizard);
  assert.equal(test.componentCount, 2);

  const comps = await json('ide_packages_get_components', { packageIndex: test.index });
  assert.deepEqual(comps.components, ['TZantTestButton', 'TZantTestLabel']);
  assert.equal(comps.packageName, 'TestWizard');
  assert.equal(typeof comps.sourceDir, 'string');
  await refused('ide_packages_get_components', { packageIndex: list.length },
    new RegExp(`packageIndex ${list.length} out of range \\(0\\.\\.${list.length - 1}\\)`));
  await refused('ide_packages_get_components', { packageIndex: -1 }, /Invalid value/);

  const found = await json('ide_packages_with_components', { filter: 'ZANTTESTLABEL' });
  assert.deepEqual(found.packages.map((p) => [p.name, p.components]), [['TestWizard', ['TZantTestButton', 'TZantTestLabel']]]);
  assert.equal(found.filter, 'zanttestlabel');
  assert.ok(Array.isArray(found.librarySearchPaths));
  assert.equal(Object.keys(found).at(-1), 'librarySearchPaths');
  const nothing = await json('ide_packages_with_components', { filter: 'no such thing' });
  assert.deepEqual([nothing.packages, nothing.packagesWithComponents], [[], 0]);

  await refused('ide_packages_manage', { action: 'unload', package: host.fileName }, /refusing to unload the host package \\"Zant_Corehub\\"/);
  await refused('ide_packages_manage', { action: 'uninstall', package: 'Zant_Corehub' }, /refusing to uninstall the host package/);
  assert.equal((await json('ide_packages_manage', { action: 'load', package: 'Zant_Corehub' })).success, true);
  const unloaded = await json('ide_packages_manage', { action: '  UNLOAD ', package: 'TestWizard' });
  assert.deepEqual(unloaded, { action: 'unload', package: 'TestWizard', resolvedName: 'TestWizard',
    resolvedFileName: wizard, success: true, note: 'Load-state change applied; verify with ide_packages_with_components' });
  assert.equal((await json('ide_packages_manage', { action: 'load', package: 'TestWizard.bpl' })).success, true);
  await refused('ide_packages_manage', { action: 'rename', package: 'TestWizard' }, /unknown action \\"rename\\"/);
  await refused('ide_packages_manage', { action: 'unload', package: 'Nope' }, /package not found in installed list: Nope/);
  await refused('ide_packages_manage', { action: 'install', package: '/no/such.bpl' }, /BPL file not found: \/no\/such\.bpl/);
  // A package that does not load answers with the IDE's reason, and is not listed.
  const broken = path.join(ide.root, 'Broken.bpl');
  fs.writeFileSync(broken, 'not a library');
  const failed = await json('ide_packages_manage', { action: 'install', package: broken });
  assert.deepEqual([failed.success, failed.package], [false, broken]);
  assert.match(failed.message, new RegExp(`^InstallPackage failed: Can't load package ${broken.replaceAll('.', '\\.')}: .+`));
  assert.equal((await json('ide_packages_list_installed')).packages.some((p) => p.fileName === broken), false);
  const again = await json('ide_packages_manage', { action: 'install', package: wizard });
  assert.equal(again.success, false);
  assert.match(again.message, /already installed/);
  assert.equal((await json('ide_packages_manage', { action: 'uninstall', package: wizard })).success, true);
  assert.ok(!(await json('ide_packages_list_installed')).packages.some((p) => p.name === 'TestWizard'));
});

test('introspection answers every target and cuts its lists', async () => {
  const forms = await json('ide_introspect', { target: 'FORMS' });
  assert.equal(forms.type, 'forms');
  assert.equal(Object.keys(forms)[0], 'items');
  assert.equal(Object.keys(forms).at(-1), 'count');
  const main = forms.items.find((f) => f.name === 'AppBuilder');
  assert.ok(main, JSON.stringify(forms));

  const comps = await json('ide_introspect', { target: 'components:AppBuilder' });
  assert.equal(comps.form, 'AppBuilder (TForm)');
  assert.equal(comps.count, Math.min(50, comps.totalComponents));
  const popup = await json('ide_introspect', { target: 'popup:AppBuilder.MainMenu1' });
  assert.equal(popup.menu, 'MainMenu1');
  assert.ok(popup.items.some((i) => i.name === 'HelpMenu'), JSON.stringify(popup));
  await refused('ide_introspect', { target: 'popup:AppBuilder' }, /Format: popup:FormName\.MenuComponentName/);
  await refused('ide_introspect', { target: 'popup:AppBuilder.ActionList1' }, /Component is not a menu: TActionList/);
  await refused('ide_introspect', { target: 'components:Nope' }, /Form not found: Nope/);

  const actions = await json('ide_introspect', { target: 'actions:' });
  assert.equal(actions.filter, undefined);
  assert.ok(actions.totalActions >= 3);
  const todo = await json('ide_introspect', { target: 'Actions:todolist' });
  assert.deepEqual(todo.items.map((a) => a.name), ['ViewToDoListCommand']);
  assert.equal(todo.filter, 'todolist');
  const none = await json('ide_introspect', { target: 'actions:zzz' });
  assert.deepEqual([none.items, none.count, none.totalActions], [[], 0, actions.totalActions]);

  const rtti = await json('ide_introspect', { target: 'rtti:TMessageViewForm' });
  assert.equal(rtti.class, 'TMessageViewForm');
  assert.ok(rtti.items.some((m) => m.name === 'ShowModal' && m.kind === 'mkFunction' && m.visibility === 'mvPublic'));
  const ctor = await json('ide_introspect', { target: 'rtti:AppBuilder.MainMenu1' });
  assert.ok(ctor.items.some((m) => m.name === 'Create' && m.kind === 'mkConstructor' && m.paramCount === 1));
  await refused('ide_introspect', { target: 'rtti:AppBuilder.Nope' }, /Object not found: AppBuilder\.Nope/);

  const children = await json('ide_introspect', { target: 'children:TMessageViewForm' });
  assert.equal(children.type, 'children');
  assert.match(children.parent, /\(TMessageViewForm\)$/);
  assert.match(children.items[0].bounds, /^-?\d+,-?\d+,\d+,\d+$/);
  await refused('ide_introspect', { target: '   ' }, /Unknown target:    \. Use: forms/);
  await refused('ide_introspect', { target: '' }, /target is required/);
});

test('the To-Do list of the example is listed, shown and toggled in the sources', async () => {
  const sub = await json('notifications_subscribe', { clientId: 'todo-watcher' });
  assert.deepEqual(sub, { subscribed: true, clientId: 'todo-watcher' });

  assert.equal(textOf(await call('ide_show_todo_list')), 'To-Do List opened');
  const items = (await json('todo_list_all')).items;
  const mainForm = ide.file('App', 'MainForm.pas');
  const register = ide.file('Package', 'DemoRegister.pas');
  assert.deepEqual(items.map((i) => [i.text, i.priority, i.owner, i.category, i.checked, i.module]), [
    ['Close the main form from the File menu', 0, '', 'UI', true, mainForm],
    ['Show the selected name in the status bar', 2, 'Anna', 'UI', false, mainForm],
    ['Reset the count on a double click', 1, 'Ben', '', false, register],
  ]);
  assert.deepEqual(Object.keys(items[0]), ['index', 'text', 'priority', 'category', 'module', 'owner', 'kind',
    'checked', 'canEdit', 'canDelete', 'canShow']);
  assert.equal(textOf(await call('todo_update_list')), 'TODO list updated. ItemCount: 3');

  // Shown: the unit opens with the cursor on the comment.
  assert.equal(textOf(await call('todo_show_item', { index: 1 })), 'Showing TODO: Show the selected name in the status bar');
  const cursor = JSON.parse(textOf(await call('editor_get_cursor_position', { file: mainForm })));
  const lines = fs.readFileSync(mainForm, 'utf8').split('\r\n');
  assert.equal(lines[cursor.line - 1].indexOf('TODO') + 1, cursor.col);

  // Toggled in the open unit: the editor buffer holds the change until it is saved.
  assert.equal(textOf(await call('todo_toggle_checked', { index: 1 })), 'Checked: Show the selected name in the status bar');
  const buffer = textOf(await call('editor_get_unit_source', { fileName: mainForm }));
  assert.match(buffer, /\{ DONE 2 -oAnna -cUI : Show the selected name in the status bar \}\r\n/);
  // Toggled in a unit that is not open: the file on disk, its line breaks kept.
  const before = fs.readFileSync(register, 'latin1');
  assert.equal(textOf(await call('todo_toggle_checked', { index: 2 })), 'Checked: Reset the count on a double click');
  assert.equal(fs.readFileSync(register, 'latin1'), before.replace('(* TODO 1 -oBen', '(* DONE 1 -oBen'));
  assert.equal(textOf(await call('todo_toggle_checked', { index: 2 })), 'Unchecked: Reset the count on a double click');
  assert.equal(fs.readFileSync(register, 'latin1'), before);

  const out = await call('todo_show_item', { index: 3 });
  assert.deepEqual([out.isError, textOf(out)], [true, 'Error: Index out of range. ItemCount: 3']);
  await refused('todo_toggle_checked', { index: -1 }, /Invalid value for \\?"index\\?": -1/);
  await refused('todo_show_item', {}, /^Error: todo_show_item needs the parameter\(s\) index\. Nothing was executed/);
  await refused('todo_show_item', { index: '' }, /Missing value for \\?"index\\?"/);

  // Opening the unit was broadcast; the queue is emptied by a fetch.
  const fetched = await json('notifications_fetch', { clientId: 'todo-watcher' });
  assert.ok(fetched.count >= 1, JSON.stringify(fetched));
  assert.equal(fetched.notifications.length, fetched.count);
  assert.match(fetched.notifications[0].timestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$/);
  assert.equal(typeof fetched.notifications[0].method, 'string');
  assert.deepEqual(await json('notifications_fetch', { clientId: 'todo-watcher' }), { notifications: [], count: 0 });
  await call('editor_close_file', { fileName: mainForm, forceSave: false });
});

test('notification clients subscribe, fetch, unsubscribe and are evicted past 32', async () => {
  await refused('notifications_subscribe', { clientId: '' }, /clientId must not be empty/);
  await refused('notifications_fetch', { clientId: 'TODO-WATCHER' }, /clientId not subscribed/);
  await refused('notifications_subscribe', { clientId: 'x', enabled: 'maybe' }, /expected true or false/);
  assert.deepEqual(await json('notifications_subscribe', { clientId: 'todo-watcher' }), { subscribed: true, clientId: 'todo-watcher' });
  assert.deepEqual(await json('notifications_subscribe', { clientId: 'todo-watcher', enabled: false }),
    { subscribed: false, clientId: 'todo-watcher' });
  await refused('notifications_fetch', { clientId: 'todo-watcher' }, /Call notifications_subscribe first/);

  const evicted = [];
  for (let i = 0; i < 33; i++) {
    const r = await json('notifications_subscribe', { clientId: `client-${i}` });
    if (r.evictedClientId) evicted.push(r.evictedClientId);
  }
  assert.equal(evicted.length, 1, JSON.stringify(evicted));
  await refused('notifications_fetch', { clientId: evicted[0] }, /clientId not subscribed/);
});

test('server_status answers with every section', async () => {
  const s = await json('server_status', { frontmatter: 'VALUES' });
  assert.deepEqual(Object.keys(s).filter((k) => !['lastError', 'lastErrorAt', 'lastStopReason', 'lastStopAt'].includes(k)), [
    'running', 'port', 'endpoint', 'toolCount', 'contractVersion', 'activeCalls', 'logFile', 'configFile',
    'configProblems', 'uptimeSeconds', 'startedAt', 'activeSessions', 'notificationClients', 'ide', 'zantPlugins',
    'inkseal', 'forgeplan', 'skills']);
  assert.equal(s.running, true);
  assert.equal(s.port, ide.port);
  assert.match(s.endpoint, new RegExp(`:${ide.port}/mcp$`));
  assert.equal(s.contractVersion, 10);
  assert.ok(s.activeCalls >= 1);
  assert.ok(s.toolCount >= 24);
  assert.deepEqual(s.configProblems, []);
  assert.ok(s.activeSessions >= 2);
  assert.equal(s.notificationClients.length, 32);
  assert.deepEqual(Object.keys(s.notificationClients[0]), ['clientId', 'queued', 'idleSeconds']);
  assert.deepEqual([s.ide.version, s.ide.baseRegistryKey], ['37.0', 'Software\\Embarcadero\\BDS\\37.0']);
  assert.ok(Array.isArray(s.ide.availableStyles));
  assert.equal(s.zantPlugins.host.name.length > 0, true);
  assert.ok(s.zantPlugins.plugins.some((p) => /Zant_McpPlugin/.test(p.filePath)), JSON.stringify(s.zantPlugins));
  assert.equal(typeof s.inkseal.available, 'boolean');
  if (s.inkseal.available && !s.inkseal.canSign) assert.equal(typeof s.inkseal.reason, 'string');
  assert.equal(typeof s.forgeplan.available, 'boolean');
  assert.ok(Array.isArray(s.skills));
  for (const k of s.skills) assert.equal(typeof k.frontmatter, 'object');
  assert.equal((await json('server_status', { frontmatter: 'maybe' })).running, true);
});
