// The bridges to the build-manager and code-signing satellites end to end, through the official SDK client: the
// buildprofile_* tools on a profile of the example group and their waits, the inkseal_* tools with a signing
// configuration over the fake signtool, and the answers when a satellite is missing or older than the server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startIde, textOf, withGuard } from './harness.mjs';

const ideBin = process.env.ZANT_HEADLESS_IDE ?? '.';
const ideDir = path.dirname(ideBin);
const fakeprog = path.resolve(ideDir, '../tools/fakeprog');
const oldInkseal = path.resolve(ideDir, '../tests/old-inkseal/Zant_InksealPlugin.dll');

// The certificate file's password: it reaches signtool and nothing else.
const SECRET = 'pfx-Secret-7Qz!';

let ide;
let client;
let signtool;

const call = async (name, args = {}, who = client) => withGuard(who.callTool({ name, arguments: args }), name);
const json = async (name, args, who) => {
  const r = await call(name, args, who);
  assert.notEqual(r.isError, true, `${name}: ${textOf(r)}`);
  return JSON.parse(textOf(r));
};
const refused = async (name, args, expected, who) => {
  const r = await call(name, args, who);
  assert.equal(r.isError, true, `${name} ${JSON.stringify(args)} should be refused: ${textOf(r)}`);
  if (typeof expected === 'string') assert.equal(JSON.parse(textOf(r)).error, expected, `${name} ${JSON.stringify(args)}`);
  else assert.match(textOf(r), expected);
  return JSON.parse(textOf(r));
};

// The per-user data protection of the platform (AES-256-GCM under <APPDATA>/.zant-keys/dpapi.key), so the
// signing settings can carry a protected password as the options page writes it.
function protect(appData, text) {
  const folder = path.join(appData, '.zant-keys');
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  const keyFile = path.join(folder, 'dpapi.key');
  if (!fs.existsSync(keyFile))
    fs.writeFileSync(keyFile, Buffer.concat([Buffer.from('ZANTKEY1'), crypto.randomBytes(32)]), { mode: 0o600 });
  const key = fs.readFileSync(keyFile).subarray(8);
  const keyId = crypto.createHash('sha256').update(Buffer.concat([Buffer.from('zant data protection key id'), key]))
    .digest().subarray(0, 8);
  const nonce = crypto.randomBytes(12);
  const header = Buffer.concat([Buffer.from('ZDP1'), keyId, nonce, Buffer.alloc(4)]);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce);
  cipher.setAAD(header);
  const body = Buffer.concat([cipher.update(Buffer.from(text, 'utf16le')), cipher.final()]);
  return Buffer.concat([header, body, cipher.getAuthTag()]).toString('base64');
}

// A stand-in signtool.exe (the fake program under that name) answering with the script.
function fakeSigntool(dir, script) {
  fs.mkdirSync(dir, { recursive: true });
  const tool = path.join(dir, 'signtool.exe');
  if (!fs.existsSync(tool)) fs.symlinkSync(fakeprog, tool);
  fs.writeFileSync(`${tool}.script`, script);
  return tool;
}
const signtoolStarts = () => {
  const record = `${signtool}.record.json`;
  return fs.existsSync(record) ? JSON.parse(fs.readFileSync(record, 'utf8')) : [];
};

// The IDE's tree with its satellites except those named; replacements go into its Plugins/ under their name.
// The program and the host package are copied (both find their folders from their own files), the rest linked.
function ideTreeWithout(removed, replacements = {}) {
  const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'zant-bridges-ide-'));
  for (const name of fs.readdirSync(ideDir)) {
    if (name === 'Plugins') continue;
    const from = path.join(ideDir, name);
    if (name === path.basename(ideBin) || name === 'Zant_Corehub.bpl') fs.copyFileSync(from, path.join(tree, name));
    else fs.symlinkSync(from, path.join(tree, name));
  }
  fs.mkdirSync(path.join(tree, 'Plugins'));
  for (const name of fs.readdirSync(path.join(ideDir, 'Plugins'))) {
    if (removed.includes(name)) continue;
    fs.symlinkSync(replacements[name] ?? path.join(ideDir, 'Plugins', name), path.join(tree, 'Plugins', name));
  }
  for (const [name, from] of Object.entries(replacements))
    if (!fs.existsSync(path.join(tree, 'Plugins', name))) fs.symlinkSync(from, path.join(tree, 'Plugins', name));
  return tree;
}
async function startIdeFrom(tree) {
  const saved = process.env.ZANT_HEADLESS_IDE;
  process.env.ZANT_HEADLESS_IDE = path.join(tree, path.basename(ideBin));
  try {
    return await startIde();
  } finally {
    process.env.ZANT_HEADLESS_IDE = saved;
  }
}

before(async () => {
  ide = await startIde({
    prepare: ({ root, appData }) => {
      signtool = fakeSigntool(path.join(root, 'sdk'),
        'out Done Adding Additional Store\\r\\n\nout Successfully signed\\r\\n\n');
      const cert = path.join(root, 'certs', 'code.pfx');
      fs.mkdirSync(path.dirname(cert), { recursive: true });
      fs.writeFileSync(cert, 'not a real certificate');
      fs.writeFileSync(path.join(appData, 'Valdrik Systems', 'ZANT Delphi Tools', 'inkseal.json'), JSON.stringify({
        provider: 'certificateFile', signToolPath: signtool, timestampUrl: 'http://timestamp.digicert.com',
        digestAlgorithm: 'sha256', timeoutSeconds: 180, verifyAfterSign: false, tokenCertFile: cert,
        certFilePasswordProtected: protect(appData, SECRET),
      }, null, 2));
    },
  });
  client = await ide.client('bridges');
});
after(async () => {
  if (!ide) return;
  const { logs, mcpLog } = await ide.stop();
  for (const line of [...logs, ...mcpLog]) assert.ok(!line.includes(SECRET), `the password in a log line: ${line}`);
});

const BUILDPROFILE_TOOLS = ['buildprofile_list', 'buildprofile_get', 'buildprofile_set', 'buildprofile_rename',
  'buildprofile_remove', 'buildprofile_run', 'buildprofile_status', 'buildprofile_cancel'];
const INKSEAL_TOOLS = ['inkseal_sign_file', 'inkseal_get_config', 'inkseal_set_config'];
// The parameters each build-profile tool declares (the call path refuses any other).
const PARAMS = { buildprofile_list: ['project'], buildprofile_get: ['project', 'profile'],
  buildprofile_set: ['project', 'profile', 'data'], buildprofile_rename: ['project', 'profile', 'newName'],
  buildprofile_remove: ['project', 'profile'], buildprofile_run: ['project', 'profile', 'mode', 'stopOnError', 'waitSeconds'],
  buildprofile_status: ['waitSeconds'], buildprofile_cancel: [] };
const argsFor = (tool, args) => Object.fromEntries(Object.entries(args).filter(([k]) => PARAMS[tool].includes(k)));

test('the bridge tools are listed with their hints', async () => {
  const tools = new Map((await client.listTools()).tools.map((t) => [t.name, t]));
  for (const n of [...BUILDPROFILE_TOOLS, ...INKSEAL_TOOLS]) assert.ok(tools.has(n), n);
  for (const n of BUILDPROFILE_TOOLS)
    assert.match(tools.get(n).description, /Needs the Zant Forgeplan plugin; server_status reports under "forgeplan"/);
  assert.equal(tools.get('buildprofile_remove').annotations?.destructiveHint, true);
  assert.equal(tools.get('buildprofile_list').annotations?.readOnlyHint, true);
  assert.equal(tools.get('inkseal_get_config').annotations?.readOnlyHint, true);
  assert.deepEqual(tools.get('buildprofile_run').inputSchema.required?.sort(), ['mode', 'profile', 'project']);
});

test('build-profile arguments are checked before the service is asked', async () => {
  const wait = (v) => `waitSeconds must be a whole number from 0 to 1800, not "${v}".`;
  // waitSeconds first, even before a missing project.
  for (const v of ['1801', '-1', 'abc', '2.5']) {
    await refused('buildprofile_run', { project: '', profile: '', mode: '', waitSeconds: v }, wait(v));
    await refused('buildprofile_status', { waitSeconds: v }, wait(v));
  }
  const project = 'project is required - a project of the open project group, or "GROUP" for the group itself.';
  for (const tool of ['buildprofile_list', 'buildprofile_get', 'buildprofile_set', 'buildprofile_rename',
    'buildprofile_remove', 'buildprofile_run'])
    await refused(tool, argsFor(tool, { project: '  ', profile: 'x', newName: 'y', data: {}, mode: 'Make' }), project);
  for (const tool of ['buildprofile_get', 'buildprofile_set', 'buildprofile_rename', 'buildprofile_remove',
    'buildprofile_run'])
    await refused(tool, argsFor(tool, { project: 'ZantDemo', profile: ' ', newName: 'y', data: {}, mode: 'Make' }),
      'profile is required.');
  await refused('buildprofile_set', { project: 'ZantDemo', profile: 'CI', data: '  ' }, 'data is required - a JSON object.');
  await refused('buildprofile_rename', { project: 'ZantDemo', profile: 'CI', newName: ' ' }, 'newName is required.');
  await refused('buildprofile_run', { project: 'ZantDemo', profile: 'CI', mode: ' ' },
    'mode is required - Clean, Make or Build.');
  await refused('buildprofile_run', { project: 'ZantDemo', profile: 'CI', mode: 'Make', stopOnError: 'perhaps' }, /stopOnError/);
  // The service's own refusals come back as its JSON with the error flag.
  await refused('buildprofile_get', { project: 'Nowhere', profile: 'CI' }, /Nowhere/);
  await refused('buildprofile_set', { project: 'ZantDemo', profile: 'CI', data: { cells: 'none', bogus: 1 } }, /"errors"/);
  await refused('buildprofile_cancel', {}, 'No build run is active.');
  // Nothing of the above created a profile.
  assert.deepEqual((await json('buildprofile_list', { project: 'ZantDemo' })).profiles, []);
});

test('a project profile is written, read, renamed, run to its end and removed', async () => {
  const list = await json('buildprofile_list', { project: 'ZantDemo' });
  assert.deepEqual(list.profiles, []);
  assert.ok(list.available.platforms.includes('Win32'), JSON.stringify(list));
  assert.ok(list.available.configs.includes('Release'), JSON.stringify(list));

  const stored = await json('buildprofile_set',
    { project: 'ZantDemo', profile: 'CI', data: { cells: [{ platform: 'Win32', config: 'Release' }] } });
  assert.equal(stored.pendingSave, true);
  assert.equal(stored.profile, 'CI');
  const read = await json('buildprofile_get', { project: 'zantdemo.dproj', profile: 'ci' });
  assert.equal(read.scope, 'project');
  assert.deepEqual(read.cells, [{ platform: 'Win32', config: 'Release' }]);
  // The answer of get goes back into set unchanged.
  assert.equal((await json('buildprofile_set', { project: 'ZantDemo', profile: 'CI', data: JSON.stringify(read) })).profile, 'CI');

  const renamed = await json('buildprofile_rename', { project: 'ZantDemo', profile: 'CI', newName: 'Nightly' });
  assert.equal(renamed.profile, 'Nightly');
  assert.equal(renamed.pendingSave, true);
  assert.deepEqual((await json('buildprofile_list', { project: 'ZantDemo' })).profiles, ['Nightly']);
  assert.deepEqual((await json('buildprofile_list', { project: 'GROUP' })).profiles, []);

  // The example's build takes 800 ms: the start answers at once, the wait ends with the run.
  const started = await json('buildprofile_run', { project: 'ZantDemo', profile: 'Nightly', mode: 'Make' });
  assert.equal(started.running, true, JSON.stringify(started));
  const done = await json('buildprofile_status', { waitSeconds: 60 });
  assert.equal(done.runId, started.runId);
  assert.equal(done.running, false, JSON.stringify(done));
  assert.deepEqual(done.steps.map((s) => s.state), ['succeeded']);
  const again = await json('buildprofile_run', { project: 'ZantDemo', profile: 'nightly', mode: 'Build', waitSeconds: 60 });
  assert.equal(again.running, false, JSON.stringify(again));
  assert.equal(again.runId, done.runId + 1);
  assert.deepEqual(again.steps.map((s) => [s.mode, s.state]), [['Build', 'succeeded']]);
  // waitSeconds 0 reads the state once.
  assert.deepEqual(await json('buildprofile_status', { waitSeconds: 0 }), again);
  assert.deepEqual(await json('buildprofile_status'), again);

  const removed = await json('buildprofile_remove', { project: 'ZantDemo', profile: 'NIGHTLY' });
  assert.equal(removed.removed, 'Nightly');
  assert.equal(removed.pendingSave, true);
  assert.deepEqual(removed.profiles, []);
});

// The package's compile fails, and a failed compile waits for its dialog to be answered: a run of it stays
// running until the test closes that dialog.
async function holdingProfile() {
  fs.writeFileSync(ide.file('Package', 'ZantDemoDesign.build.json'), JSON.stringify({ compiles: [{ success: false,
    messages: [{ kind: 'error', file: 'DemoRegister.pas', line: 3, column: 1, text: "E2003 Undeclared identifier: 'x'" }] }] }));
  const list = await json('buildprofile_list', { project: 'ZantDemoDesign' });
  if (!list.profiles.includes('Hold'))
    await json('buildprofile_set', { project: 'ZantDemoDesign', profile: 'Hold',
      data: { cells: [{ platform: list.available.platforms[0], config: 'Debug' }] } });
}
async function startHeld(who = client) {
  const r = await json('buildprofile_run', { project: 'ZantDemoDesign', profile: 'Hold', mode: 'Make' }, who);
  assert.equal(r.running, true, JSON.stringify(r));
  return r.runId;
}
// Ends the held step: once its compile has failed and the dialog shows its OK button, the user closes it.
async function releaseHeld() {
  await withGuard((async () => {
    for (;;) {
      const d = await json('ide_get_dialogs');
      if (d.blocked && d.dialogs.some((x) => x.title === 'Failed' && x.buttons.some((b) => b.caption === 'OK'))) return;
    }
  })(), 'the failed compile waiting for its dialog');
  await ide.command('close-modal');
}

test('a wait ends with the run; a cancel lets the building step finish', async () => {
  await holdingProfile();
  const runId = await startHeld();
  const waiting = json('buildprofile_status', { waitSeconds: 120 }, await ide.client('waiter'));
  const cancelled = await json('buildprofile_cancel');
  assert.equal(cancelled.running, true, 'the building step is not interrupted');
  await refused('buildprofile_run', { project: 'ZantDemo', profile: 'Hold', mode: 'Make' },
    /A build run is active|modal dialog/);
  await releaseHeld();
  const end = await waiting;
  assert.equal(end.runId, runId);
  assert.equal(end.running, false, JSON.stringify(end));
  assert.deepEqual(end.steps.map((s) => s.state), ['failed']);
});

test('a wait ends when another caller starts a new run', async () => {
  const first = await startHeld();
  const waiter = await ide.client('waiter-2');
  const status = json('buildprofile_status', { waitSeconds: 600 }, waiter);
  await json('buildprofile_status'); // the waiter's first read is in before the run ends, as a rule
  await releaseHeld();
  const second = await startHeld();
  assert.equal(second, first + 1);
  // Without the run-id check the wait would follow the second run, which stays held until the dialog closes.
  const seen = await status;
  if (seen.runId === second) assert.equal(seen.running, true, JSON.stringify(seen));
  else assert.deepEqual([seen.runId, seen.running], [first, false], JSON.stringify(seen));
  await releaseHeld();
  assert.equal((await json('buildprofile_status', { waitSeconds: 60 })).running, false);
});

test('the project signing settings are read and changed', async () => {
  const read = await json('inkseal_get_config', { project: 'ZantDemo' });
  assert.ok(read.project.endsWith('ZantDemo.dproj'), JSON.stringify(read));
  assert.equal(read.canSign, true, JSON.stringify(read));
  assert.ok(read.available.configs.includes('Release'), JSON.stringify(read));

  const noProject = 'project is required - a project of the open project group.';
  await refused('inkseal_get_config', { project: ' ' }, noProject);
  await refused('inkseal_set_config', { project: '', enabled: true }, noProject);
  await refused('inkseal_set_config', { project: 'ZantDemo' },
    'Nothing to change - pass at least one of enabled, description, url, configurations.');
  await refused('inkseal_set_config', { project: 'ZantDemo', enabled: '' }, 'enabled must be true or false, not "".');
  await refused('inkseal_set_config', { project: 'ZantDemo', enabled: 'yes' }, 'enabled must be true or false, not "yes".');
  await refused('inkseal_set_config', { project: 'ZantDemo', configurations: 'Release' },
    'configurations must be a list of configuration names, e.g. ["ReleaseSetup"].');
  // The plug-in's findings come back together, and nothing is written.
  const findings = await refused('inkseal_set_config', { project: 'ZantDemo', configurations: ['Base', 'Nope'] }, /Nothing was changed/);
  assert.ok(findings.errors.length >= 2, JSON.stringify(findings));
  await refused('inkseal_get_config', { project: 'Nowhere' }, /Nowhere/);
  assert.deepEqual(await json('inkseal_get_config', { project: 'ZantDemo' }), read);

  const set = await json('inkseal_set_config', { project: 'ZantDemo', enabled: 'TRUE', description: 'Zant Demo',
    url: 'https://example.com/demo', configurations: ['Release'] });
  assert.deepEqual([set.enabled, set.description, set.url, set.configurations, set.pendingSave],
    [true, 'Zant Demo', 'https://example.com/demo', ['Release'], true]);
  // An empty text clears; the list may come as JSON text.
  const cleared = await json('inkseal_set_config', { project: 'ZantDemo', description: '', configurations: '["Debug","Release"]' });
  assert.deepEqual([cleared.enabled, cleared.description, cleared.url, cleared.configurations],
    [true, '', 'https://example.com/demo', ['Debug', 'Release']]);
  const { pendingSave, ...stored } = cleared;
  assert.deepEqual(await json('inkseal_get_config', { project: 'ZantDemo.dproj' }), stored);
  await json('inkseal_set_config', { project: 'ZantDemo', enabled: false });
});

test('a file is signed through the plug-in, and every other outcome is an answer', async () => {
  const answer = async (args) => {
    const r = await call('inkseal_sign_file', args);
    assert.notEqual(r.isError, true, textOf(r));
    assert.ok(!textOf(r).includes(SECRET), textOf(r));
    return JSON.parse(textOf(r));
  };
  const hint = 'The full signtool output is in the "Zant" tab of the IDE message window.';
  await refused('inkseal_sign_file', { filePath: '  ' }, 'filePath is required');

  // A relative path is taken from the active project's folder.
  const target = ide.file('App', 'Setup.exe');
  fs.writeFileSync(target, 'MZ');
  const starts = signtoolStarts().length;
  assert.deepEqual(await answer({ filePath: 'Setup.exe', description: ' Zant Demo ', url: 'https://example.com' }),
    { outcome: 'signed', signed: true, filePath: target });
  const start = signtoolStarts()[starts];
  assert.deepEqual(start.arguments.slice(-7), ['/p', SECRET, '/d', 'Zant Demo', '/du', 'https://example.com', target]);

  assert.deepEqual(await answer({ filePath: ide.file('App', 'Missing.exe') }),
    { outcome: 'targetMissing', signed: false, filePath: ide.file('App', 'Missing.exe'), reason: 'File not found', hint });

  fs.writeFileSync(`${signtool}.script`, `out SignTool Error: password ${'*'.repeat(3)} rejected\\r\\n\nexit 1\n`);
  const failed = await answer({ filePath: target });
  assert.deepEqual([failed.outcome, failed.signed, failed.hint], ['failed', false, hint]);
  assert.ok(failed.reason, JSON.stringify(failed));

  // A machine that cannot sign says why, and signtool does not start.
  const cert = path.join(ide.root, 'certs', 'code.pfx');
  fs.renameSync(cert, `${cert}.away`);
  const before = signtoolStarts().length;
  const cannot = await answer({ filePath: target });
  assert.deepEqual(cannot, { outcome: 'notConfigured', signed: false, filePath: target,
    reason: `The certificate file was not found: ${cert}`, hint });
  assert.equal(signtoolStarts().length, before);
  fs.renameSync(`${cert}.away`, cert);
  fs.writeFileSync(`${signtool}.script`, 'out Successfully signed\\r\\n\n');
});

test('without the satellites every bridge tool answers that the plug-in is not loaded', async () => {
  const tree = ideTreeWithout(['Zant_ForgeplanPlugin.dll', 'Zant_InksealPlugin.dll']);
  const bare = await startIdeFrom(tree);
  try {
    const who = await bare.client('bare');
    const forgeplan = 'The Zant Forgeplan plugin is not loaded in this IDE - no build profile service available.';
    const args = { project: 'ZantDemo', profile: 'CI', newName: 'X', data: { cells: [] }, mode: 'Make', waitSeconds: 5 };
    for (const tool of BUILDPROFILE_TOOLS) await refused(tool, argsFor(tool, args), forgeplan, who);
    const signer = 'The Zant Inkseal plugin is not loaded in this IDE - no code signing service available.';
    await refused('inkseal_get_config', { project: 'ZantDemo' }, signer, who);
    await refused('inkseal_set_config', { project: 'ZantDemo', enabled: true }, signer, who);
    fs.writeFileSync(bare.file('App', 'Setup.exe'), 'MZ');
    await refused('inkseal_sign_file', { filePath: 'Setup.exe' },
      'The Zant Inkseal plugin is not loaded in this IDE - no signing service available.', who);
    // A missing file is answered before the plug-in is looked for.
    const missing = await call('inkseal_sign_file', { filePath: 'Gone.exe' }, who);
    assert.equal(JSON.parse(textOf(missing)).outcome, 'targetMissing');
  } finally {
    await bare.stop();
    fs.rmSync(tree, { recursive: true, force: true });
  }
});

test('an older code-signing satellite is told apart from a missing one', async () => {
  const tree = ideTreeWithout(['Zant_InksealPlugin.dll'], { 'Zant_InksealPlugin.dll': oldInkseal });
  const old = await startIdeFrom(tree);
  try {
    const who = await old.client('old');
    const older = 'The loaded Zant Inkseal plugin does not offer project settings yet - it is older than this MCP server. ' +
      'Rebuild and reload the Inkseal plugin.';
    await refused('inkseal_get_config', { project: 'ZantDemo' }, older, who);
    await refused('inkseal_set_config', { project: 'ZantDemo', configurations: ['Release'] }, older, who);
    fs.writeFileSync(old.file('App', 'Setup.exe'), 'MZ');
    await refused('inkseal_sign_file', { filePath: 'Setup.exe' },
      'The loaded Zant Inkseal plugin does not match this MCP (IInksealUnattended missing) - rebuild and reload both plugins.',
      who);
  } finally {
    await old.stop();
    fs.rmSync(tree, { recursive: true, force: true });
  }
});
