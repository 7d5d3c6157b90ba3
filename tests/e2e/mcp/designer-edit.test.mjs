// The designer's component, event and screenshot tools end to end: the example's main form and an inherited
// form (with non-ASCII text in its unit) are changed through the official SDK client, and the units follow.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { startIde, textOf } from './harness.mjs';

const lines = (...l) => l.join('\r\n') + '\r\n';
const BASE_PAS = lines('unit BaseDialog;', '', 'interface', '', 'uses', '  System.Classes, Vcl.Controls, Vcl.Forms, Vcl.StdCtrls;',
  '', 'type', '  TdlgBase = class(TForm)', '    btnOK: TButton;', '    procedure btnOKClick(Sender: TObject);', '  end;', '',
  'implementation', '', '{$R *.dfm}', '', 'procedure TdlgBase.btnOKClick(Sender: TObject);', 'begin',
  '  ModalResult := mrOk;', 'end;', '', 'end.');
const BASE_DFM = lines('object dlgBase: TdlgBase', "  Caption = 'Base'", '  ClientHeight = 200', '  ClientWidth = 300',
  '  TextHeight = 15', '  object btnOK: TButton', '    Left = 200', '    Top = 160', '    Width = 75', '    Height = 25',
  "    Caption = 'OK'", '    TabOrder = 0', '    OnClick = btnOKClick', '  end', 'end');
// Non-ASCII text before the class and before the place the handler goes: offsets are bytes of UTF-8.
const OPTIONS_PAS = lines('unit OptionsDialog;', '', '{ Einstellungen – Größe, Schriftart und Übersicht }', '',
  'interface', '', 'uses', '  System.Classes, Vcl.Controls, Vcl.Forms, Vcl.StdCtrls, BaseDialog;', '', 'type',
  '  TdlgOptions = class(TdlgBase)', '    chkLarge: TCheckBox;', '  private', '    { Größe merken }', '  end;', '',
  'implementation', '', '{$R *.dfm}', '', '// Überschrift: die Ereignisse folgen', '', 'end.');
const OPTIONS_DFM = lines('inherited dlgOptions: TdlgOptions', "  Caption = 'Optionen'", '  TextHeight = 15',
  '  inherited btnOK: TButton', '    Left = 210', '  end', '  object chkLarge: TCheckBox', '    Left = 16', '    Top = 16',
  '    Width = 120', '    Height = 17', "    Caption = 'Groß'", '    TabOrder = 1', '  end', 'end');
const DATA_PAS = lines('unit DataMod;', '', 'interface', '', 'uses', '  System.Classes, Vcl.ExtCtrls;', '', 'type',
  '  TdmData = class(TDataModule)', '    tmrPoll: TTimer;', '  end;', '', 'implementation', '', '{$R *.dfm}', '', 'end.');
const DATA_DFM = lines('object dmData: TdmData', '  Height = 200', '  Width = 300', '  object tmrPoll: TTimer',
  '    Left = 40', '    Top = 24', '  end', 'end');

let ide;
let client;
let mainForm;
let options;

before(async () => {
  ide = await startIde({
    prepare: ({ root }) => {
      const app = path.join(root, 'examples', 'App');
      fs.writeFileSync(path.join(app, 'BaseDialog.pas'), BASE_PAS);
      fs.writeFileSync(path.join(app, 'BaseDialog.dfm'), BASE_DFM);
      fs.writeFileSync(path.join(app, 'OptionsDialog.pas'), OPTIONS_PAS);
      fs.writeFileSync(path.join(app, 'OptionsDialog.dfm'), OPTIONS_DFM);
      fs.writeFileSync(path.join(app, 'DataMod.pas'), DATA_PAS);
      fs.writeFileSync(path.join(app, 'DataMod.dfm'), DATA_DFM);
    },
  });
  client = await ide.client();
  mainForm = ide.file('App', 'MainForm.pas');
  options = ide.file('App', 'OptionsDialog.pas');
  for (const f of [mainForm, options]) assert.equal(textOf(await call('editor_open_file', { fileName: f })), `Opened: ${f}`);
});
after(async () => ide && (await ide.stop()));

const call = async (name, args = {}) => client.callTool({ name, arguments: args });
const ok = (r) => {
  assert.notEqual(r.isError, true, textOf(r));
  return JSON.parse(textOf(r));
};
// Matches the error text: the "error" member of a JSON answer, else the whole text.
const refused = (r, re) => {
  assert.equal(r.isError, true, textOf(r));
  let text = textOf(r);
  try {
    text = JSON.parse(text).error ?? text;
  } catch {
    // a text answer
  }
  assert.match(text, re);
};
const unit = async (file) => textOf(await call('editor_get_unit_source', { fileName: file }));
const dfm = async (file) => textOf(await call('designer_get_dfm_text', { file }));

// The pixels of an 8-bit RGB or RGBA PNG without interlacing, as the capture writes it: [r, g, b] at (x, y).
function readPng(bytes) {
  const width = bytes.readUInt32BE(16), height = bytes.readUInt32BE(20), channels = bytes[25] === 6 ? 4 : 3;
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at), type = bytes.subarray(at + 4, at + 8).toString();
    if (type === 'IDAT') idat.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat)), stride = width * channels, rows = [];
  for (let y = 0, prev = Buffer.alloc(stride); y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? line[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const add = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[i] = (line[i] + add) & 0xFF;
    }
    rows.push(line);
    prev = line;
  }
  return { width, height, at: (x, y) => [...rows[y].subarray(x * channels, x * channels + 3)] };
}

test('the component, event and screenshot tools are listed with their hints', async () => {
  const { tools } = await client.listTools();
  const byName = new Map(tools.map((t) => [t.name, t]));
  for (const name of ['designer_add_component', 'designer_delete_component', 'designer_set_event',
    'designer_clear_event', 'designer_screenshot']) assert.ok(byName.has(name), name);
  assert.equal(byName.get('designer_delete_component').annotations.destructiveHint, true);
  assert.equal(byName.get('designer_screenshot').annotations.readOnlyHint, true);
  assert.deepEqual(byName.get('designer_add_component').inputSchema.required.sort(), ['file', 'typeName']);
});

test('a button is added, bound, unbound and deleted, and the unit follows each step', async () => {
  const before = await unit(mainForm);
  const added = ok(await call('designer_add_component', { file: 'MainForm', typeName: 'TButton', name: 'btnNew',
    x: 300, y: 356, width: 120, height: 23 }));
  assert.deepEqual(added, { success: true, name: 'btnNew', type: 'TButton', parent: 'frmMain', left: 300, top: 356,
    width: 120, height: 23 });
  assert.match(await unit(mainForm), /    stbMain: TStatusBar;\r\n    btnNew: TButton;\r\n    procedure FormCreate/);
  const caption = await call('designer_set_property', { file: 'MainForm', componentName: 'btnNew',
    propertyName: 'Caption', value: 'New entry' });
  assert.notEqual(caption.isError, true, textOf(caption));

  const bound = ok(await call('designer_set_event', { file: 'MainForm', componentName: 'btnNew', eventName: 'OnClick' }));
  assert.equal(bound.handler, 'btnNewClick');
  assert.equal(bound.created, true);
  assert.match(bound.note, /^New handler btnNewClick was created .*\(placeholder comment added\)/);
  const withHandler = await unit(mainForm);
  assert.match(withHandler, /    procedure btnNewClick\(Sender: TObject\);\r\n  private\r\n/);
  assert.match(withHandler,
    /\r\nprocedure TfrmMain\.btnNewClick\(Sender: TObject\);\r\nbegin\r\n  \/\/ TODO: implement\r\n\r\nend;\r\n\r\nend\.\r\n$/);
  assert.match(await dfm(mainForm), /object btnNew: TButton\r\n(.*\r\n)*? {4}OnClick = btnNewClick\r\n/);

  // The second call binds the same method and writes nothing.
  const again = ok(await call('designer_set_event', { file: 'MainForm', componentName: 'btnNew', eventName: 'OnClick' }));
  assert.deepEqual(again, { success: true, component: 'btnNew', event: 'OnClick', handler: 'btnNewClick', created: false });
  assert.equal(await unit(mainForm), withHandler);

  const cleared = ok(await call('designer_clear_event', { file: 'MainForm', componentName: 'btnnew', eventName: 'onclick' }));
  assert.equal(cleared.component, 'btnNew');
  assert.equal(cleared.event, 'OnClick');
  assert.equal(cleared.cleared, true);
  assert.equal(cleared.previousHandler, 'btnNewClick');
  assert.equal(await unit(mainForm), withHandler, 'the method stays');
  assert.doesNotMatch(await dfm(mainForm), /OnClick = btnNewClick/);
  assert.deepEqual(ok(await call('designer_clear_event', { file: 'MainForm', componentName: 'btnNew', eventName: 'OnClick' })),
    { success: true, component: 'btnNew', event: 'OnClick', cleared: false });

  refused(await call('designer_set_event', { file: 'MainForm', componentName: 'btnNew', eventName: 'Caption' }),
    /Property is not an event \(method\) property: Caption \(use designer_set_property for value properties\)/);
  refused(await call('designer_clear_event', { file: 'MainForm', eventName: 'PopupMenu' }),
    /(not a published property|it references a component)/);

  const deleted = ok(await call('designer_delete_component', { file: 'MainForm', componentName: 'btnNew' }));
  assert.deepEqual(deleted, { success: true, deleted: 'btnNew', type: 'TButton' });
  const after = await unit(mainForm);
  assert.doesNotMatch(after, /btnNew: TButton/);
  assert.equal(after, withHandler.replace('    btnNew: TButton;\r\n', ''));
  assert.notEqual(after, before);
});

test('designer_screenshot writes a PNG of the design surface and refuses other targets', async () => {
  ok(await call('designer_add_component', { file: 'MainForm', typeName: 'TButton', name: 'btnShot', x: 24, y: 64,
    width: 160, height: 40 }));
  const caption = await call('designer_set_property', { file: 'MainForm', componentName: 'btnShot',
    propertyName: 'Caption', value: 'Shot me' });
  assert.notEqual(caption.isError, true, textOf(caption));
  const target = ide.file('App', 'design.png');
  const shot = ok(await call('designer_screenshot', { file: 'MainForm', path: target }));
  assert.equal(shot.success, true);
  assert.equal(shot.form, 'frmMain');
  assert.equal(shot.file, mainForm);
  assert.equal(shot.screenshot.path, target);
  assert.deepEqual(shot.screenshot.clientRect, { x: 8, y: 31, w: 520, h: 400 });
  assert.equal(shot.screenshot.width, 536);
  const png = fs.readFileSync(target);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.equal(png.readUInt32BE(16), shot.screenshot.width);
  assert.equal(png.readUInt32BE(20), shot.screenshot.height);
  if (process.env.ZANT_TEST_OUTPUT) fs.copyFileSync(target, path.join(process.env.ZANT_TEST_OUTPUT, 'designer.png'));
  // The new button's face over the list box's white, at the place the form file gives it.
  const image = readPng(png);
  const { x, y } = shot.screenshot.clientRect;
  assert.deepEqual(image.at(x + 24 + 10, y + 64 + 5), [240, 240, 240]);
  assert.deepEqual(image.at(x + 24 + 200, y + 64 + 20), [255, 255, 255]);
  assert.deepEqual(image.at(x + 5, y + 5), [240, 240, 240], 'the panel at the top');

  // A form built anew from its text is shown and captured as well.
  const text = textOf(await call('designer_get_dfm_text', { file: mainForm }));
  ok(await call('designer_set_dfm_text', { file: mainForm, dfmText: text.replace("Caption = 'Shot me'", "Caption = 'Again'") }));
  assert.equal(ok(await call('designer_screenshot', { file: 'MainForm', path: target })).screenshot.width, 536);
  ok(await call('designer_restore_dfm', { file: mainForm }));

  // Without a path the picture goes into the temporary folder under the default name.
  const temp = ok(await call('designer_screenshot', { file: 'MainForm' }));
  assert.match(path.basename(temp.screenshot.path), /^zant_mcp_shot_\d+_\d+\.png$/);
  assert.ok(fs.existsSync(temp.screenshot.path));
  fs.rmSync(temp.screenshot.path);

  refused(await call('designer_screenshot', { file: 'MainForm', path: ide.file('App', 'MainForm.pas') }),
    /path must name a \.png file/);
  refused(await call('designer_screenshot', { file: 'MainForm', path: path.join(os.homedir(), 'zant-shot.png') }),
    /path must lie in the temporary folder or the active project's folder/);
  refused(await call('designer_screenshot', { file: 'MainForm', path: '../../../../../etc/zant-shot.png' }),
    /path must lie in the temporary folder or the active project's folder/);
  refused(await call('designer_screenshot', { file: 'NoSuchUnit' }), /^Error: /);
  const data = ide.file('App', 'DataMod.pas');
  assert.equal(textOf(await call('editor_open_file', { fileName: data })), `Opened: ${data}`);
  refused(await call('designer_screenshot', { file: data }),
    /^Error: Designer root is not a windowed control \(data module\?\) - nothing to capture$/);

  // Never over a file the IDE holds open.
  const open = ide.file('App', 'notes.png');
  fs.writeFileSync(open, 'not a picture\r\n');
  assert.equal(textOf(await call('editor_open_file', { fileName: open })), `Opened: ${open}`);
  refused(await call('designer_screenshot', { file: 'MainForm', path: open }), /notes\.png is open in the IDE/);
  assert.equal(fs.readFileSync(open, 'utf8'), 'not a picture\r\n');
});

test('adding and deleting is refused where the designer cannot do it', async () => {
  refused(await call('designer_add_component', { file: 'MainForm', typeName: 'TButton', parentName: 'lblName' }),
    /Parent is not a visual container \(cannot host child controls\): lblName/);
  refused(await call('designer_add_component', { file: 'MainForm', typeName: 'TButton', parentName: 'mnuMain' }),
    /"mnuMain" is a menu - it hosts TMenuItem entries only, and "TButton" is not one/);
  refused(await call('designer_add_component', { file: 'MainForm', typeName: 'TNoSuchThing' }),
    /CreateComponent failed for type "TNoSuchThing"/);
  const timer = ok(await call('designer_add_component', { file: 'MainForm', typeName: 'TTimer', parentName: 'pnlTop',
    x: 400, y: 300 }));
  assert.deepEqual([timer.name, timer.parent, timer.parentRequested, timer.parentIgnored, timer.left, timer.top],
    ['Timer1', 'frmMain', 'pnlTop', true, 400, 300]);
  assert.equal(timer.warning,
    'parentName "pnlTop" does not apply to the non-visual component "Timer1" - it belongs to frmMain');
  assert.match(await unit(mainForm), /    Timer1: TTimer;\r\n/);
  refused(await call('designer_add_component', { file: 'MainForm', typeName: 'TButton', width: -1 }), /width/);
  // The form itself, named as designer_get_components names it, is a parent like any panel.
  const onRoot = ok(await call('designer_add_component', { file: 'MainForm', typeName: 'TButton', parentName: 'FRMMAIN',
    name: 'btnOnRoot', x: 8, y: 300 }));
  assert.deepEqual([onRoot.name, onRoot.parent], ['btnOnRoot', 'frmMain']);
  ok(await call('designer_delete_component', { file: 'MainForm', componentName: 'btnOnRoot' }));
  refused(await call('designer_delete_component', { file: 'MainForm', componentName: 'frmMain' }),
    /Refusing to delete the root component \(the form itself\): frmMain/);

  // A menu entry goes into the menu, and deleting the panel takes its controls along.
  const item = ok(await call('designer_add_component', { file: 'MainForm', typeName: 'TMenuItem', parentName: 'mnuMain',
    name: 'mnuTools' }));
  assert.equal(item.parent, 'mnuMain');
  assert.equal(item.menuIndex, 2);
  assert.match(await dfm(mainForm), /    object mnuTools: TMenuItem\r\n/);
  const panel = ok(await call('designer_delete_component', { file: 'MainForm', componentName: 'pnlTop' }));
  assert.deepEqual(panel.removedWith, ['lblName', 'edtName', 'btnAdd', 'btnClear']);
  assert.doesNotMatch(await unit(mainForm), /(pnlTop|edtName|btnAdd):/);
});

test('a handler of an inherited form gets "inherited;" and lands after the non-ASCII text', async () => {
  refused(await call('designer_delete_component', { file: options, componentName: 'btnOK' }),
    /"btnOK" \(TButton\) is introduced in an ancestor form or an embedded frame - delete it there/);
  const bound = ok(await call('designer_set_event', { file: options, componentName: 'chkLarge', eventName: 'OnClick' }));
  assert.equal(bound.created, true);
  assert.match(bound.note, /\(placeholder comment added below "inherited;"\)/);
  const text = await unit(options);
  assert.ok(text.includes('{ Einstellungen – Größe, Schriftart und Übersicht }'), text);
  assert.ok(text.endsWith('// Überschrift: die Ereignisse folgen\r\n\r\n'
    + 'procedure TdlgOptions.chkLargeClick(Sender: TObject);\r\nbegin\r\n  inherited;\r\n  // TODO: implement\r\nend;\r\n'
    + '\r\nend.\r\n'), text);
  assert.ok(text.includes('    chkLarge: TCheckBox;\r\n    procedure chkLargeClick(Sender: TObject);\r\n  private\r\n'), text);

  // A handler with parameters: the signature comes from the event's type.
  const key = ok(await call('designer_set_event', { file: options, componentName: 'chkLarge', eventName: 'OnKeyPress',
    handlerName: 'LargeKey' }));
  assert.equal(key.handler, 'LargeKey');
  assert.ok((await unit(options)).includes('procedure TdlgOptions.LargeKey(Sender: TObject; var Key: Char);\r\n'));
});

test('names the form class cannot take and values the form cannot hold are refused, and the form opens again', async () => {
  // The "adding and deleting" test took the panel; the list box, the check box and their handlers remain.
  const unitBefore = await unit(mainForm), dfmBefore = await dfm(mainForm);
  const setEvent = (args) => call('designer_set_event', { file: 'MainForm', componentName: 'lstNames', ...args });
  refused(await setEvent({ eventName: 'OnDblClick', handlerName: 'my handler' }), /'my handler' is not a valid identifier/);
  refused(await setEvent({ eventName: 'OnDblClick', handlerName: 'begin' }), /'begin' is a reserved word/);
  refused(await setEvent({ eventName: 'OnDblClick', handlerName: 'chkSorted' }),
    /A field named chkSorted already exists in TfrmMain - a handler needs a name of its own/);
  refused(await setEvent({ eventName: 'OnDblClick', handlerName: 'UpdateStatus' }),
    /The method UpdateStatus\(\) does not fit TNotifyEvent \(Sender: TObject\)/);
  refused(await setEvent({ eventName: 'OnKeyPress', handlerName: 'chkSortedClick' }),
    /The method chkSortedClick\(Sender: TObject\) does not fit TKeyPressEvent \(Sender: TObject; var Key: Char\)/);
  // A method whose parameters fit is bound as it is.
  assert.deepEqual(ok(await setEvent({ eventName: 'OnExit', handlerName: 'edtNameChange' })),
    { success: true, component: 'lstNames', event: 'OnExit', handler: 'edtNameChange', created: false });
  assert.equal(await unit(mainForm), unitBefore);
  assert.match(await dfm(mainForm), /object lstNames: TListBox\r\n(.*\r\n)*? {4}OnExit = edtNameChange\r\n/);
  ok(await call('designer_clear_event', { file: 'MainForm', componentName: 'lstNames', eventName: 'OnExit' }));
  assert.equal(await dfm(mainForm), dfmBefore);

  const rename = (value) => call('designer_set_property', { file: 'MainForm', componentName: 'chkSorted',
    propertyName: 'Name', value });
  refused(await rename('FormCreate'), /A method named FormCreate already exists in TfrmMain/);
  refused(await rename('begin'), /'begin' is a reserved word and cannot name a component/);
  refused(await rename('lstNames'), /lstNames/);
  // Without a name the form file would hold a nameless object while the unit keeps its field.
  refused(await rename(''), /^Error: A component in the designer needs a name - Name cannot be empty/);
  refused(await rename('  '), /'  ' is not a valid component name/);
  const named = await call('designer_add_component', { file: 'MainForm', typeName: 'TButton', name: 'btnClearClick' });
  const button = ok(named);
  assert.notEqual(button.name, 'btnClearClick');
  assert.match(textOf(named),
    /Requested name \\"btnClearClick\\" rejected \(A method named btnClearClick already exists in TfrmMain\); kept auto-generated name/);
  ok(await call('designer_delete_component', { file: 'MainForm', componentName: button.name }));

  for (const typeName of ['TForm', 'TDataModule'])
    refused(await call('designer_add_component', { file: 'MainForm', typeName }),
      new RegExp(`"${typeName}" is a (form|data module) - a module of its own, which cannot be placed on a form, frame or data module`));
  refused(await call('designer_add_component', { file: 'MainForm', typeName: 'TButton', x: 2147483647 }),
    /Invalid value for "x": 2147483647 - must be between -1000000 and 1000000\./);
  refused(await call('designer_add_component', { file: 'MainForm', typeName: 'TButton', width: 2147483647 }),
    /Invalid value for "width": 2147483647 - must be between 0 and 1000000\./);
  for (const propertyName of ['Left', 'Width'])
    refused(await call('designer_set_property', { file: 'MainForm', componentName: 'chkSorted', propertyName,
      value: '2147483647' }), new RegExp(`${propertyName} = 2147483647 is out of range: positions and sizes lie within -1000000\\.\\.1000000`));
  assert.equal(await unit(mainForm), unitBefore);
  assert.equal(await dfm(mainForm), dfmBefore);

  // A form text with such a value: the form opens, the file keeps the value, and the IDE says it was not taken.
  const huge = dfmBefore.replace(/(object chkSorted: TCheckBox\r\n {4})Left = 12/, '$1Left = 2147483647');
  assert.notEqual(huge, dfmBefore);
  ok(await call('designer_set_dfm_text', { file: mainForm, dfmText: huge }));
  await ide.waitForLine(/chkSorted\.Left = 2147483647 is not taken \(.*out of range.*\); the form file keeps it/, 'refused Left');
  assert.equal(await dfm(mainForm), huge);
  const props = ok(await call('designer_get_component_properties', { file: mainForm, componentName: 'chkSorted' }));
  assert.ok(Math.abs(props.properties.Left) <= 1000000, JSON.stringify(props.properties.Left));
  ok(await call('designer_restore_dfm', { file: mainForm }));
  assert.equal(await dfm(mainForm), dfmBefore);

  // What the calls left behind opens again: saved, closed and reopened.
  assert.equal(textOf(await call('editor_save_current_file', { file: mainForm })), `Saved: ${mainForm}`);
  assert.equal(fs.readFileSync(mainForm.replace(/\.pas$/, '.dfm'), 'utf8'), dfmBefore);
  assert.equal(textOf(await call('editor_close_file', { fileName: mainForm, forceSave: false })), `Closed: ${mainForm}`);
  assert.equal(textOf(await call('editor_open_file', { fileName: mainForm })), `Opened: ${mainForm}`);
  assert.equal(await dfm(mainForm), dfmBefore);
  assert.equal(await unit(mainForm), unitBefore);
});
