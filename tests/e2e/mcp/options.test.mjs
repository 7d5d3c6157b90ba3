// Tools > "Options..." end to end, as a user walks it: the menu command through headless-ide's commands opens the
// IDE's options dialog, the pages are picked in its tree, and the dialog is read and clicked with the official SDK
// client (ide_get_dialogs, ide_dialog_click) while it holds the IDE. Each page shows what its settings file holds;
// what is changed on it reaches the file with OK, and nothing with Cancel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, toolCalls } from './harness.mjs';

const AUTO_START = 'Start the server when the plugin loads';
const PASSIVE = 'Passive (only evaluate existing data)';
const TDUMP = 'TDUMP (external tool)';

let ide;
let tools;
let settings;

before(async () => {
  // Without the code-signing plug-in, whose page refuses OK while the example's signing set-up lacks its
  // certificate: OK here shows what the MCP and SBOM pages save.
  ide = await startIde({
    withoutPlugins: ['Zant_InksealPlugin.dll'],
    prepare({ appData }) {
      settings = path.join(appData, 'Valdrik Systems', 'ZANT Delphi Tools');
      fs.writeFileSync(path.join(settings, 'config.json'),
        JSON.stringify({ licenses: ['MIT', 'Apache-2.0'], gitScanMode: 'passive', peScanMethod: 'memmap' }, null, 2));
    },
  });
  tools = toolCalls(await ide.client());
  // The IDE as a user has it: a unit open in the code editor, the IDE's window in front of which the dialog opens.
  const unit = ide.file('App', 'MainForm.pas');
  assert.equal((await tools.call('editor_open_file', { fileName: unit })).content[0].text, `Opened: ${unit}`);
});
after(async () => ide && (await ide.stop()));

const readJson = (name) => JSON.parse(fs.readFileSync(path.join(settings, name), 'utf8'));

async function optionsDialog() {
  const { blocked, dialogs } = await tools.json('ide_get_dialogs');
  assert.equal(blocked, true, JSON.stringify(dialogs));
  const dialog = dialogs.find((d) => d.title === 'Options');
  assert.ok(dialog, JSON.stringify(dialogs));
  return dialog;
}

const button = (dialog, caption) => {
  const b = dialog.buttons.find((x) => x.caption === caption);
  assert.ok(b, `${caption} in ${JSON.stringify(dialog.buttons)}`);
  return b;
};

// Opens the dialog from the menu; gives the promise of the menu command's end (the dialog closed).
function openOptions() {
  const closed = ide.waitForLine(/command (done|failed): menu/, 'options dialog closed', true);
  ide.send('menu Options...');
  return closed;
}

test('the MCP page and the SBOM pages show their files and OK saves what was changed on them', async () => {
  const closed = openOptions();

  await ide.command('pick Zant > MCP Server');
  let dialog = await optionsDialog();
  assert.ok(dialog.texts.includes(String(ide.port)), JSON.stringify(dialog.texts));
  assert.ok(dialog.texts.includes('/mcp'), JSON.stringify(dialog.texts));
  assert.ok(dialog.texts.includes(path.join(settings, 'mcp-config.json')), JSON.stringify(dialog.texts));
  assert.equal(button(dialog, AUTO_START).checked, 1);
  // Only the page shown is read: the SBOM pages' captions stay out.
  assert.ok(!dialog.texts.some((t) => t.startsWith('Licenses available')), JSON.stringify(dialog.texts));
  await tools.json('ide_dialog_click', { button: AUTO_START });

  for (const [page, caption] of [['Licenses', 'Licenses available in the SBOM editor:'],
    ['Ecosystems', 'Ecosystems available in the SBOM editor (PURL prefix):'],
    ['External Reference Types', 'External reference types (CycloneDX externalReferences):']]) {
    await ide.command(`pick Zant > SBOM > ${page}`);
    dialog = await optionsDialog();
    assert.ok(dialog.texts.includes(caption), `${page}: ${JSON.stringify(dialog.texts)}`);
    assert.ok(!dialog.texts.includes('/mcp'), `${page}: ${JSON.stringify(dialog.texts)}`);
  }

  await ide.command('pick Zant > SBOM > Scanner');
  dialog = await optionsDialog();
  assert.equal(button(dialog, PASSIVE).checked, 1);
  assert.equal(button(dialog, TDUMP).checked, 0);
  await tools.json('ide_dialog_click', { button: TDUMP });

  await tools.json('ide_dialog_click', { button: 'OK' });
  assert.match(await closed, /command done: menu/);

  assert.equal(readJson('mcp-config.json').autoStart, false);
  const config = readJson('config.json');
  assert.equal(config.peScanMethod, 'tdump');
  assert.deepEqual(config.licenses, ['MIT', 'Apache-2.0']);
});

test('Cancel leaves the settings files as they were', async () => {
  const before = fs.readFileSync(path.join(settings, 'config.json'), 'utf8');
  const closed = openOptions();
  await ide.command('pick Zant > SBOM > Scanner');
  await tools.json('ide_dialog_click', { button: PASSIVE });
  await tools.json('ide_dialog_click', { button: 'Cancel' });
  assert.match(await closed, /command done: menu/);
  assert.equal(fs.readFileSync(path.join(settings, 'config.json'), 'utf8'), before);
});
