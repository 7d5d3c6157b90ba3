// The database tools end to end on the example, through the official SDK client: db_connect's inventory and
// refusals, db_sql's typed values and scripts, the read-only session against statements the classifier lets
// through, and db_schema on composite keys from the driver's metadata, all on a SQLite file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, textOf } from './harness.mjs';

const PASSWORD = 's3cret-pw';
let ide;
let client;
let shop;  // the SQLite file
let badPath;

before(async () => {
  ide = await startIde({
    prepare: ({ root, appData }) => {
      shop = path.join(root, 'shop.db');
      badPath = path.join(root, 'missing', 'x.db');
      const connections = [
        { name: 'Shop', enabled: true, driverId: 'SQLite', databases: [shop], password: PASSWORD,
          params: { ApiToken: 'tok-123', BusyTimeout: '500' } },
        { name: 'Bad', enabled: true, driverId: 'SQLite', databases: [badPath], password: PASSWORD },
        { name: 'Old', enabled: false, driverId: 'PG', server: 'db.local', port: 5433, databases: [] },
      ];
      fs.writeFileSync(path.join(appData, 'Valdrik Systems', 'ZANT Delphi Tools', 'db.json'),
        JSON.stringify({ version: 1, connections }, null, 2));
    },
  });
  client = await ide.client();
});
after(async () => {
  if (!ide) return;
  const { logs, mcpLog } = await ide.stop();
  assert.ok(logs.some((l) => l.includes('[MCP] [Info] DB connected: Shop (SQLite), database=')), logs.join('\n'));
  assert.deepEqual([...logs, ...mcpLog].filter((l) => l.includes(PASSWORD)), []);
});

const call = (name, args) => client.callTool({ name, arguments: args });
const ok = async (name, args) => {
  const r = await call(name, args);
  assert.notEqual(r.isError, true, `${name} ${JSON.stringify(args)}: ${textOf(r)}`);
  assert.ok(!textOf(r).includes(PASSWORD), textOf(r));
  return JSON.parse(textOf(r));
};
const refusedJson = async (name, args) => {
  const r = await call(name, args);
  assert.equal(r.isError, true, `${name} ${JSON.stringify(args)} should fail: ${textOf(r)}`);
  assert.ok(!textOf(r).includes(PASSWORD), textOf(r));
  return JSON.parse(textOf(r));
};
const refused = async (name, args) => (await refusedJson(name, args)).error;
const sql = (text, extra = {}) => ok('db_sql', { sql: text, ...extra });
const connect = (database, mode) => ok('db_connect', { connection: 'Shop', database, mode });
const count = async (table) => (await sql(`SELECT COUNT(*) AS n FROM ${table}`)).rows[0].n;

test('the database tools are listed with their hints', async () => {
  const { tools } = await client.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  for (const name of ['db_connect', 'db_sql', 'db_schema']) assert.ok(byName[name], name);
  assert.equal(byName.db_schema.annotations?.readOnlyHint, true);
  assert.equal(byName.db_sql.annotations?.destructiveHint, true);
});

test('db_connect: the inventory, its refusals and a masked driver error', async () => {
  const inv = await ok('db_connect', { connection: '' });
  assert.deepEqual(inv.connections.map((c) => [c.name, c.status]), [['Bad', 'enabled'], ['Old', 'disabled'], ['Shop', 'enabled']]);
  assert.deepEqual(inv.connections[2].params, { ApiToken: '***', BusyTimeout: '500' });
  assert.equal(inv.connections[1].port, 5433);
  assert.ok(!JSON.stringify(inv).includes('tok-123'));

  assert.equal(await refused('db_connect', { connection: 'nope', mode: 'root' }),
    'Error: unknown mode "root". Use readonly, readwrite or full.');
  const unknown = await refusedJson('db_connect', { connection: 'nope' });
  assert.equal(unknown.error, 'Error: no connection named "nope". Known connections: Bad, Old (disabled), Shop');
  assert.equal(unknown.connections.length, 3);
  assert.match(await refused('db_connect', { connection: 'old' }), /^Error: connection "Old" is disabled\. Only the user can enable it/);
  assert.equal(await refused('db_connect', { connection: 'Shop', database: 'other.db' }),
    `Error: database "other.db" is not stored on connection "Shop". Stored: ${shop}`);
  const failed = await refused('db_connect', { connection: 'Bad', database: badPath });
  assert.match(failed, /^Error: could not connect - /);
  assert.ok(failed.includes('unable to open database file'), failed);
  assert.equal(await refused('db_sql', { sql: 'SELECT 1' }), 'Error: no active database connection. Call db_connect first.');
});

test('db_sql: typed values, row caps and a script whose failing statement rolls back the first', async () => {
  const c = await connect(shop, 'full');
  assert.deepEqual(c, { connected: true, connection: 'Shop', driver: 'SQLite', database: shop, accessMode: 'full',
    message: 'Connected. db_sql and db_schema are available.' });
  const setup = await sql([
    'CREATE TABLE v (id INTEGER PRIMARY KEY, n INTEGER, amount NUMERIC, d DATE, t TIME, ts DATETIME, b BLOB);',
    "INSERT INTO v VALUES (1, 9000000000, 12.75, '2024-02-29', '07:08:09', '2024-02-29 23:59:58.125', zeroblob(65536));",
    "INSERT INTO v VALUES (2, NULL, NULL, NULL, '07:08:09.250', NULL, zeroblob(65537));",
    'CREATE TABLE a (id INTEGER PRIMARY KEY);',
  ].join('\n'), { script: true, transaction: true });
  assert.equal(setup.executed, 4);

  const r = await sql('SELECT * FROM v ORDER BY id', { maxRows: 1 });
  assert.equal(r.truncated, true);
  assert.equal(r.rowCount, 1);
  const row = r.rows[0];
  assert.deepEqual([row.n, row.amount, row.d, row.t, row.ts], [9000000000, 12.75, '2024-02-29', '07:08:09', '2024-02-29T23:59:58.125']);
  assert.equal(row.b, Buffer.alloc(65536).toString('base64'));
  const second = (await sql('SELECT * FROM v WHERE id = :id', { params: { id: 2 } })).rows[0];
  assert.deepEqual(second, { id: 2, n: null, amount: null, d: null, t: '07:08:09.250', ts: null, b: '<binary 65537 bytes>' });
  assert.match(await refused('db_sql', { sql: 'SELECT 1', maxRows: 10001 }), /maxRows/);

  const script = 'INSERT INTO a VALUES (1);\nINSERT INTO missing VALUES (2);\nINSERT INTO a VALUES (3);';
  const s = await sql(script, { script: true, transaction: true });
  assert.deepEqual([s.executed, s.failed, s.stopped, s.rolledBack], [1, 1, true, true]);
  assert.match(s.statements[1].error, /no such table/);
  assert.equal(await count('a'), 0);
});

test('a read-only session holds against what the classifier lets through', async () => {
  await sql('INSERT INTO a VALUES (1)');
  const c = await connect(shop, 'readonly');
  assert.equal(c.accessMode, 'readonly');
  assert.equal(await refused('db_sql', { sql: 'DELETE FROM a' }),
    'Error: statement is classified as "write", which the current access mode "readonly" does not allow. ' +
    'Reconnect with db_connect using a higher mode (readonly < readwrite < full).');
  for (const text of [
    'WITH x AS (SELECT 1) DELETE FROM a',
    'SELECT * INTO b FROM a',
    'SELECT 1; DELETE FROM a',
    'SELECT 1 /* ; */ ; DELETE FROM a',
    'SELECT 1 -- the rest\n; DELETE FROM a',
    '/* SELECT */ DELETE FROM a',
    'PRAGMA query_only = OFF',
  ]) await refused('db_sql', { sql: text });
  assert.match(await refused('db_sql', { sql: 'WITH x AS (SELECT 1) DELETE FROM a' }), /readonly/);
  assert.match(await refused('db_sql', { sql: 'SELECT 1', script: true }), /requires access mode full, but the session is "readonly"/);
  assert.equal(await count('a'), 1);
});

test('db_schema: tables, columns, composite indexes and foreign keys from the driver metadata', async () => {
  await connect(shop, 'full');
  await sql([
    "CREATE TABLE parent (a INTEGER, b INTEGER, name TEXT DEFAULT 'n', PRIMARY KEY (a, b));",
    'CREATE TABLE child (id INTEGER PRIMARY KEY, pa INTEGER, pb INTEGER, ' +
      'FOREIGN KEY (pa, pb) REFERENCES parent (a, b) ON DELETE CASCADE);',
    'CREATE INDEX ix_child_p ON child (pb, pa);',
  ].join('\n'), { script: true });
  await connect(shop, 'readonly');

  const list = await ok('db_schema', { action: 'List_Tables' });
  assert.deepEqual([list.action, list.driver, list.source, list.schema], ['list_tables', 'SQLite', 'driver-metadata', shop]);
  assert.deepEqual(list.tables.map((t) => t.TABLE_NAME), ['a', 'child', 'parent', 'v']);
  const cols = await ok('db_schema', { action: 'describe', table: 'parent' });
  assert.deepEqual(cols.columns.map((c) => c.COLUMN_NAME), ['a', 'b', 'name']);
  const ix = await ok('db_schema', { action: 'indexes', table: 'child' });
  assert.deepEqual(ix.indexes.filter((i) => i.INDEX_NAME === 'ix_child_p').map((i) => i.COLUMN_NAME), ['pb', 'pa']);
  const pk = await ok('db_schema', { action: 'indexes', table: 'parent' });
  assert.deepEqual(pk.indexes.map((i) => [i.INDEX_TYPE, i.COLUMN_NAME]), [['PRIMARY', 'a'], ['PRIMARY', 'b']]);
  const fk = await ok('db_schema', { action: 'foreign_keys', table: 'child' });
  assert.deepEqual(fk.foreignKeys.map((k) => [k.COLUMN_NAME, k.PKEY_TABLE_NAME, k.PKEY_COLUMN_NAME, k.DELETE_RULE]),
    [['pa', 'parent', 'a', 'CASCADE'], ['pb', 'parent', 'b', 'CASCADE']]);
  assert.match(await refused('db_schema', { action: 'ddl', table: 'parent' }),
    /^Error: action "ddl" is not available for driver "SQLite"/);
  assert.equal(await refused('db_schema', { action: 'describe', table: 'nope' }), `Error: "nope" does not exist in schema "${shop}".`);
  assert.equal(await refused('db_schema', { action: 'describe', table: 'a`b' }), 'Error: "a`b" is not a usable table name.');
});
