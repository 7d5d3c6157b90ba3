// The plug-in's resources end to end through the official SDK client: the IDE logs, the debugger status, the
// todos of the example project through the todo satellite, a skills tree in the machine-wide folder with its
// live changes, and the server instructions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { McpError, ResourceListChangedNotificationSchema, ResourceUpdatedNotificationSchema }
  from '@modelcontextprotocol/sdk/types.js';
import { startIde, withGuard } from './harness.mjs';

const BLOB_LIMIT = 8388608;
// A 1x1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==', 'base64');

let ide;
let client;
let skillsDir;
// Every notification the client received, and waiters for the next one that matches.
const seen = [];
const waiters = [];

// The first notification of that method matching match() that arrived after the mark (an index into seen).
function notified(mark, method, match = () => true) {
  const hit = seen.slice(mark).find((n) => n.method === method && match(n.params));
  if (hit) return Promise.resolve(hit.params);
  return withGuard(new Promise((resolve) => waiters.push({ method, match, resolve })), `${method} notification`);
}

// The resource list once check(resources) holds: read again after every list change (one change of the folder
// may bring several), never after a wait of some time.
async function listedWhen(check, what) {
  for (;;) {
    const mark = seen.length;
    const { resources } = await client.listResources();
    if (check(resources)) return resources;
    await notified(mark, 'list_changed').catch((e) => {
      throw new Error(`${what}: ${e.message}\n${resources.map((r) => r.uri).join(', ')}`);
    });
  }
}

// A file written elsewhere and moved into place, so the watcher sees it whole at once.
function placeFile(file, content) {
  const temp = path.join(path.dirname(skillsDir), `.${path.basename(file)}.tmp`);
  fs.writeFileSync(temp, content);
  fs.renameSync(temp, file);
}

function record(method) {
  return (n) => {
    seen.push({ method, params: n.params });
    for (const w of waiters.slice()) if (w.method === method && w.match(n.params)) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(n.params);
    }
  };
}

const todo = (id, title, status) => JSON.stringify({ id, title, description: '', status, priority: 'normal',
  category: '', owner: '', createdAt: '2026-03-01T09:00:00', updatedAt: '2026-03-01T09:00:00', completedAt: '',
  sort_key: id === 'A0001' ? 'h' : 'p' }, null, 2) + '\r\n';

before(async () => {
  ide = await startIde({
    prepare({ root, programData }) {
      const base = path.join(programData, 'Valdrik Systems', 'Harbel', 'ref');
      skillsDir = path.join(base, 'skills');
      const skill = path.join(skillsDir, 'delphi-forms');
      fs.mkdirSync(path.join(skill, 'assets'), { recursive: true });
      fs.writeFileSync(path.join(base, 'instructions.md'), '\r\n  House rules: build before you commit.  \r\n');
      fs.writeFileSync(path.join(skill, 'SKILL.md'),
        '---\nname: delphi-forms\ndescription: >\n  Designing VCL forms\n  with the form tools.\n---\n# Forms\n');
      fs.writeFileSync(path.join(skill, 'checklist.txt'), 'one\r\ntwo\r\n');
      fs.writeFileSync(path.join(skill, 'assets', 'logo.png'), PNG);
      const big = path.join(skill, 'assets', 'huge.png');
      fs.writeFileSync(big, PNG);
      fs.truncateSync(big, BLOB_LIMIT + 1);
      // The example's todos, as the todo satellite stores them.
      const todoDir = path.join(root, 'examples', 'App', '.todo');
      fs.mkdirSync(todoDir, { recursive: true });
      fs.writeFileSync(path.join(todoDir, 'A0001.json'), todo('A0001', 'Centre the About dialog', 'open'));
      fs.writeFileSync(path.join(todoDir, 'A0002.json'), todo('A0002', 'Ship the demo', 'done'));
      fs.writeFileSync(path.join(todoDir, 'A0001.md'), '# Centre it\r\n\r\nOn the main form.\r\n');
    },
  });
  client = await ide.client('zant-resources');
  client.setNotificationHandler(ResourceUpdatedNotificationSchema, record('updated'));
  client.setNotificationHandler(ResourceListChangedNotificationSchema, record('list_changed'));
});
after(async () => ide && (await ide.stop()));

const readText = async (uri) => (await client.readResource({ uri })).contents[0].text;
const readJson = async (uri) => JSON.parse(await readText(uri));

test('the resource list and templates name every resource of the plug-in', async () => {
  const { resources } = await client.listResources();
  const uris = resources.map((r) => r.uri);
  for (const uri of ['delphi-ide://logs', 'delphi-ide://debugger-status', 'tlane://current/list', 'tlane://current/info',
    'harbel://skill/delphi-forms/SKILL.md', 'harbel://skill/delphi-forms/checklist.txt',
    'harbel://skill/delphi-forms/assets/logo.png'])
    assert.ok(uris.includes(uri), `${uri} in ${uris.join(', ')}`);
  const { resourceTemplates } = await client.listResourceTemplates();
  const templates = resourceTemplates.map((t) => t.uriTemplate);
  for (const t of ['delphi-ide://logs/{log}', 'tlane://current/list/{status}', 'tlane://current/todos/{id}',
    'tlane://current/notes/{id}'])
    assert.ok(templates.includes(t), `${t} in ${templates.join(', ')}`);
  const entry = resources.find((r) => r.uri === 'harbel://skill/delphi-forms/SKILL.md');
  assert.equal(entry.name, 'delphi-forms');
  assert.equal(entry.description, 'Designing VCL forms with the form tools.');
  assert.equal(entry.mimeType, 'text/markdown');
  const logo = resources.find((r) => r.uri.endsWith('/logo.png'));
  assert.equal(logo.mimeType, 'image/png');
  assert.equal(logo.size, PNG.length);
});

test('the IDE logs: catalogue, one log with a filter, and the refusals', async () => {
  const catalog = await readJson('delphi-ide://logs');
  const keys = catalog.logs.map((l) => l.key);
  assert.ok(keys.includes('build') && keys.includes('zant') && keys.includes('events'), keys.join(', '));
  assert.match(catalog.hint, /^Read one log via delphi-ide:\/\/logs\/<key>/);
  const zant = catalog.logs.find((l) => l.key === 'zant');
  assert.equal(zant.uri, 'delphi-ide://logs/zant');
  assert.ok(zant.totalLines > 0);

  const log = await readJson('delphi-ide://logs/zant?contains=PLUGIN%20LOADED');
  assert.equal(log.log, 'zant');
  assert.equal(log.filter, 'contains=PLUGIN LOADED');
  assert.ok(log.matchedLines >= 1 && log.returnedLines === log.matchedLines, JSON.stringify(log));
  assert.ok(log.lines.every((l) => /plugin loaded/i.test(l)), JSON.stringify(log.lines));
  assert.equal(log.truncated, false);

  assert.match((await readJson('delphi-ide://logs/events')).error, /^log "events" is not available/);
  assert.match((await readJson('delphi-ide://logs/nowhere')).error, /^unknown log "nowhere" - valid keys: .*zant.*events/);
  assert.equal((await readJson('delphi-ide://logs/zant?contains=')).error, 'empty contains filter');
});

test('the debugger status says that nothing runs', async () => {
  assert.deepEqual(await readJson('delphi-ide://debugger-status'), { running: false });
});

test('the todos of the example project through the todo satellite, and their change notification', async () => {
  const list = await readJson('tlane://current/list');
  assert.deepEqual(list.items.map((t) => t.id).sort(), ['A0001', 'A0002']);
  const done = await readJson('tlane://current/list/done');
  assert.deepEqual(done.items.map((t) => t.id), ['A0002']);
  assert.equal((await readJson('tlane://current/list/ALL')).items.length, 2);
  const one = await readJson('tlane://current/todos/A0001');
  assert.equal(one.title, 'Centre the About dialog');
  assert.equal(await readText('tlane://current/notes/A0001'), '# Centre it\r\n\r\nOn the main form.\r\n');
  assert.equal(await readText('tlane://current/notes/A0002'), '(This todo has no notes file.)');
  // An id from the URI never reaches a file outside the project's todo folder.
  assert.match((await readJson('tlane://current/todos/..%2F..%2FZantDemo')).error, /^Invalid todo id/);
  const info = await readJson('tlane://current/info');
  assert.equal(info.project, 'ZantDemo');
  assert.equal(info.count, 2);
  assert.deepEqual(info.countByStatus, { open: 1, done: 1 });

  await client.subscribeResource({ uri: 'tlane://current/list' });
  const mark = seen.length;
  fs.writeFileSync(ide.file('App', '.todo', 'A0003.json'), todo('A0003', 'Add a splash screen', 'open'));
  await notified(mark, 'updated', (p) => p.uri === 'tlane://current/list');
  await notified(mark, 'updated', (p) => p.uri === 'tlane://current/info');
  assert.equal((await readJson('tlane://current/info')).count, 3);
});

test('skills: content with digests, MIME types and the blob limit; edits and new files while the IDE runs', async () => {
  const skill = path.join(skillsDir, 'delphi-forms');
  const entry = await client.readResource({ uri: 'harbel://skill/delphi-forms/SKILL.md' });
  assert.equal(entry.contents[0].mimeType, 'text/markdown');
  assert.match(entry.contents[0].text, /^---\nname: delphi-forms/);
  const logo = await client.readResource({ uri: 'harbel://skill/delphi-forms/assets/logo.png' });
  assert.deepEqual(Buffer.from(logo.contents[0].blob, 'base64'), PNG);
  await assert.rejects(client.readResource({ uri: 'harbel://skill/delphi-forms/assets/huge.png' }),
    (e) => e instanceof McpError && e.code === -32004 &&
      e.message.includes(`Resource too large: ref\\skills\\delphi-forms\\assets\\huge.png (${BLOB_LIMIT + 1} bytes, limit ${BLOB_LIMIT})`));

  // An edited companion: resources/updated for its URI, and the new content.
  await client.subscribeResource({ uri: 'harbel://skill/delphi-forms/checklist.txt' });
  const mark = seen.length;
  fs.writeFileSync(path.join(skill, 'checklist.txt'), 'one\r\ntwo\r\nthree\r\n');
  await notified(mark, 'updated', (p) => p.uri === 'harbel://skill/delphi-forms/checklist.txt');
  assert.equal(await readText('harbel://skill/delphi-forms/checklist.txt'), 'one\r\ntwo\r\nthree\r\n');

  // A new file: the list changes and names it with its digest's size.
  const added = Buffer.from('SELECT 1;\n');
  placeFile(path.join(skill, 'query.sql'), added);
  let resources = await listedWhen((rs) => rs.some((r) => r.uri.endsWith('/query.sql')), 'query.sql listed');
  const sql = resources.find((r) => r.uri === 'harbel://skill/delphi-forms/query.sql');
  assert.equal(sql.mimeType, 'application/sql');
  assert.equal(sql.size, added.length);
  assert.equal(await readText('harbel://skill/delphi-forms/query.sql'), 'SELECT 1;\n');

  // "SKILL.md" saved as delete and create: the skill goes, then comes back whole with its companions.
  const entryText = fs.readFileSync(path.join(skill, 'SKILL.md'));
  fs.rmSync(path.join(skill, 'SKILL.md'));
  await listedWhen((rs) => !rs.some((r) => r.uri.startsWith('harbel://skill/delphi-forms/')), 'every file of the skill left');
  placeFile(path.join(skill, 'SKILL.md'), entryText);
  const files = ['SKILL.md', 'checklist.txt', 'query.sql', 'assets/logo.png', 'assets/huge.png'];
  await listedWhen((rs) => files.every((f) => rs.some((r) => r.uri === `harbel://skill/delphi-forms/${f}`)),
    'the whole skill back');
});

test('one change of the skills folder is one list change for pushed and polled notifications, and a file just added no update', async () => {
  const call = async (name, args) => JSON.parse((await client.callTool({ name, arguments: args })).content[0].text);
  await call('notifications_subscribe', { clientId: 'skills-poller' });
  await call('notifications_fetch', { clientId: 'skills-poller' });
  const checklist = 'harbel://skill/delphi-forms/checklist.txt';
  await client.subscribeResource({ uri: checklist });
  // A later edit of another file closes each step: the watcher handles the folder's changes in order, so
  // whatever the step caused has arrived once the edit's update has.
  let fences = 0;
  const fence = async () => {
    const mark = seen.length;
    fences += 1;
    placeFile(path.join(skillsDir, 'delphi-forms', 'checklist.txt'), `fence ${fences}\r\n`);
    await notified(mark, 'updated', (p) => p.uri === checklist);
    return seen.length;
  };
  const between = (from, to) => seen.slice(from, to).filter((n) => n.method === 'list_changed' || n.params?.uri !== checklist);
  const staging = path.join(path.dirname(skillsDir), 'staging');

  const start = seen.length;
  placeFile(path.join(skillsDir, 'delphi-forms', 'notes.md'), '# Notes\r\n');
  const afterFile = await fence();
  // A whole skill of three files moved in at once.
  fs.mkdirSync(path.join(staging, 'reports', 'templates'), { recursive: true });
  fs.writeFileSync(path.join(staging, 'reports', 'SKILL.md'), '---\nname: reports\ndescription: Reports\n---\n');
  fs.writeFileSync(path.join(staging, 'reports', 'layout.txt'), 'A4\r\n');
  fs.writeFileSync(path.join(staging, 'reports', 'templates', 'plain.txt'), 'plain\r\n');
  fs.renameSync(path.join(staging, 'reports'), path.join(skillsDir, 'reports'));
  const afterSkill = await fence();

  assert.deepEqual(between(start, afterFile).map((n) => n.method), ['list_changed']);
  assert.deepEqual(between(afterFile, afterSkill).map((n) => n.method), ['list_changed']);
  const { resources } = await client.listResources();
  for (const f of ['delphi-forms/notes.md', 'reports/SKILL.md', 'reports/layout.txt', 'reports/templates/plain.txt'])
    assert.ok(resources.some((r) => r.uri === `harbel://skill/${f}`), f);

  // The polling client's queue holds the same: one list change per step, no update but the fences'.
  const polled = [];
  await withGuard((async () => {
    while (polled.filter((n) => n.method === 'notifications/resources/updated').length < fences)
      polled.push(...(await call('notifications_fetch', { clientId: 'skills-poller' })).notifications);
  })(), 'both fences polled');
  const resourceNotes = polled.filter((n) => n.method.startsWith('notifications/resources/'));
  assert.deepEqual(resourceNotes.map((n) => n.method === 'notifications/resources/updated' ? `updated ${n.params.uri}` : n.method), [
    'notifications/resources/list_changed', `updated ${checklist}`,
    'notifications/resources/list_changed', `updated ${checklist}`]);
});

test('initialize carries the built instructions', async () => {
  const text = client.getInstructions();
  assert.match(text, /^House rules: build before you commit\.\r\n\r\nAvailable skills\. Fetch a skill with resources\/read/);
  assert.ok(text.includes('- delphi-forms: Designing VCL forms with the form tools. (harbel://skill/delphi-forms/SKILL.md)\r\n'), text);
});
