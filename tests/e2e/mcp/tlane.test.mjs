// The todo bridge tools end to end through the official SDK client: the thirteen tlane_* tools on the example's
// active project with the real todo satellite, their guard rails (the active project, the revision check, the
// anchors and the relation kind), add with its status follow-up and its rollback, and an IDE whose "Plugins"
// folder has no todo satellite.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, textOf } from './harness.mjs';

const PROJECT = 'ZantDemo';
const TOOLS = ['tlane_add', 'tlane_list', 'tlane_get', 'tlane_update', 'tlane_delete', 'tlane_clear_done',
  'tlane_set_notes', 'tlane_check_modified', 'tlane_show', 'tlane_get_selected', 'tlane_move',
  'tlane_set_relations', 'tlane_rebalance'];

let ide;
let client;
let todoDir;

before(async () => {
  ide = await startIde();
  todoDir = ide.file('App', '.todo');
  client = await ide.client('zant-tlane');
});
after(async () => ide && (await ide.stop()));

async function call(name, args = {}, who = client) {
  const result = await who.callTool({ name, arguments: { project: PROJECT, ...args } });
  const text = textOf(result);
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { error: result.isError === true, text, json };
}

async function ok(name, args) {
  const r = await call(name, args);
  assert.equal(r.error, false, `${name}: ${r.text}`);
  return r.json;
}

async function refused(name, args, re) {
  const r = await call(name, args);
  assert.equal(r.error, true, `${name} should be refused: ${r.text}`);
  assert.match(r.text, re);
  return r.json;
}

const ids = async (status) => (await ok('tlane_list', status ? { status } : {})).items.map((t) => t.id);
// The manual order: by sort key.
const order = async () => (await ok('tlane_list')).items.sort((x, y) => (x.sort_key < y.sort_key ? -1 : 1)).map((t) => t.id);
// The service writes its notes files with a byte-order mark.
const notesOf = (id) => fs.readFileSync(path.join(todoDir, `${id}.md`), 'utf8').replace(/^\uFEFF/, '');
const todoFiles = () => (fs.existsSync(todoDir) ? fs.readdirSync(todoDir).sort() : []);

test('the thirteen tools are listed with the project parameter first and their hints', async () => {
  const { tools } = await client.listTools();
  const byName = new Map(tools.map((t) => [t.name, t]));
  for (const name of TOOLS) {
    const t = byName.get(name);
    assert.ok(t, `${name} is listed`);
    assert.equal(Object.keys(t.inputSchema.properties)[0], 'project', name);
    assert.ok(t.inputSchema.required.includes('project'), name);
    assert.match(t.description, /Operates on the ACTIVE Delphi project: the required "project" parameter must name it/);
    assert.equal(t.annotations.openWorldHint, false, name);
  }
  const hints = (name) => {
    const a = byName.get(name).annotations;
    return [a.readOnlyHint, a.destructiveHint, a.idempotentHint];
  };
  assert.deepEqual(hints('tlane_list'), [true, false, false]);
  assert.deepEqual(hints('tlane_delete'), [false, true, true]);
  assert.deepEqual(hints('tlane_rebalance'), [false, true, false]);
  assert.deepEqual(byName.get('tlane_set_relations').inputSchema.properties.kind.enum,
    ['blocked_by', 'relates_to', 'duplicate_of']);
});

test('only the active project is accepted, by name, file name or full path in any case', async () => {
  const blank = await refused('tlane_list', { project: '  ' }, /project parameter is required/);
  assert.equal(blank.activeProject, PROJECT);
  assert.match(blank.hint, /pass "ZantDemo" to confirm/);
  const other = await refused('tlane_add', { project: 'ZantDemoDesign', title: 'lost' }, /project mismatch: \\"ZantDemoDesign\\" is not the active project/);
  assert.equal(other.activeProject, PROJECT);
  assert.equal(other.activeProjectDir, ide.file('App'));
  assert.deepEqual(todoFiles(), []);
  for (const project of ['zantdemo', ' ZantDemo.DPROJ ', ide.file('App', 'ZantDemo.dproj')])
    assert.ok(Array.isArray((await ok('tlane_list', { project })).items), project);
});

test('tlane_add creates the todo with its status, notes and revision, and leaves nothing behind on a refusal', async () => {
  const started = await ok('tlane_add', { title: 'Centre the About dialog', status: 'in_progress', priority: 'high',
    category: 'ui', owner: 'me', note: '# Centre it\n\nOn the main form.\n' });
  assert.match(started.id, /^A\d{4}$/);
  assert.equal(started.status, 'in_progress');
  assert.equal(started.priority, 'high');
  assert.match(started.revision, /^[0-9a-f]{16}$/);
  // The notes went out with CR LF, and the revision of the answer already covers them.
  assert.equal(notesOf(started.id), '# Centre it\r\n\r\nOn the main form.\r\n');
  const read = await ok('tlane_get', { id: started.id });
  assert.equal(read.revision, started.revision);
  assert.equal(read.notes.replace(/^\uFEFF/, ''), '# Centre it\r\n\r\nOn the main form.\r\n');

  // "OPEN" is the service's own default: one write, status open.
  const plain = await ok('tlane_add', { title: 'Ship the demo', status: 'OPEN' });
  assert.equal(plain.status, 'open');

  // An unknown status is refused by the follow-up, and the todo created for it is gone again.
  const files = todoFiles();
  await refused('tlane_add', { title: 'Never kept', status: 'someday' },
    /Invalid status: someday\. Valid values: open, tbd, in_progress, testing, done, cancelled, deferred, ext/);
  await refused('tlane_add', { title: 'Never made', priority: 'urgent' },
    /Invalid priority: urgent\. Valid values: critical, high, normal, low/);
  assert.deepEqual(todoFiles(), files);
  assert.ok(!(await ok('tlane_list')).items.some((t) => t.title.startsWith('Never')));
});

test('the revision check lets the first write through and refuses a stale one without writing', async () => {
  const [id] = await ids();
  const { revision } = await ok('tlane_get', { id });
  const updated = await ok('tlane_update', { id, title: 'Centre the About dialog on the main form',
    expectedRevision: revision.toUpperCase() });
  assert.equal(updated.title, 'Centre the About dialog on the main form');
  assert.notEqual(updated.revision, revision);
  assert.equal((await ok('tlane_get', { id })).revision, updated.revision);

  const file = path.join(todoDir, `${id}.json`);
  const before = fs.readFileSync(file, 'utf8');
  const stale = await refused('tlane_update', { id, title: 'Again', expectedRevision: revision },
    new RegExp(`Todo ${id} changed since revision ${revision} was read \\(now ${updated.revision}\\) - nothing was written`));
  assert.deepEqual([stale.id, stale.expectedRevision, stale.currentRevision], [id, revision, updated.revision]);
  await refused('tlane_set_notes', { id, content: 'gone', expectedRevision: revision }, /changed since revision/);
  await refused('tlane_set_relations', { id, kind: 'relates_to', ids: '', expectedRevision: revision }, /changed since revision/);
  await refused('tlane_delete', { id, expectedRevision: revision }, /changed since revision/);
  assert.equal(fs.readFileSync(file, 'utf8'), before);

  // Blanks count as no revision; a revision for a todo that does not exist leaves the answer to the service.
  assert.equal((await ok('tlane_update', { id, owner: 'you', expectedRevision: '   ' })).owner, 'you');
  await refused('tlane_update', { id: 'A9999', title: 'x', expectedRevision: revision }, /Todo not found: A9999/);

  const notes = await ok('tlane_set_notes', { id, content: 'line one\nline two', expectedRevision: (await ok('tlane_get', { id })).revision });
  assert.equal(notes.success, true);
  assert.match(notes.revision, /^[0-9a-f]{16}$/);
  assert.equal(notesOf(id), 'line one\r\nline two');
});

test('a todo id, title or notes left out or blank is refused naming the member, and nothing is written', async () => {
  const [id, other] = await ids();
  const snapshot = () => todoFiles().map((f) => [f, fs.readFileSync(path.join(todoDir, f), 'utf8')]);
  const before = snapshot();
  const missing = (tool, names, required) => `Error: ${tool} needs the parameter(s) ${names}. Nothing was executed - a `
    + 'required parameter that is left out is not taken as empty (pass "" where an empty value is meant). Required '
    + `parameters: ${required}.`;
  const blank = (name) => `Error: Missing value for "${name}" - this parameter is required.`;
  const cases = [
    ['tlane_get', {}, 'id', 'project, id'],
    ['tlane_update', { title: 'x' }, 'id', 'project, id'],
    ['tlane_delete', {}, 'id', 'project, id'],
    ['tlane_set_notes', { content: 'gone' }, 'id', 'project, id, content'],
    ['tlane_set_notes', { id }, 'content', 'project, id, content'],
    ['tlane_set_relations', { kind: 'relates_to', ids: other }, 'id', 'project, id, kind'],
    ['tlane_show', {}, 'id', 'project, id'],
    ['tlane_move', { after_id: other }, 'todo_id', 'project, todo_id'],
    ['tlane_add', { description: 'no title' }, 'title', 'project, title'],
  ];
  for (const [tool, args, names, required] of cases) {
    const r = await refused(tool, args, /needs the parameter/);
    assert.equal(r.error, missing(tool, names, required), tool);
    assert.deepEqual(r.missingParameters, names.split(', '), tool);
    for (const value of ['', '  ']) {
      if (names === 'content') continue;  // empty notes are notes the caller asked for
      const given = await refused(tool, { ...args, [names]: value }, /Missing value/);
      assert.equal(given.error, blank(names), `${tool} ${JSON.stringify(value)}`);
    }
  }
  assert.deepEqual(snapshot(), before);
});

test('relations are set per kind and read back with their backlinks', async () => {
  const [first, second] = await ids();
  const third = (await ok('tlane_add', { title: 'Write the release notes' })).id;
  const set = await ok('tlane_set_relations', { id: third, kind: 'Blocked_By', ids: ` ${first} , ,${second}` });
  assert.deepEqual(set.blocked_by, [first, second]);
  assert.match(set.revision, /^[0-9a-f]{16}$/);
  const read = await ok('tlane_get', { id: third });
  assert.deepEqual(read.relations, { blocked_by: [first, second], relates_to: [], duplicate_of: null });
  for (const member of ['blocked_by', 'relates_to', 'duplicate_of']) assert.ok(!(member in read), member);
  assert.deepEqual((await ok('tlane_get', { id: first })).incoming_relations.blocked_by_others, [third]);

  await refused('tlane_set_relations', { id: third, kind: 'parent_of', ids: first },
    /Invalid kind: \\"parent_of\\"\. Valid values: blocked_by, relates_to, duplicate_of/);
  await refused('tlane_set_relations', { id: third, kind: 'relates_to', ids: '[]' }, /Unknown todo id\(s\): \[\]/);
  await refused('tlane_set_relations', { id: first, kind: 'blocked_by', ids: third }, /Cycle detected in blocked_by relation/);
  assert.deepEqual((await ok('tlane_set_relations', { id: third, kind: 'blocked_by', ids: '' })).blocked_by, []);
});

test('tlane_move needs an anchor and places the todo; tlane_rebalance keeps the order', async () => {
  const before = await order();
  await refused('tlane_move', { todo_id: before[0], before_id: ' ', after_id: '' }, /give before_id, after_id or both/);
  const last = before[before.length - 1];
  const moved = await ok('tlane_move', { todo_id: last, after_id: before[0] });
  assert.equal(moved.id, last);
  const now = await order();
  assert.deepEqual(now, [last, ...before.slice(0, -1)]);
  await refused('tlane_move', { todo_id: last, before_id: 'A9999' }, /A9999/);
  const balanced = await ok('tlane_rebalance');
  assert.equal(typeof balanced.rebalanced, 'number');
  assert.deepEqual(await order(), now);
});

test('the selection of the todo window, tlane_show and tlane_check_modified', async () => {
  await refused('tlane_get_selected', {}, /No todo selected in the Tasklane window/);
  const [id] = await ids();
  assert.deepEqual(await ok('tlane_show', { id }), { shown: id, project: PROJECT });
  const selected = await ok('tlane_get_selected');
  assert.equal(selected.project, PROJECT);
  assert.equal(selected.projectDir, ide.file('App'));
  assert.equal(selected.selectedCount, 1);
  assert.deepEqual(selected.items.map((t) => t.id), [id]);
  // An unknown id is shown as asked, and no error.
  assert.deepEqual(await ok('tlane_show', { id: 'A9999' }), { shown: 'A9999', project: PROJECT });

  const first = await ok('tlane_check_modified');
  assert.equal(typeof first.modified, 'boolean');
  await ok('tlane_update', { id, priority: 'low' });
  const second = await ok('tlane_check_modified');
  assert.equal(second.baseline, 'existing');
  assert.equal(second.modified, true);
  assert.ok(second.changedIds.includes(id), JSON.stringify(second));
  assert.equal((await ok('tlane_check_modified')).modified, false);
});

test('status filters, deleting and clearing the finished todos', async () => {
  await refused('tlane_list', { status: 'later' }, /later/);
  const [a, b, c] = await ids();
  await ok('tlane_update', { id: a, status: 'done' });
  await ok('tlane_update', { id: b, status: 'cancelled' });
  assert.deepEqual(await ids('done'), [a]);
  assert.deepEqual(await ids('all'), await ids());
  const deleted = await ok('tlane_delete', { id: c, expectedRevision: (await ok('tlane_get', { id: c })).revision });
  assert.deepEqual(deleted, { deleted: c, project: PROJECT });
  const cleared = await ok('tlane_clear_done');
  assert.equal(cleared.cleared, 2);
  assert.deepEqual(await ids('done'), []);
  assert.ok(!todoFiles().some((f) => f.startsWith(a) || f.startsWith(b) || f.startsWith(c)), todoFiles().join(', '));
});

test('without the todo satellite in Plugins every tool answers that it is not loaded, after its own checks', async () => {
  const download = 'https://downloads.example/tasklane';
  const bare = await startIde({
    withoutPlugins: ['Zant_TLanePlugin.dll', 'Zant_TLaneKanban.dll'],
    // The user's settings name where the satellite can be had.
    prepare({ appData }) {
      const file = path.join(appData, 'Valdrik Systems', 'ZANT Delphi Tools', 'mcp-config.json');
      const config = JSON.parse(fs.readFileSync(file, 'utf8'));
      fs.writeFileSync(file, JSON.stringify({ ...config, todoPluginDownloadUrl: download }, null, 2) + '\r\n');
    },
  });
  try {
    const other = await bare.client('zant-tlane-bare');
    const { tools } = await other.listTools();
    const pool = { id: 'A0001', todo_id: 'A0001', before_id: 'A0002', kind: 'relates_to', title: 't', content: 'c' };
    for (const name of TOOLS) {
      const tool = tools.find((t) => t.name === name);
      assert.ok(tool, name);
      const args = Object.fromEntries(Object.entries(pool).filter(([k]) => k in tool.inputSchema.properties));
      const r = await call(name, args, other);
      assert.equal(r.error, true, `${name}: ${r.text}`);
      assert.equal(r.json.error, 'TLane plugin not loaded', name);
      assert.equal(r.json.hint, `The Tasklane plugin is not installed. Get it at ${download}`, name);
    }
    // The project comes first, then the anchors of tlane_move, then the plug-in.
    const mismatch = await call('tlane_move', { project: 'Elsewhere', todo_id: 'A0001' }, other);
    assert.match(mismatch.json.error, /project mismatch/);
    const anchors = await call('tlane_move', { todo_id: 'A0001' }, other);
    assert.match(anchors.json.error, /give before_id, after_id or both/);
  } finally {
    await bare.stop();
  }
});
