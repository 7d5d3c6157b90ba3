// The project tools end to end on the example group (the ZantDemo application and the ZantDemoDesign package),
// through the official SDK client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startIde, textOf } from './harness.mjs';

let ide;
let client;
// The IDE's installation folder as the IDE process sees it; its per-user settings folder follows from it.
const bds = path.join(os.tmpdir(), 'zant-e2e-bds', '37.0');

before(async () => {
  process.env.BDS = bds;
  ide = await startIde({
    // Before the IDE reads anything: the global library path covers the application's "Lib" folder, and the
    // project source gets a comment and a blank line inside its clause, which the IDE's own rewrite drops.
    prepare: ({ root, appData }) => {
      const app = path.join(root, 'examples', 'App');
      const settings = path.join(appData, 'Embarcadero', 'BDS', '37.0');
      fs.mkdirSync(settings, { recursive: true });
      fs.mkdirSync(path.join(app, 'Lib'), { recursive: true });
      fs.writeFileSync(path.join(settings, 'EnvOptions.proj'),
        '<Project>\r\n  <PropertyGroup Condition="\'$(Platform)\'==\'Win32\'">\r\n' +
        `    <DelphiLibraryPath>$(BDS)\\lib\\$(Platform)\\release;${path.join(app, 'Lib')}/</DelphiLibraryPath>\r\n` +
        '  </PropertyGroup>\r\n</Project>\r\n');
      const dpr = path.join(app, 'ZantDemo.dpr');
      fs.writeFileSync(dpr, fs.readFileSync(dpr, 'utf8').replace("  MainForm in 'MainForm.pas' {frmMain},",
        "  // the main window\r\n  MainForm in 'MainForm.pas' {frmMain},\r\n"));
    },
  });
  client = await ide.client();
});
after(async () => {
  delete process.env.BDS;
  if (ide) await ide.stop();
});

const call = (name, args = {}) => client.callTool({ name, arguments: args });
const json = async (name, args) => {
  const r = await call(name, args);
  return { r, j: JSON.parse(textOf(r)) };
};
const ok = (r) => assert.equal(r.isError ?? false, false, textOf(r));
const app = 'ZantDemo.dproj';

test('the project tools are listed', async () => {
  const { tools } = await client.listTools();
  const names = new Set(tools.map((t) => t.name));
  for (const n of ['project_get_info', 'project_get_units', 'project_get_options', 'project_get_compiler_messages',
    'project_compile', 'project_clean', 'project_get_build_log', 'project_get_config', 'project_set_config',
    'project_set_platforms', 'project_add_config', 'project_remove_config', 'project_set_options',
    'project_get_files', 'project_open', 'project_set_active', 'project_remove_from_group', 'project_add_file',
    'project_remove_file', 'project_rename_file']) assert.ok(names.has(n), n);
  const compile = tools.find((t) => t.name === 'project_compile');
  assert.deepEqual(compile.inputSchema.required, ['project']);
  assert.match(compile.description, /capped at 100 entries.*within 240 s/s);
});

test('information, units, files and options of the named project', async () => {
  let { r, j } = await json('project_get_info', { project: app });
  ok(r);
  assert.deepEqual(j, { name: app, fileName: ide.file('App', app), guid: '{5B2E8C41-7D3A-4F6E-9A1B-2C3D4E5F6A7B}',
    moduleCount: 3, platform: 'Win32', configuration: 'Debug' });
  ({ j } = await json('project_get_units', { project: 'ZantDemo' }));
  assert.deepEqual(j.units.map((u) => [u.name, u.formName]), [['ZantDemo', ''], ['MainForm', 'frmMain'], ['AboutDialog', 'dlgAbout']]);
  ({ j } = await json('project_get_files', { project: app }));
  assert.equal(j.count, j.files.length);
  assert.ok(j.files.includes(ide.file('App', 'MainForm.dfm')), JSON.stringify(j.files));
  ({ r, j } = await json('project_get_options', { project: app, config: 'Release', platform: 'win64' }));
  ok(r);
  assert.deepEqual(j.buildChain, ['Base', 'Base/Win64', 'Release', 'Release/Win64']);
  assert.equal(j.platform, 'Win64');
  assert.equal(j.defines, 'RELEASE');
  assert.equal(j.usePackages, 'rtl;vcl');
  assert.equal(j.version, '0.0.0.0');
  assert.equal(j.details.version.inconsistency, 'FileVersion=1.0.0.0 in VerInfo_Keys does not match the numeric ' +
    'fields (0.0.0.0). ProductVersion=1.0.0.0 in VerInfo_Keys does not match the numeric fields (0.0.0.0).');
  assert.equal(j.targetExtension, '.exe');
  ({ r, j } = await json('project_get_info', { project: '' }));
  assert.equal(r.isError, true);
});

test('configurations and platforms switch, are added and removed through the IDE', async () => {
  let { r, j } = await json('project_get_config', { project: app });
  assert.deepEqual(j.configurations.map((c) => [c.name, c.parent, c.childCount]),
    [['Base', null, 2], ['Debug', 'Base', 0], ['Release', 'Base', 0]]);
  ({ j } = await json('project_set_config', { project: app, config: 'release', platform: 'WIN64' }));
  assert.equal(j.changed, true);
  assert.equal(j.activeConfiguration, 'Release');
  assert.equal(j.activePlatform, 'Win64');
  ({ j } = await json('project_set_config', { project: app, config: 'Debug', platform: 'Win32' }));
  ({ r, j } = await json('project_set_platforms', { project: app, enable: 'Linux64' }));
  assert.equal(r.isError, true);
  assert.equal(j.error, 'Error: project ZantDemo.dproj cannot target platform "Linux64". Possible: Win32, Win64 - ' +
    'nothing was changed.');
  ({ j } = await json('project_set_platforms', { project: app, disable: 'Win64' }));
  assert.deepEqual([j.changed, j.platforms, j.disabled], [true, ['Win32'], ['Win64']]);
  ({ r, j } = await json('project_set_config', { project: app, platform: 'Win64' }));
  assert.match(j.error, /^Error: platform "Win64" is disabled in project ZantDemo\.dproj and cannot be made active/);
  ({ j } = await json('project_set_platforms', { project: app, enable: 'win64' }));
  assert.deepEqual(j.enabled, ['Win64']);

  ({ r, j } = await json('project_add_config', { project: app, name: 'ReleaseSetup', parent: 'Release' }));
  ok(r);
  assert.deepEqual(j.added, { name: 'ReleaseSetup', key: j.added.key, parent: 'Release', platforms: ['Win32', 'Win64'] });
  ({ r, j } = await json('project_remove_config', { project: app, name: 'Release' }));
  assert.equal(j.error, 'Error: other configurations inherit from "Release" (ReleaseSetup) - remove them first. ' +
    'Nothing was removed.');
  const disk = fs.readFileSync(ide.file('App', app), 'utf8');
  assert.match(disk, /<BuildConfiguration Include="ReleaseSetup">/);
});

test('options of every kind, global library path duplicates skipped, version stamping reaching the children', async () => {
  let { r, j } = await json('project_set_options', { project: app, option: 'searchPath', value: 'Lib;..\\App\\Lib\\;Local' });
  ok(r);
  assert.equal(j.changed, true);
  const global = `${ide.file('App', 'Lib')}/`;
  assert.deepEqual(j.skipped.map((s) => [s.path, s.coveredByGlobalLibraryPath]), [['Lib', global], ['..\\App\\Lib\\', global]]);
  assert.equal(j.target.value, 'Local');
  ({ j } = await json('project_set_options', { project: app, option: 'searchPath', value: 'LOCAL' }));
  assert.equal(j.changed, false);
  ({ j } = await json('project_set_options', { project: app, option: 'usePackages', platform: 'Win32', value: 'fmx' }));
  assert.equal(j.target.value, 'rtl;vcl;fmx');
  ({ j } = await json('project_set_options', { project: app, option: 'resourceCompiler', value: 'RC' }));
  assert.equal(j.target.value, 'rc');
  ({ j } = await json('project_set_options', { project: app, option: 'verInfoKeys', value: 'CompanyName=Zant' }));
  assert.equal(j.target.entries.CompanyName, 'Zant');
  assert.equal(j.target.entries.ProductName, 'Zant Demo');
  ({ j } = await json('project_set_options', { project: app, option: 'includeVerInfo', value: 'True' }));
  assert.equal(j.target.value, 'true');
  ({ r, j } = await json('project_set_options', { project: app, option: 'buildVersion', value: '70000' }));
  assert.equal(j.error, 'Error: option "buildVersion" takes a number up to 65535 (a version resource holds no more), ' +
    'got "70000".');
  ({ r, j } = await json('project_set_options', { project: app, option: 'outputDir', mode: 'append', value: 'x' }));
  assert.equal(j.error, 'Error: mode "append" does not apply to option "outputDir" (scalar). Available for it: ' +
    'replace, inherit.');

  // ReleaseSetup/Win32 gets numbers of its own first; stamping Base reaches it too.
  ({ r } = await json('project_set_options', { project: app, option: 'majorVersion', config: 'ReleaseSetup', platform: 'Win32', value: '7' }));
  ok(r);
  ({ r, j } = await json('project_set_options', { project: app, option: 'version', value: '2.5.1' }));
  ok(r);
  assert.equal(j.target.value, '2.5.1.0');
  const setup = j.builds.filter((b) => b.config === 'ReleaseSetup');
  assert.deepEqual(setup.map((b) => [b.platform, b.value, b.fileVersion, b.matches]),
    [['Win32', '2.5.1.0', '2.5.1.0', true], ['Win64', '2.5.1.0', '2.5.1.0', true]]);
  ({ j } = await json('project_get_options', { project: app, config: 'ReleaseSetup' }));
  assert.equal(j.version, '2.5.1.0');
  assert.equal(j.details.version.inconsistency, undefined);
  ({ r, j } = await json('project_remove_config', { project: app, name: 'ReleaseSetup' }));
  ok(r);
  assert.equal(j.removed, 'ReleaseSetup');
});

test('compile, the progress dialog of a failed build, capped messages, the build log and clean', async () => {
  let { r, j } = await json('project_compile', { project: app });
  ok(r);
  assert.deepEqual([j.success, j.mode, j.platform, j.configuration, j.hints, j.errors], [true, 'make', 'Win32', 'Debug', 1, 0]);
  assert.equal(j.messages[0].message, "H2164 Variable 'I' is declared but never used in 'TfrmMain.FormCreate'");

  // A build that fails leaves its progress dialog open; the tool acknowledges it itself.
  const script = ide.file('App', 'ZantDemo.build.json');
  const messages = Array.from({ length: 105 }, (_, i) => ({ kind: i < 3 ? 'error' : 'warning', file: 'MainForm.pas',
    line: i + 1, column: 1, text: `W${1000 + i} message ${i + 1}` }));
  fs.writeFileSync(script, JSON.stringify({ compiles: [{ success: false, durationMs: 50, messages }] }));
  ({ r, j } = await json('project_compile', { project: app, mode: 'build', configuration: 'Release', platform: 'Win64' }));
  ok(r);
  assert.deepEqual([j.success, j.platform, j.configuration, j.errors, j.warnings], [false, 'Win64', 'Release', 3, 102]);
  assert.deepEqual(j.activeAfterBuild, { platform: 'Win32', configuration: 'Debug' });
  assert.equal(j.messages.length, 100);
  assert.deepEqual([j.messagesTruncated, j.messagesTotal], [true, 105]);
  ({ j } = await json('project_get_compiler_messages'));
  assert.equal(j.messages.length, 105);
  ({ r, j } = await json('project_get_build_log', { maxLines: 3 }));
  ok(r);
  assert.equal(j.toLine, j.lineCount);
  assert.equal(j.fromLine, j.lineCount - 2);
  assert.equal(j.truncated, true);
  ({ r, j } = await json('project_get_build_log', { offset: 'x' }));
  assert.equal(j.error, 'Error: offset must be an integer >= 0 (got "x")');
  ({ j } = await json('project_compile', { project: app, platform: 'Linux64' }));
  assert.equal(j.error, 'Error: project ZantDemo.dproj does not support platform "Linux64". Enabled: Win32, Win64 - ' +
    'nothing was built.');

  fs.writeFileSync(script, JSON.stringify({ compiles: [] }));
  r = await call('project_clean', { project: app });
  assert.equal(textOf(r), 'Clean successful: ZantDemo.dproj');
  r = await call('project_clean', { project: 'NoSuch.dproj' });
  assert.equal(r.isError, true);
});

test('a unit with its form is added and removed with the uses clause kept as it was', async () => {
  const dpr = ide.file('App', 'ZantDemo.dpr');
  for (const ext of ['pas', 'dfm']) {
    fs.copyFileSync(ide.file('App', `AboutDialog.${ext}`), ide.file('App', `Extras.${ext}`));
  }
  fs.writeFileSync(ide.file('App', 'Extras.pas'), fs.readFileSync(ide.file('App', 'Extras.pas'), 'utf8')
    .replace('unit AboutDialog;', 'unit Extras;').replaceAll('TdlgAbout', 'TdlgExtras').replaceAll('dlgAbout', 'dlgExtras'));
  fs.writeFileSync(ide.file('App', 'Extras.dfm'), fs.readFileSync(ide.file('App', 'Extras.dfm'), 'utf8')
    .replaceAll('TdlgAbout', 'TdlgExtras').replaceAll('dlgAbout', 'dlgExtras'));
  const source = () => call('editor_get_unit_source', { fileName: dpr }).then(textOf);
  const commented = fs.readFileSync(dpr, 'utf8');
  assert.match(commented, /\/\/ the main window/);

  let r = await call('project_add_file', { path: 'Extras.pas', project: app });
  ok(r);
  assert.match(textOf(r), /^Added to project: Extras\.pas \| NOTE: the IDE rewrote the uses clause of the project source/);
  let text = await source();
  assert.match(text, /uses\r\n  Vcl\.Forms,\r\n  \/\/ the main window\r\n  MainForm in 'MainForm\.pas' \{frmMain\},\r\n\r\n  AboutDialog in 'AboutDialog\.pas' \{dlgAbout\},\r\n  Extras in 'Extras\.pas' \{dlgExtras\};/);
  assert.match(text, /Application\.CreateForm\(TdlgExtras, dlgExtras\);/);
  let files = JSON.parse(textOf(await call('project_get_files', { project: app }))).files;
  assert.ok(files.includes(ide.file('App', 'Extras.dfm')));

  // Unsaved changes: a new group is refused before anything is closed.
  r = await call('project_open', { path: ide.file('ZantDemoGroup.groupproj'), newGroup: true });
  assert.equal(textOf(r), 'Error: the IDE holds unsaved changes - starting a new project group would close them. ' +
    'Nothing was closed. Save them (editor_save_all) or discard them first.');

  r = await call('project_remove_file', { path: ide.file('App', 'Extras.pas'), project: app });
  ok(r);
  assert.match(textOf(r), /written back with the entry removed/);
  text = await source();
  assert.equal(text, commented);
  r = await call('project_remove_file', { path: ide.file('App', 'Extras.pas'), project: app });
  assert.match(textOf(r), /^Error: File not in project: /);
  // Without a path the answer says what is missing.
  r = await call('project_add_file', { path: '', project: app });
  assert.equal(textOf(r),
    "Error: path is required - the full path of the file to add, or a path relative to the project's folder");
  r = await call('project_remove_file', { path: ' ', project: app });
  assert.equal(textOf(r), 'Error: path is required - the full path of the file to remove, as project_get_files lists it');
});

test('a unit with its form is renamed across the two open projects', async () => {
  ok(await call('project_add_file', { path: ide.file('App', 'Extras.pas'), project: app }));
  ok(await call('project_add_file', { path: ide.file('App', 'Extras.pas'), project: 'ZantDemoDesign' }));
  const { r, j } = await json('project_rename_file', { oldPath: 'Extras.pas', newPath: 'ExtrasRenamed.pas', project: app });
  ok(r);
  assert.equal(j.success, true);
  assert.deepEqual(j.formFile, { from: ide.file('App', 'Extras.dfm'), to: ide.file('App', 'ExtrasRenamed.dfm') });
  assert.equal(j.unit, 'ExtrasRenamed');
  assert.deepEqual(j.projects, ['ZantDemo.dproj', 'ZantDemoDesign.dproj']);
  assert.ok(j.usesClauseRestored.includes('ZantDemo.dproj'), JSON.stringify(j));
  assert.equal(j.saved, false);
  assert.ok(fs.existsSync(ide.file('App', 'ExtrasRenamed.dfm')));
  assert.match(fs.readFileSync(ide.file('App', 'ExtrasRenamed.pas'), 'utf8'), /^unit ExtrasRenamed;/m);
  const dpr = await call('editor_get_unit_source', { fileName: ide.file('App', 'ZantDemo.dpr') }).then(textOf);
  assert.match(dpr, /  \/\/ the main window\r\n/);
  assert.match(dpr, /  ExtrasRenamed in 'ExtrasRenamed\.pas' \{dlgExtras\};/);
  const dpk = await call('editor_get_unit_source', { fileName: ide.file('Package', 'ZantDemoDesign.dpk') }).then(textOf);
  assert.match(dpk, /ExtrasRenamed in '\.\.\\App\\ExtrasRenamed\.pas'/);
  const bad = await json('project_rename_file', { oldPath: 'ExtrasRenamed.pas', newPath: 'MainForm.pas', project: app });
  assert.equal(bad.j.error, `Error: newPath already exists: ${ide.file('App', 'MainForm.pas')}`);
});

test('a resource script is renamed with its directive; editor_save_all saves and lists each file once', async () => {
  const dpr = ide.file('App', 'ZantDemo.dpr');
  const source = () => call('editor_get_unit_source', { fileName: dpr }).then(textOf);
  fs.writeFileSync(ide.file('App', 'Extra.rc'), 'STRINGTABLE\r\nBEGIN\r\n  1, "x"\r\nEND\r\n');
  ok(await call('project_add_file', { path: 'Extra.rc', project: app }));
  assert.match(await source(), /\{\$R 'Extra\.res' 'Extra\.rc'\}/);
  const { r, j } = await json('project_rename_file', { oldPath: 'Extra.rc', newPath: 'Resources.rc', project: app });
  ok(r);
  assert.equal(j.success, true);
  assert.deepEqual(j.projects, [app]);
  assert.deepEqual(j.resourceDirectiveRenamed, [app]);
  const text = await source();
  assert.match(text, /\{\$R 'Resources\.res' 'Resources\.rc'\}/);
  assert.doesNotMatch(text, /Extra\.r/);

  const saved = JSON.parse(textOf(await call('editor_save_all')));
  const names = saved.files.map((f) => f.file);
  assert.deepEqual(names, [...new Set(names)], JSON.stringify(saved));
  assert.ok(names.includes(dpr), JSON.stringify(saved));
  assert.equal(saved.savedCount, names.length);
  assert.match(fs.readFileSync(dpr, 'utf8'), /\{\$R 'Resources\.res' 'Resources\.rc'\}/);
});

test('what the IDE would not do is refused and the project on disk stays whole: a unit renamed into another kind of '
  + 'file, the main source removed, a unit opened as a project', async () => {
  const dpr = ide.file('App', 'ZantDemo.dpr');
  const source = () => call('editor_get_unit_source', { fileName: dpr }).then(textOf);
  fs.writeFileSync(ide.file('App', 'Extra.pas'), 'unit Extra;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\nend.\r\n');
  fs.writeFileSync(ide.file('App', 'Notes.txt'), 'to do\r\n');
  ok(await call('project_add_file', { path: 'Extra.pas', project: app }));
  ok(await call('project_add_file', { path: 'Notes.txt', project: app }));
  ok(await call('editor_save_all'));
  const files = async () => JSON.parse(textOf(await call('project_get_files', { project: app }))).files;
  const before = { files: await files(), source: await source(), dpr: fs.readFileSync(dpr, 'utf8'),
    dproj: fs.readFileSync(ide.file('App', app), 'utf8') };
  assert.match(before.dpr, /Extra in 'Extra\.pas'/);

  // A unit renamed into another kind of file, and the reverse: nothing is renamed, every uses entry names a file.
  for (const [oldPath, newPath, re] of [
    ['Extra.pas', 'Extra.txt', /^Error: Extra\.pas is a unit and Extra\.txt would not be one - the uses clause of the project source would still name the unit Extra, whose file would be gone\. Nothing was renamed\./],
    ['Notes.txt', 'Notes.pas', /^Error: Notes\.txt is not a unit and Notes\.pas would be one that the uses clause of the project source does not name\. Nothing was renamed\./],
  ]) {
    const { r, j } = await json('project_rename_file', { oldPath, newPath, project: app });
    assert.equal(r.isError, true, textOf(r));
    assert.match(j.error, re);
    assert.ok(fs.existsSync(ide.file('App', oldPath)), oldPath);
    assert.equal(fs.existsSync(ide.file('App', newPath)), false, newPath);
  }

  // The two files that make the project, and a file the IDE lists without holding it: nothing is removed.
  for (const [file, text] of [
    ['ZantDemo.dpr', 'Error: ZantDemo.dpr is the main source of project ZantDemo.dproj and cannot be removed from it - '
      + 'project_remove_from_group takes a whole project out of the group. Nothing was removed.'],
    ['ZantDemo.dproj', 'Error: ZantDemo.dproj is the project file of project ZantDemo.dproj and cannot be removed from '
      + 'it - project_remove_from_group takes a whole project out of the group. Nothing was removed.'],
    ['ZantDemo.res', 'Error: the IDE did not remove ZantDemo.res from project ZantDemo.dproj - it is still listed '
      + 'afterwards. Nothing was removed.'],
  ]) {
    const r = await call('project_remove_file', { path: ide.file('App', file), project: app });
    assert.equal(r.isError, true, textOf(r));
    assert.equal(textOf(r), text);
  }

  // A unit open in the editor is no project: refused, also as a new group, before anything is closed.
  const unitFile = ide.file('App', 'MainForm.pas');
  assert.equal(textOf(await call('editor_open_file', { fileName: unitFile })), `Opened: ${unitFile}`);
  for (const newGroup of [false, true]) {
    const r = await call('project_open', { path: unitFile, newGroup });
    assert.equal(r.isError, true, textOf(r));
    assert.equal(textOf(r), 'Error: MainForm.pas is not a project file - project_open opens a .dproj, .dpr, .dpk, '
      + '.cbproj or .groupproj. Nothing was opened. Open a unit in the editor with editor_open_file, or add it to a '
      + 'project with project_add_file.');
  }
  const open = JSON.parse(textOf(await call('ide_get_open_modules')));
  assert.ok(JSON.stringify(open).includes('MainForm.pas'), JSON.stringify(open));

  assert.deepEqual(await files(), before.files);
  assert.equal(await source(), before.source);
  ok(await call('editor_save_all'));
  assert.equal(fs.readFileSync(dpr, 'utf8'), before.dpr);
  assert.equal(fs.readFileSync(ide.file('App', app), 'utf8'), before.dproj);
  ok(await call('project_remove_file', { path: ide.file('App', 'Extra.pas'), project: app }));
  ok(await call('project_remove_file', { path: ide.file('App', 'Notes.txt'), project: app }));
});

test('the group: active project, open, remove from the group, and the host package refused', async () => {
  let r = await call('project_set_active', { project: 'ZantDemoDesign' });
  assert.equal(textOf(r), 'Active project set to: ZantDemoDesign.dproj');
  r = await call('project_set_active', { project: 'Nope' });
  assert.match(textOf(r), /Available: ZantDemo\.dproj, ZantDemoDesign\.dproj$/);
  ok(await call('editor_save_all'));
  let { j } = await json('project_remove_from_group', { project: 'ZantDemoDesign.dproj' });
  assert.equal(j.removed, ide.file('Package', 'ZantDemoDesign.dproj'));
  assert.deepEqual([j.remainingProjects, j.activeProject, j.activeProjectChanged, j.closed], [[app], app, true, true]);
  ({ j } = await json('project_remove_from_group', { project: app }));
  assert.match(j.error, /^Error: ZantDemo\.dproj is the only project in the group ZantDemoGroup\.groupproj/);
  r = await call('project_open', { path: ide.file('Package', 'ZantDemoDesign.dproj') });
  assert.equal(textOf(r), 'Opened project: ZantDemoDesign.dproj (added to current group)');
  r = await call('project_open', { path: ide.file('Package', 'ZantDemoDesign.dproj') });
  assert.equal(textOf(r), 'Project already open: ZantDemoDesign.dproj (it is in the current group already - nothing '
    + 'was added; project_set_active makes it the active project)');

  // A project named like the host package is never compiled or cleaned from inside the IDE.
  const host = ide.file('Package', 'Zant_Corehub.dproj');
  fs.writeFileSync(host, fs.readFileSync(ide.file('Package', 'ZantDemoDesign.dproj'), 'utf8')
    .replaceAll('ZantDemoDesign.dpk', 'Zant_Corehub.dpk').replace(/<ProjectGuid>[^<]*</, '<ProjectGuid>{11111111-2222-4333-8444-555555555555}<'));
  fs.writeFileSync(ide.file('Package', 'Zant_Corehub.dpk'), fs.readFileSync(ide.file('Package', 'ZantDemoDesign.dpk'), 'utf8')
    .replace('package ZantDemoDesign;', 'package Zant_Corehub;'));
  r = await call('project_open', { path: host });
  ok(r);
  ({ j } = await json('project_compile', { project: 'Zant_Corehub.dproj' }));
  assert.match(j.error, /^Refusing to compile the host base package Zant_Corehub/);
  r = await call('project_clean', { project: 'Zant_Corehub.dproj' });
  assert.match(textOf(r), /^Error: Refusing to clean the host base package Zant_Corehub/);
});
