// The application automation tools end to end on the example application, through the official SDK client: the
// run's main window, the window list and screenshot, input through the system, the UI Automation tree and its
// patterns, and the refusals that keep input away from the IDE's own windows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startIde, textOf, toolCalls } from './harness.mjs';

let ide;
let client;
let json;
let refusal;

before(async () => {
  ide = await startIde();
  client = await ide.client();
  ({ json, refusal } = toolCalls(client));
});
after(async () => ide && (await ide.stop()));

// The element of the tree with that automation id (depth first).
const element = (node, id) => {
  if (node.automationId === id) return node;
  for (const c of node.children ?? []) {
    const found = element(c, id);
    if (found) return found;
  }
  return null;
};
const centre = (e) => ({ x: e.rect.x + Math.floor(e.rect.w / 2), y: e.rect.y + Math.floor(e.rect.h / 2) });
const tree = async () => (await json('app_get_ui_tree')).tree;
const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

test('the app_* tools are listed and refuse without a running application', async () => {
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const n of ['app_input', 'app_view', 'app_get_ui_tree', 'app_invoke']) assert.ok(names.includes(n), n);
  for (const [name, args] of [['app_view', {}], ['app_get_ui_tree', {}], ['app_invoke', { name: 'x', action: 'invoke' }],
    ['app_input', { action: 'foreground' }]])
    assert.equal(await refusal(name, args), 'No application is currently running', name);
  assert.equal(await refusal('app_input', { action: 'click', x: 1, y: 2 }),
    'Parameter "origin" is required for click/double_click - x/y alone are ambiguous. Use "window" for coordinates '
    + 'read off the app_view screenshot, "screen" for a rect from app_get_ui_tree, or "client" if you already '
    + 'converted them yourself.');
  assert.equal(await refusal('app_input', { action: 'click', x: '12.5', y: 2, origin: 'window' }),
    'Parameter "x" is not a whole number: "12.5"');
  assert.equal(await refusal('app_input', { action: 'click', x: 2147483647, y: 2, origin: 'window' }),
    'Parameter "x" is out of range: 2147483647 (coordinates lie within -1000000..1000000)');
  assert.equal(await refusal('app_input', { action: 'click', x: 1, y: -2147483648, origin: 'screen' }),
    'Parameter "y" is out of range: -2147483648 (coordinates lie within -1000000..1000000)');
  assert.equal(await refusal('app_input', { action: 'keys' }), 'Parameter "keys" is required for action "keys"');
  assert.equal(await refusal('app_input', { action: 'wave' }),
    'Unknown action "wave" (expected click|double_click|type|keys|foreground)');
  assert.equal(await refusal('app_invoke', { action: 'invoke' }), 'A selector is required: "automationId" or "name"');
});

test('run, view, type and click, read the tree, operate controls by pattern, refuse IDE windows', async () => {
  const run = await json('ide_run_application', { project: 'ZantDemo' });
  assert.equal(typeof run.pid, 'number');
  assert.equal(run.mainWindow.title, 'Zant Demo');
  assert.equal(typeof run.mainWindow.hwnd, 'number');
  assert.ok(run.mainWindow.rect.w > 0 && run.mainWindow.rect.h > 0, JSON.stringify(run.mainWindow));
  assert.equal(run.note, undefined);

  // The window list and a PNG of the main window.
  const shot1 = path.join(ide.root, 'view1.png');
  const view = await json('app_view', { path: shot1 });
  assert.equal(view.pid, run.pid);
  const main = view.windows.find((w) => w.isMain);
  assert.deepEqual(main, { hwnd: run.mainWindow.hwnd, title: 'Zant Demo', className: 'TfrmMain',
    rect: run.mainWindow.rect, visible: true, isMain: true });
  assert.equal(view.screenshot.path, shot1);
  assert.equal(view.screenshot.hwnd, main.hwnd);
  assert.equal(view.screenshot.origin, 'window');
  assert.deepEqual([view.screenshot.width, view.screenshot.height], [main.rect.w, main.rect.h]);
  assert.ok(view.screenshot.clientRect.y > 0, 'the client area starts below the title bar');
  assert.deepEqual(fs.readFileSync(shot1).subarray(0, 8), PNG);
  assert.equal((await json('app_view', { capture: 'false' })).screenshot, null);

  // The picture goes only to a .png of the temporary or the project's folder, never over a file the IDE holds.
  const unit = ide.file('App', 'MainForm.pas');
  const source = fs.readFileSync(unit);
  const notes = ide.file('App', 'notes.png');
  fs.writeFileSync(notes, 'not a picture\r\n');
  assert.equal(textOf(await client.callTool({ name: 'editor_open_file', arguments: { fileName: notes } })),
    `Opened: ${notes}`);
  for (const [target, reason] of [
    [unit, `Error: path must name a .png file: ${unit}. Nothing was written.`],
    ['App/MainForm.pas', 'Error: path must name a .png file: App/MainForm.pas. Nothing was written.'],
    [path.join(os.homedir(), 'zant-view.png'), /^Error: path must lie in the temporary folder or the active project's folder: /],
    ['../../../../../etc/zant-view.png', /^Error: path must lie in the temporary folder or the active project's folder: /],
    [notes, `Error: ${notes} is open in the IDE - choose another path. Nothing was written.`],
  ]) {
    const text = await refusal('app_view', { path: target });
    if (typeof reason === 'string') assert.equal(text, reason, target);
    else assert.match(text, reason, target);
  }
  assert.deepEqual(fs.readFileSync(unit), source);
  assert.equal(fs.readFileSync(notes, 'utf8'), 'not a picture\r\n');
  assert.ok(!fs.existsSync(path.join(os.homedir(), 'zant-view.png')));

  // The named controls.
  let root = await tree();
  assert.equal(root.type, 'Window');
  assert.equal(root.name, 'Zant Demo');
  for (const id of ['pnlTop', 'lblName', 'edtName', 'btnAdd', 'btnClear', 'lstNames', 'chkSorted', 'stbMain'])
    assert.ok(element(root, id), `${id} in ${JSON.stringify(root)}`);
  assert.deepEqual(['edtName', 'btnAdd', 'chkSorted', 'lstNames', 'stbMain'].map((id) => element(root, id).type),
    ['Edit', 'Button', 'CheckBox', 'List', 'StatusBar']);
  assert.equal(element(root, 'edtName').name, 'Name:');
  assert.equal(element(root, 'btnAdd').enabled, false);
  assert.equal(element(root, 'stbMain').name, '0 name(s)');
  const shallow = (await json('app_get_ui_tree', { max_depth: 1 })).tree;
  assert.ok(shallow.children.every((c) => c.children === undefined));

  // Typing into the edit and clicking the button through the system's input.
  const edit = centre(element(root, 'edtName'));
  const clicked = await json('app_input', { action: 'click', ...edit, origin: 'screen' });
  assert.equal(clicked.hwnd, main.hwnd);
  assert.equal(clicked.origin, 'screen');
  assert.deepEqual(await json('app_input', { action: 'type', text: 'Ada' }),
    { success: true, action: 'type', hwnd: main.hwnd, length: 3 });
  root = await tree();
  assert.equal(element(root, 'btnAdd').enabled, true, 'typing fired OnChange');
  // The button's centre, read off the screenshot: window coordinates.
  const add = element(root, 'btnAdd');
  const inWindow = { x: centre(add).x - main.rect.x, y: centre(add).y - main.rect.y };
  const addClick = await json('app_input', { action: 'click', ...inWindow, origin: 'window' });
  assert.deepEqual([addClick.clientX, addClick.clientY],
    [centre(add).x - main.rect.x - view.screenshot.clientRect.x, centre(add).y - main.rect.y - view.screenshot.clientRect.y]);
  const shot2 = path.join(ide.root, 'view2.png');
  await json('app_view', { path: shot2 });
  assert.notDeepEqual(fs.readFileSync(shot2), fs.readFileSync(shot1), 'the next view shows the change');
  root = await tree();
  assert.deepEqual(element(root, 'lstNames').children.map((c) => [c.type, c.name]), [['ListItem', 'Ada']]);
  assert.equal(element(root, 'stbMain').name, '1 name(s)');
  assert.deepEqual(await json('app_input', { action: 'keys', keys: 'shift+Tab' }),
    { success: true, action: 'keys', hwnd: main.hwnd, keys: 'shift+Tab' });
  assert.equal(await refusal('app_input', { action: 'keys', keys: 'Hyper+A' }), 'Unknown modifier: Hyper');
  assert.equal(await refusal('app_input', { action: 'keys', keys: 'F25' }), 'Unknown key: F25');
  assert.equal(await refusal('app_input', { action: 'keys', keys: 'Ctrl+' }),
    'Unknown key: (nothing follows the last "+" in "Ctrl+"; the "+" key itself cannot be written)');
  assert.equal(await refusal('app_input', { action: 'keys', keys: '+' }),
    'Unknown modifier: (nothing stands before the first "+" in "+"; the "+" key itself cannot be written)');
  assert.equal(await refusal('app_input', { action: 'keys', keys: 'Ctrl++A' }),
    'Unknown modifier: (part 2 between two "+" is empty in "Ctrl++A"; the "+" key itself cannot be written)');
  assert.match(await refusal('app_input', { action: 'click', x: 1000000, y: 5, origin: 'client' }),
    /^Point \(1000000,5\) with origin "client" resolves to screen \(100\d{4},\d+\), which is outside the target window/);
  assert.match(await refusal('app_input', { action: 'click', x: main.rect.w, y: 5, origin: 'window' }),
    /resolves to screen \(\d+,\d+\), which is outside the target window/);
  assert.match(await refusal('app_input', { action: 'click', x: 0, y: 0, origin: 'window', method: 'postmessage' }),
    /lies in the non-client area of the window/);

  // The same through UI Automation patterns.
  assert.deepEqual(await json('app_invoke', { automationId: 'edtName', action: 'setvalue', value: 'Bob' }),
    { success: true, action: 'setvalue', hwnd: main.hwnd, foundName: 'Name:' });
  assert.equal((await json('app_invoke', { automationId: 'chkSorted', action: 'toggle' })).foundName, 'Sorted');
  assert.equal((await json('app_invoke', { name: 'Add', action: 'invoke' })).foundName, 'Add');
  root = await tree();
  assert.deepEqual(element(root, 'lstNames').children.map((c) => c.name), ['Ada', 'Bob']);
  assert.equal(element(root, 'stbMain').name, '2 name(s)');
  const bob = await json('app_invoke', { name: 'Bob', action: 'select' });
  assert.equal(bob.foundName, 'Bob');
  // The edit is empty again, so Add is disabled: invoking it would do nothing and is refused.
  assert.equal(await refusal('app_invoke', { automationId: 'btnAdd', action: 'invoke' }),
    'UIA: element "Add" is disabled - nothing was done');
  assert.equal(await refusal('app_invoke', { automationId: 'edtName', action: 'invoke' }),
    'UIA: element does not support InvokePattern');
  assert.equal(await refusal('app_invoke', { automationId: 'nosuch', action: 'invoke' }),
    'UIA: no element matched the selector');
  assert.equal(await refusal('app_invoke', { automationId: 'btnAdd', action: 'click' }),
    'UIA: unknown action "click" (expected invoke|setvalue|toggle|select)');

  // Windows of the IDE itself are never driven, viewed or read.
  await ide.command('modal A message of the IDE');
  const ideWindow = (await json('ide_get_dialogs')).blockingHandle;
  assert.equal(typeof ideWindow, 'number');
  const foreign = new RegExp(`^Window handle ${ideWindow} belongs to process \\d+, not to the debugged application `
    + `\\(process ${run.pid}\\)\\.`);
  assert.match(await refusal('app_input', { action: 'click', hwnd: ideWindow, x: 5, y: 5, origin: 'client' }), foreign);
  assert.match(await refusal('app_input', { action: 'type', hwnd: ideWindow, text: 'x' }), foreign);
  assert.match(await refusal('app_view', { hwnd: ideWindow }), foreign);
  assert.match(await refusal('app_get_ui_tree', { hwnd: ideWindow }), foreign);
  assert.match(await refusal('app_invoke', { hwnd: ideWindow, name: 'OK', action: 'invoke' }), foreign);
  assert.equal(await refusal('app_input', { action: 'foreground', hwnd: 987654321 }),
    'Window handle 987654321 does not exist (any more)');
  await ide.command('close-modal');

  await json('ide_stop_application');
  assert.equal(await refusal('app_view'), 'No application is currently running');
});
