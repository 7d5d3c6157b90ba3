// The SBOM plug-in's windows as a user meets them through headless-ide's commands: the project window of a German
// IDE after a compile, and "New SBOM File..." aimed at a folder that does not exist.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startIde } from './harness.mjs';

let ide;

before(async () => {
  ide = await startIde({
    lang: 'de',
    prepare({ root }) {
      // The example with its SBOM switched on, so that a compile writes the data the window shows.
      const dproj = path.join(root, 'examples', 'App', 'ZantDemo.dproj');
      const text = fs.readFileSync(dproj, 'utf8');
      const group = `<PropertyGroup Condition="'$(Base)'!=''">`;
      assert.ok(text.includes(group));
      fs.writeFileSync(dproj, text.replace(group, `${group}\r\n        <SBOM_Enabled>True</SBOM_Enabled>`));
    },
  });
});
after(async () => ide && (await ide.stop()));

// The texts of the shown IDE window of that caption, as headless-ide lists them.
async function windowTexts(caption) {
  const line = ide.waitForLine(new RegExp(`window texts: ${caption}: `), `the texts of ${caption}`, true);
  await ide.command(`texts ${caption}`);
  return (await line).replace(/^.*?window texts: [^:]*: /, '').split(' | ');
}

test('after a compile the project window of a German IDE shows German texts throughout', async () => {
  await ide.command(`compile ${ide.file('App', 'ZantDemo.dproj')}`);
  await ide.command('menu Project Info');
  const texts = await windowTexts('SBOM-Projekteditor');
  const all = texts.join('\n');
  assert.ok(texts[0].startsWith('Projekt: ') && texts[0].includes(' Pakete, ') && texts[0].endsWith(' DLLs)'), all);
  for (const german of ['Pakete', 'Module', 'DLL-Importe', 'Lizenz', 'Herausgeber', 'Paket', 'Datei', 'DLL-Name',
    'Kategorie', 'Verzoegert', 'Dateipfad', 'Build-Zeitpunkt:', 'Ausgabedatei:', 'SBOM-Datei:', 'Produktname:', 'Firma:'])
    assert.ok(texts.includes(german), `${german} missing in\n${all}`);
  for (const english of ['Packages', 'Modules', 'DLL Imports', 'License', 'Publisher', 'Package', 'File', 'DLL Name',
    'Category', 'Delayed', 'File Path', 'Company', 'Product', 'Build Timestamp:', 'Output File:', 'SBOM File:',
    'Product Name:', 'Company:', 'No project compiled', 'No project loaded'])
    assert.ok(!texts.includes(english), `${english} in\n${all}`);
  assert.ok(!texts.some((t) => t.startsWith('Project: ')), all);
});

test('"New SBOM File..." into a folder that does not exist is refused and the file dialog shows again', async () => {
  const missing = path.join(ide.root, 'missing', 'sub');
  const mark = ide.logs.length;
  await ide.command(`answer Save|${path.join(missing, 'Hand.cdx.json')}`);
  await ide.command('answer OK');
  await ide.command('answer Cancel');
  await ide.command('menu New SBOM File...');
  const answered = ide.logs.slice(mark).filter((l) => /dialog (not )?answered: /.test(l));
  assert.equal(answered.length, 3, answered.join('\n'));
  assert.match(answered[0], /dialog answered: Create new SBOM file \(Save\)/);
  // The message's line breaks end the logged line: its first line is the folder, the next its reason.
  assert.ok(answered[1].endsWith(`dialog answered: Warning (OK): ${missing}`), answered[1]);
  assert.ok(ide.logs.slice(mark).includes('Path does not exist.'), ide.logs.slice(mark).join('\n'));
  assert.match(answered[2], /dialog answered: Create new SBOM file \(Cancel\)/);
  assert.ok(!fs.existsSync(path.join(ide.root, 'missing')));
});
