// The form designer tools end to end on the example's main form, through the official SDK client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, textOf } from './harness.mjs';

let ide;
let client;
let form;

before(async () => {
  ide = await startIde();
  client = await ide.client();
  form = ide.file('App', 'MainForm.pas');
  const r = await call('editor_open_file', { fileName: form });
  assert.equal(textOf(r), `Opened: ${form}`);
});
after(async () => ide && (await ide.stop()));

const call = async (name, args = {}) => client.callTool({ name, arguments: args });
const json = (r) => JSON.parse(textOf(r));
const ok = (r) => {
  assert.notEqual(r.isError, true, textOf(r));
  return textOf(r);
};
const refused = (r, text) => {
  assert.equal(r.isError, true, textOf(r));
  if (text instanceof RegExp) assert.match(textOf(r), text);
  else assert.equal(textOf(r), text);
};

test('the designer tools are listed with their annotations', async () => {
  const { tools } = await client.listTools();
  const byName = new Map(tools.map((t) => [t.name, t]));
  for (const name of ['designer_get_current_form', 'designer_get_components', 'designer_get_component_properties',
    'designer_set_property', 'designer_add_collection_item', 'designer_delete_collection_item',
    'designer_select_component', 'designer_toggle_view', 'designer_get_dfm_text', 'designer_set_dfm_text',
    'designer_restore_dfm']) assert.ok(byName.has(name), name);
  assert.equal(byName.get('designer_get_components').annotations.readOnlyHint, true);
  assert.equal(byName.get('designer_delete_collection_item').annotations.destructiveHint, true);
  assert.deepEqual(byName.get('designer_set_property').inputSchema.required.sort(), ['file', 'propertyName', 'value']);
  const restore = byName.get('designer_restore_dfm').description;
  assert.ok(restore.startsWith('Restores the DFM of the form given by the "file" parameter from the last snapshot '
    + 'created by designer_set_dfm_text. Works as an undo/rollback. Multiple snapshots are stacked (LIFO).'), restore);
  assert.match(restore, /only ever undoes a designer_set_dfm_text call/);
  assert.match(restore, /designer_add_component, designer_set_property, designer_set_event or designer_delete_component leave no snapshot/);
  assert.match(restore, /writes the whole DFM back and therefore carries the same risk as writing it/);
  assert.ok(restore.endsWith('Destructive operation.'), restore);
});

test('the current form and its component tree', async () => {
  assert.deepEqual(json(await call('designer_get_current_form')),
    { formName: 'frmMain', formType: 'TfrmMain', fileName: form, componentCount: 13 });

  const tree = json(await call('designer_get_components', { file: 'MainForm' }));
  assert.equal(tree.unattached, undefined);
  const [root] = tree.components;
  assert.equal(root.name, 'frmMain');
  assert.equal(root.type, 'TfrmMain');
  assert.equal(root.depth, 0);
  assert.deepEqual(root.children.map((c) => c.name), ['pnlTop', 'lstNames', 'chkSorted', 'stbMain', 'mnuMain']);
  const panel = root.children[0];
  assert.deepEqual(panel.children.map((c) => [c.name, c.type, c.depth]),
    [['lblName', 'TLabel', 2], ['edtName', 'TEdit', 2], ['btnAdd', 'TButton', 2], ['btnClear', 'TButton', 2]]);
  assert.equal(panel.visual, undefined);
  const menu = root.children[4];
  assert.equal(menu.visual, false);
  assert.deepEqual(menu.children.map((c) => [c.name, c.visual, c.childCount]),
    [['mnuFile', false, 1], ['mnuHelp', false, 1]]);
  assert.equal(menu.children[1].children[0].name, 'mnuHelpAbout');
  assert.equal(menu.children[1].children[0].depth, 3);

  refused(await call('designer_get_components', { file: 'NoSuchUnit.pas' }),
    JSON.stringify({ error: 'Error: file is not open in the IDE: NoSuchUnit.pas - open it first (editor_open_file)' }));
  refused(await call('designer_get_components', { file: 'ZantDemo.dpr' }), /file has no form\/designer|not open/);
});

test("a component's properties", async () => {
  const props = json(await call('designer_get_component_properties', { file: form, componentName: 'BTNADD' }));
  assert.equal(props.name, 'btnAdd');
  assert.equal(props.type, 'TButton');
  const p = props.properties;
  assert.equal(p.Caption, '&Add');
  assert.equal(p.Default, true);
  assert.equal(p.Left, 312);
  assert.equal(p.Anchors, '[akLeft,akTop]');
  assert.equal(p.Align, 'alNone');
  assert.equal(p.Font, '(TFont)');
  assert.equal(p.PopupMenu, null);
  assert.equal(p.OnClick, '(TNotifyEvent)');
  assert.equal(p.StyleElements, '[seFont,seClient,seBorder]');
  assert.equal(props.designerOverrides, undefined);

  assert.equal(json(await call('designer_get_component_properties', { file: form })).name, 'frmMain');
  refused(await call('designer_get_component_properties', { file: form, componentName: 'nope' }),
    JSON.stringify({ error: 'Error: Component not found: nope' }));
});

test('set properties: sets, colours, references, and the refusals', async () => {
  assert.equal(ok(await call('designer_set_property',
    { file: form, componentName: 'lblName', propertyName: 'Font.Style', value: 'fsBold,fsItalic' })),
  'OK: lblName.Font.Style = [fsBold,fsItalic]');
  assert.equal(ok(await call('designer_set_property', { file: form, propertyName: 'Color', value: 'clred' })),
    'OK: frmMain.Color = clRed');
  assert.equal(ok(await call('designer_set_property',
    { file: form, componentName: 'chkSorted', propertyName: 'Anchors', value: '[akLeft, akTop]' })),
  'OK: chkSorted.Anchors = [akLeft,akTop]');
  assert.equal(ok(await call('designer_set_property',
    { file: form, componentName: 'lblName', propertyName: 'FocusControl', value: 'btnAdd' })),
  'OK: lblName.FocusControl = btnAdd');

  const dfm = ok(await call('designer_get_dfm_text', { file: form }));
  assert.match(dfm, /\r\n      FocusControl = btnAdd\r\n      Font\.Style = \[fsBold, fsItalic\]\r\n      ParentFont = False\r\n/);
  assert.match(dfm, /\r\n  Color = clRed\r\n/);

  const cases = [
    [{ componentName: 'lblName', propertyName: 'FocusControl', value: 'mnuMain' },
      'Error: mnuMain is a TMainMenu, but FocusControl expects a TWinControl - candidates: btnAdd, btnClear, ' +
      'chkSorted, edtName, lstNames, pnlTop, stbMain'],
    [{ componentName: 'lstNames', propertyName: 'PopupMenu', value: 'pmNone' },
      'Error: no component named "pmNone" - PopupMenu expects a TPopupMenu - there is no TPopupMenu on this form or ' +
      'in a linked module'],
    [{ componentName: 'btnAdd', propertyName: 'Visible', value: 'yes' },
      'Error: Invalid Boolean value: yes - use True or False'],
    [{ componentName: 'btnAdd', propertyName: 'Align', value: 'alNowhere' }, 'Error: Invalid enum value: alNowhere'],
    [{ componentName: 'btnAdd', propertyName: 'Left', value: 'far' },
      'Error: not a valid integer or known identifier for Integer: far'],
    [{ componentName: 'btnAdd', propertyName: 'Font', value: 'x' },
      'Error: Font is an object property; set a leaf via a dotted path (e.g. Font.Color, Font.Style)'],
    [{ componentName: 'btnAdd', propertyName: 'OnClick', value: 'x' }, 'Error: Unsupported property type: TNotifyEvent'],
    [{ componentName: 'btnAdd', propertyName: 'Nope', value: 'x' }, 'Error: Property not found: Nope'],
    [{ componentName: 'btnAdd', propertyName: 'Caption.Text', value: 'x' },
      'Error: Caption is not an object property (cannot navigate into it)'],
    [{ componentName: 'btnAdd', propertyName: 'Font[0].Name', value: 'x' },
      'Error: Font is a TFont, not a TCollection - cannot index into it'],
    [{ componentName: 'stbMain', propertyName: 'Panels[-1].Text', value: 'x' },
      'Error: malformed path segment "Panels[-1]" - expected "Name" or "Name[Index]"'],
    [{ componentName: 'stbMain', propertyName: 'Panels[0].Text', value: 'x' },
      'Error: Panels[0] is out of range - the collection holds 0 item(s)'],
    [{ componentName: 'nope', propertyName: 'Caption', value: 'x' }, 'Error: Component not found: nope'],
    [{ componentName: 'btnAdd', propertyName: '', value: 'x' }, 'Error: propertyName is required'],
  ];
  for (const [args, text] of cases) refused(await call('designer_set_property', { file: form, ...args }), text);
});

test('collection items: added, set by index, deleted, with range checks', async () => {
  const panels = { file: form, componentName: 'stbMain', collection: 'Panels' };
  assert.deepEqual(json(await call('designer_add_collection_item', panels)), {
    success: true, component: 'stbMain', collection: 'Panels', itemClass: 'TStatusPanel', index: 0, count: 1,
    hint: 'Set its properties with designer_set_property, propertyName="Panels[0].<Property>"' });
  assert.equal(ok(await call('designer_set_property',
    { file: form, componentName: 'stbMain', propertyName: 'Panels[0].Text', value: 'Ready' })),
  'OK: stbMain.Panels[0].Text = Ready');
  refused(await call('designer_add_collection_item', { ...panels, index: 5 }), JSON.stringify({
    error: 'Error: index 5 is out of range - the collection holds 1 item(s), so 0..1 are valid insert positions' }));
  const front = json(await call('designer_add_collection_item', { ...panels, index: 0 }));
  assert.deepEqual([front.index, front.count], [0, 2]);
  const props = json(await call('designer_get_component_properties', { file: form, componentName: 'stbMain' }));
  assert.equal(props.properties.Panels, '(TStatusPanels)');
  assert.match(ok(await call('designer_get_dfm_text', { file: form })),
    /    Panels = <\r\n      item\r\n      end\r\n      item\r\n        Text = 'Ready'\r\n      end>\r\n/);

  refused(await call('designer_delete_collection_item', { ...panels, index: 9 }), JSON.stringify({
    error: 'Error: index 9 is out of range - the collection holds 2 item(s), so 0..1 can be removed' }));
  assert.deepEqual(json(await call('designer_delete_collection_item', { ...panels, index: 0 })), {
    success: true, component: 'stbMain', collection: 'Panels', removedIndex: 0, removedClass: 'TStatusPanel', count: 1,
    note: 'Items after index 0 moved up by one - Panels[0] is now a different item.' });
  const last = json(await call('designer_delete_collection_item', { ...panels, index: 0 }));
  assert.equal(last.count, 0);
  assert.equal(last.note, undefined);
  refused(await call('designer_delete_collection_item', { ...panels, index: 0 }),
    JSON.stringify({ error: 'Error: Panels is empty - there is no item 0 to remove' }));
  refused(await call('designer_add_collection_item', { ...panels, collection: 'Font' }),
    JSON.stringify({ error: 'Error: Font is a TFont, not a TCollection' }));
  refused(await call('designer_add_collection_item', { ...panels, collection: ' ' }),
    JSON.stringify({ error: 'Error: collection is required' }));
});

test('select a component and toggle the view', async () => {
  assert.equal(ok(await call('designer_select_component', { file: form, componentName: 'EDTNAME' })),
    'Selected: edtName');
  assert.equal(ok(await call('designer_select_component', { file: form })), 'Selected: frmMain');
  refused(await call('designer_select_component', { file: form, componentName: 'nope' }),
    'Error: Component not found: nope');
  assert.equal(ok(await call('designer_toggle_view', { file: form, view: 'CODE' })),
    'Switched to code view: MainForm.pas');
  assert.equal(ok(await call('designer_toggle_view', { file: form, view: 'form' })),
    'Switched to form view: MainForm.dfm');
  refused(await call('designer_toggle_view', { file: form, view: 'design' }), 'Error: view must be "form" or "code"');
  refused(await call('designer_toggle_view', { file: 'Missing.pas', view: 'form' }),
    'Error: file is not open in the IDE: Missing.pas - open it first (editor_open_file)');
});

test('the DFM text read, changed and restored, and the file on disk after saving', async () => {
  const before = ok(await call('designer_get_dfm_text', { file: form }));
  assert.match(before, /^object frmMain: TfrmMain\r\n/);

  const changed = before.replace("Caption = 'Zant Demo'", "Caption = 'Zant Demo \u2713 Gr\u00fc\u00dfe'")
    .replace(/\r\n/g, '\n');
  const written = json(await call('designer_set_dfm_text', { file: form, dfmText: changed }));
  assert.deepEqual(written, { written: true, module: form, snapshotCount: 1,
    warning: 'DFM replaced. Use designer_restore_dfm to undo.' });
  const after = ok(await call('designer_get_dfm_text', { file: form }));
  assert.match(after, /\r\n  Caption = 'Zant Demo '#10003' Gr'#252#223'e'\r\n/);
  const props = json(await call('designer_get_component_properties', { file: form }));
  assert.equal(props.properties.Caption, 'Zant Demo \u2713 Gr\u00fc\u00dfe');

  refused(await call('designer_set_dfm_text', { file: form, dfmText: "object frmMain: TfrmMain\n  Caption = 'x\nend\n" }),
    'Error: Invalid DFM: Line 2, column 13: Unterminated string. Nothing was changed.');
  refused(await call('designer_set_dfm_text', { file: form, dfmText: 'inline fra: TFrame\nend' }),
    "Error: Invalid DFM: must start with 'object' or 'inherited'");
  refused(await call('designer_set_dfm_text', { file: form, dfmText: '' }), 'Error: dfmText is required');

  assert.deepEqual(json(await call('designer_restore_dfm', { file: form })),
    { restored: true, module: form, remainingSnapshots: 0 });
  assert.equal(ok(await call('designer_get_dfm_text', { file: form })), before);
  refused(await call('designer_restore_dfm', { file: form }), 'Error: No snapshot available for MainForm.pas');

  assert.equal(ok(await call('editor_save_current_file', { file: form })), `Saved: ${form}`);
  assert.equal(fs.readFileSync(ide.file('App', 'MainForm.dfm'), 'latin1'), before);
});

test("a list view's columns: Columns[0].Caption set and read back", async () => {
  const before = ok(await call('designer_get_dfm_text', { file: form }));
  const withList = before.replace('  object chkSorted: TCheckBox\r\n',
    "  object lvFiles: TListView\r\n    Left = 8\r\n    Top = 60\r\n    Columns = <\r\n      item\r\n" +
    "        Caption = 'Name'\r\n      end>\r\n    ViewStyle = vsReport\r\n  end\r\n  object chkSorted: TCheckBox\r\n");
  assert.equal(json(await call('designer_set_dfm_text', { file: form, dfmText: withList })).snapshotCount, 1);
  assert.equal(ok(await call('designer_set_property',
    { file: form, componentName: 'lvFiles', propertyName: 'Columns[0].Caption', value: 'File name' })),
  'OK: lvFiles.Columns[0].Caption = File name');
  const added = json(await call('designer_add_collection_item', { file: form, componentName: 'lvFiles', collection: 'Columns' }));
  assert.deepEqual([added.itemClass, added.index, added.count], ['TListColumn', 1, 2]);
  refused(await call('designer_set_property',
    { file: form, componentName: 'lvFiles', propertyName: 'Columns[2].Caption', value: 'x' }),
  'Error: Columns[2] is out of range - the collection holds 2 item(s)');
  refused(await call('designer_add_collection_item', { file: form, componentName: 'lvFiles', collection: 'Items' }),
    /TListItems, not a TCollection/);
  assert.match(ok(await call('designer_get_dfm_text', { file: form })),
    /    Columns = <\r\n      item\r\n        Caption = 'File name'\r\n      end\r\n      item\r\n      end>\r\n/);
  assert.equal(json(await call('designer_restore_dfm', { file: form })).remainingSnapshots, 0);
  assert.equal(ok(await call('designer_get_dfm_text', { file: form })), before);
});

test('an inline frame: its components come from its own form file and carry the frame as owner', async () => {
  fs.writeFileSync(ide.file('App', 'AddressFrame.dfm'),
    "object fraAddress: TfraAddress\r\n  Width = 200\r\n  Height = 60\r\n  object edtStreet: TEdit\r\n" +
    "    Left = 4\r\n    Top = 4\r\n  end\r\n  object tmrCheck: TTimer\r\n    Left = 100\r\n    Top = 8\r\n  end\r\nend\r\n");
  const before = ok(await call('designer_get_dfm_text', { file: form }));
  const withFrame = before.replace('  object chkSorted: TCheckBox\r\n',
    "  inline fraAddress1: TfraAddress\r\n    Left = 8\r\n    Top = 60\r\n    inherited edtStreet: TEdit\r\n" +
    "      Text = 'Main Street'\r\n    end\r\n  end\r\n  object chkSorted: TCheckBox\r\n");
  await call('designer_set_dfm_text', { file: form, dfmText: withFrame });
  const [root] = json(await call('designer_get_components', { file: form })).components;
  const frame = root.children.find((c) => c.name === 'fraAddress1');
  assert.equal(frame.type, 'TfraAddress');
  assert.equal(frame.owner, undefined);
  assert.deepEqual(frame.children.map((c) => [c.name, c.type, c.owner, c.visual]),
    [['edtStreet', 'TEdit', 'fraAddress1', undefined], ['tmrCheck', 'TTimer', 'fraAddress1', false]]);
  assert.equal(ok(await call('designer_get_dfm_text', { file: form })), withFrame);
  await call('designer_restore_dfm', { file: form });
  assert.equal(ok(await call('designer_get_dfm_text', { file: form })), before);
});

test('values a form file cannot hold are refused, and the extreme ones it can hold come back as they were', async () => {
  const before = ok(await call('designer_get_dfm_text', { file: form }));
  const withLine = (line) => before.replace('  TextHeight = 15\r\n', `  TextHeight = 15\r\n${line}`);
  refused(await call('designer_set_dfm_text', { file: form, dfmText: withLine('  Extra = 7e+5739\r\n') }),
    'Error: Invalid DFM: Line 17, column 11: Number out of range. Nothing was changed.');
  refused(await call('designer_set_dfm_text', { file: form, dfmText: withLine('  Extra = (\r\n    Null\r\n    1)\r\n') }),
    'Error: Invalid DFM: Line 18, column 5: Null cannot stand inside a list. Nothing was changed.');
  refused(await call('designer_set_dfm_text', { file: form, dfmText: withLine('  Extra = -$8000000000000001\r\n') }),
    'Error: Invalid DFM: Line 17, column 11: Number out of range. Nothing was changed.');

  // Values no property takes stay in the form: the smallest 64-bit number and an extended beyond double's range.
  const extreme = withLine('  Extra = -$8000000000000000\r\n  Huge = 1e+400\r\n');
  assert.equal(json(await call('designer_set_dfm_text', { file: form, dfmText: extreme })).snapshotCount, 1);
  assert.equal(ok(await call('designer_get_dfm_text', { file: form })),
    withLine('  Extra = -9223372036854775808\r\n  Huge = 1E+400\r\n'));
  assert.equal(json(await call('designer_restore_dfm', { file: form })).remainingSnapshots, 0);
  assert.equal(ok(await call('designer_get_dfm_text', { file: form })), before);
});

// The example's form text as a binary form file behind a resource header, as older projects keep it: each value
// in the smallest kind that holds it and strings in the short kind.
function binaryForm(text) {
  const out = [];
  const short = (s) => out.push(s.length, ...Buffer.from(s, 'latin1'));
  const value = (v) => {
    if (/^-?\d+$/.test(v)) {
      const n = Number(v);
      const [kind, size] = n >= -128 && n <= 127 ? [2, 1] : n >= -32768 && n <= 32767 ? [3, 2] : [4, 4];
      const b = Buffer.alloc(size);
      b.writeIntLE(n, 0, size);
      out.push(kind, ...b);
    } else if (v.startsWith("'")) {
      out.push(6);
      short(v.slice(1, -1).replace(/''/g, "'"));
    } else if (v === 'True' || v === 'False') {
      out.push(v === 'True' ? 9 : 8);
    } else if (v.startsWith('[')) {
      out.push(11);
      for (const e of v.slice(1, -1).split(',').map((e) => e.trim()).filter(Boolean)) short(e);
      out.push(0);
    } else if (v === '<>') {
      out.push(14, 0);
    } else {
      out.push(7);
      short(v);
    }
  };
  // Objects, each ending its properties with a 0 before its first child and itself with a 0 after its last.
  const open = [];
  out.push(...Buffer.from('TPF0'));
  for (const line of text.split('\r\n').map((l) => l.trim()).filter(Boolean)) {
    let m;
    const endProps = () => {
      if (open.length && !open.at(-1)) {
        out.push(0);
        open[open.length - 1] = true;
      }
    };
    if ((m = /^object (\w+): (\w+)$/.exec(line))) {
      endProps();
      short(m[2]);
      short(m[1]);
      open.push(false);
    } else if (line === 'end') {
      endProps();
      out.push(0);
      open.pop();
    } else if ((m = /^([\w.]+) = (.*)$/.exec(line))) {
      short(m[1]);
      value(m[2]);
    } else throw new Error(`no binary form for: ${line}`);
  }
  return Buffer.from(out);
}

test('a binary form file behind a resource header opens, reads as text and is saved with its header', async () => {
  const text = fs.readFileSync(path.join(process.env.ZANT_EXAMPLES, 'App', 'MainForm.dfm'), 'latin1');
  const own = await startIde({
    prepare: ({ root }) => {
      const body = binaryForm(text);
      const header = Buffer.concat([Buffer.from([0xFF, 0x0A, 0x00]), Buffer.from('TFRMMAIN\0'),
        Buffer.from([0x30, 0x10]), Buffer.alloc(4)]);
      header.writeUInt32LE(body.length, header.length - 4);
      fs.writeFileSync(path.join(root, 'examples', 'App', 'MainForm.dfm'), Buffer.concat([header, body]));
    },
  });
  try {
    const c = await own.client();
    const run = async (name, args = {}) => c.callTool({ name, arguments: args });
    const file = own.file('App', 'MainForm.pas'), dfmFile = own.file('App', 'MainForm.dfm');
    const original = fs.readFileSync(dfmFile);
    assert.equal(textOf(await run('editor_open_file', { fileName: file })), `Opened: ${file}`);
    const [root] = JSON.parse(textOf(await run('designer_get_components', { file }))).components;
    assert.deepEqual([root.name, root.type, root.children.length], ['frmMain', 'TfrmMain', 5]);
    assert.equal(textOf(await run('designer_get_dfm_text', { file })), text);

    // Changed and changed back: the file is the same bytes, header included.
    const caption = async (value) => assert.equal(textOf(await run('designer_set_property', { file, componentName: '',
      propertyName: 'Caption', value })), `OK: frmMain.Caption = ${value}`);
    await caption('Other');
    await caption('Zant Demo');
    assert.equal(textOf(await run('editor_save_current_file', { file })), `Saved: ${file}`);
    assert.deepEqual(fs.readFileSync(dfmFile), original);

    // A real change: the same header, its size following the longer form.
    await caption('Zant Demo, binary');
    assert.equal(textOf(await run('editor_save_current_file', { file })), `Saved: ${file}`);
    const saved = fs.readFileSync(dfmFile);
    const headerSize = 3 + 'TFRMMAIN'.length + 1 + 2 + 4;
    assert.deepEqual(saved.subarray(0, headerSize - 4), original.subarray(0, headerSize - 4));
    assert.equal(saved.readUInt32LE(headerSize - 4), saved.length - headerSize);
    assert.equal(saved.length - original.length, ', binary'.length);
    assert.equal(saved.subarray(headerSize, headerSize + 4).toString(), 'TPF0');
    assert.equal(textOf(await run('designer_get_dfm_text', { file })),
      text.replace("Caption = 'Zant Demo'", "Caption = 'Zant Demo, binary'"));
  } finally {
    await own.stop();
  }
});
