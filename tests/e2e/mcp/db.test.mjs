// The database tools end to end on the example, through the official SDK client: db_connect's inventory and
// refusals, db_sql's typed values, parameters and scripts, and db_schema on composite keys from the driver's
// metadata, on a SQLite file; and on SQLite, PostgreSQL and MariaDB alike, the read-only session that writes
// nothing and the read-write session that changes no structure, whatever the statement hides in its comments and
// literals, an escape or a setting, and a cancelled statement that stops on the server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, textOf } from './harness.mjs';

const PASSWORD = 's3cret-pw';
let ide;
let client;
let shop;  // the SQLite file
let badPath;
let longPath;  // a SQLite file whose path is no usable schema name
let outDir;  // where MariaDB is asked to write files
let servers;  // the PostgreSQL and MariaDB servers: db-servers' description of them
let serversProcess;

// Starts db-servers and resolves with its description; it bounds its own waits and always answers or ends.
function startServers() {
  const bin = process.env.ZANT_DB_SERVERS;
  assert.ok(bin, 'ZANT_DB_SERVERS names the db-servers program');
  serversProcess = spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    serversProcess.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(JSON.parse(out.slice(0, out.indexOf('\n'))));
    });
    serversProcess.on('exit', (code) => reject(new Error(`db-servers ended with ${code} before it answered`)));
  });
}

before(async () => {
  servers = await startServers();
  ide = await startIde({
    prepare: ({ root, appData }) => {
      shop = path.join(root, 'shop.db');
      badPath = path.join(root, 'missing', 'x.db');
      longPath = path.join(root, 'd'.repeat(70), 'e'.repeat(70), 'long.db');
      fs.mkdirSync(path.dirname(longPath), { recursive: true });
      outDir = path.join(root, 'out');
      fs.mkdirSync(outDir);
      const server = (s) => ({ server: '127.0.0.1', port: s.port, user: s.user, password: s.password });
      const connections = [
        { name: 'Shop', enabled: true, driverId: 'SQLite', databases: [shop], password: PASSWORD,
          params: { ApiToken: 'tok-123', BusyTimeout: '500' } },
        { name: 'Bad', enabled: true, driverId: 'SQLite', databases: [badPath], password: PASSWORD },
        { name: 'Old', enabled: false, driverId: 'PG', server: 'db.local', port: 5433, databases: [] },
        { name: 'Long', enabled: true, driverId: 'SQLite', databases: [longPath] },
        { name: 'Pg', enabled: true, driverId: 'PG', databases: ['postgres'], ...server(servers.pg) },
        { name: 'Maria', enabled: true, driverId: 'MySQL', databases: ['shop', 'other'], ...server(servers.maria) },
      ];
      fs.writeFileSync(path.join(appData, 'Valdrik Systems', 'ZANT Delphi Tools', 'db.json'),
        JSON.stringify({ version: 1, connections }, null, 2));
    },
  });
  client = await ide.client();
});
after(async () => {
  try {
    if (!ide) return;
    const { logs, mcpLog } = await ide.stop();
    assert.ok(logs.some((l) => l.includes('[MCP] [Info] DB connected: Shop (SQLite), database=')), logs.join('\n'));
    assert.deepEqual([...logs, ...mcpLog].filter((l) => l.includes(PASSWORD)), []);
  } finally {
    if (serversProcess && serversProcess.exitCode === null) {
      const ended = new Promise((resolve) => serversProcess.on('exit', resolve));
      serversProcess.stdin.end();
      await ended;
    }
  }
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
  assert.deepEqual(inv.connections.map((c) => [c.name, c.status]),
    [['Bad', 'enabled'], ['Long', 'enabled'], ['Maria', 'enabled'], ['Old', 'disabled'], ['Pg', 'enabled'], ['Shop', 'enabled']]);
  const byName = Object.fromEntries(inv.connections.map((c) => [c.name, c]));
  assert.deepEqual(byName.Shop.params, { ApiToken: '***', BusyTimeout: '500' });
  assert.equal(byName.Old.port, 5433);
  assert.ok(!JSON.stringify(inv).includes('tok-123'));

  assert.equal(await refused('db_connect', { connection: 'nope', mode: 'root' }),
    'Error: unknown mode "root". Use readonly, readwrite or full.');
  const unknown = await refusedJson('db_connect', { connection: 'nope' });
  assert.equal(unknown.error, 'Error: no connection named "nope". Known connections: Bad, Long, Maria, Old (disabled), Pg, Shop');
  assert.equal(unknown.connections.length, 6);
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
    "SELECT [x'] AS x FROM a; DELETE FROM a --']",
    "SELECT '\\' AS x; DELETE FROM a; --'",
    `ATTACH DATABASE '${path.join(outDir, 'attached.db')}' AS other`,
  ]) await refused('db_sql', { sql: text });
  assert.match(await refused('db_sql', { sql: 'WITH x AS (SELECT 1) DELETE FROM a' }), /readonly/);
  assert.match(await refused('db_sql', { sql: 'SELECT 1', script: true }), /requires access mode full, but the session is "readonly"/);
  assert.equal(await count('a'), 1);
  assert.deepEqual(fs.readdirSync(outDir), []);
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
  assert.deepEqual([list.action, list.driver, list.source, list.schema], ['list_tables', 'SQLite', 'driver-metadata', 'main']);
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
  assert.equal(await refused('db_schema', { action: 'describe', table: 'nope' }), 'Error: "nope" does not exist in schema "main".');
  assert.equal(await refused('db_schema', { action: 'describe', table: 'a`b' }), 'Error: "a`b" is not a usable table name.');
});

test('db_schema: a SQLite database answers as the schema "main", whatever its path', async () => {
  assert.ok(longPath.length > 128);
  await ok('db_connect', { connection: 'Long', database: longPath, mode: 'full' });
  await sql('CREATE TABLE t (id INTEGER PRIMARY KEY)');
  const list = await ok('db_schema', { action: 'list_tables' });
  assert.equal(list.schema, 'main');
  assert.deepEqual(list.tables.map((t) => t.TABLE_NAME), ['t']);
  assert.deepEqual((await ok('db_schema', { action: 'describe', table: 't' })).columns.map((c) => c.COLUMN_NAME), ['id']);
});

test('db_sql: a number binds as it is written, and one that does not fit is refused', async () => {
  await connect(shop, 'full');
  await sql('CREATE TABLE p (id INTEGER PRIMARY KEY)');
  await sql('INSERT INTO p VALUES (-1), (1)');
  const types = (params) => sql('SELECT typeof(:k) AS k, :k AS v', { params });
  assert.deepEqual((await types('{"k": 1e3}')).rows[0], { k: 'integer', v: 1000 });
  assert.deepEqual((await types({ k: 1e3 })).rows[0], { k: 'integer', v: 1000 });
  assert.deepEqual((await types('{"k": 1.5e3}')).rows[0], { k: 'real', v: 1500 });
  assert.deepEqual((await types('{"k": -2.5E1}')).rows[0], { k: 'real', v: -25 });
  assert.deepEqual((await types('{"k": -9223372036854775808}')).rows[0].k, 'integer');
  for (const [params, text] of [
    ['{"id": 18446744073709551615}', '18446744073709551615'],
    ['{"id": 9223372036854775808}', '9223372036854775808'],
    ['{"id": 1e20}', '1e20'],
    [{ id: 1e20 }, '1e+20'],
    ['{"id": 1e-3}', '1e-3'],
  ]) {
    assert.equal(await refused('db_sql', { sql: 'DELETE FROM p WHERE id = :id', params }),
      `Error: "params" member "id": ${text} is not a 64-bit integer, which a number written without "." binds. ` +
      'Nothing was run; pass the value as a string, or write it with a "." to bind a floating-point number.');
  }
  assert.equal(await count('p'), 2);
});

// ---- SQLite, PostgreSQL and MariaDB -----------------------------------------------------------------------------

const out = (name) => path.join(outDir, name);
// Skips the test when the server's programs are not installed; fails it when they are and it did not start.
const serverUp = (t, name) => {
  const s = servers[name];
  if (s.missing) {
    t.skip(s.error);
    return false;
  }
  assert.ok(s.ok, s.error);
  return true;
};
// Each statement is refused: by the classifier, or by the database in the session's mode. A pattern, where given,
// must match the refusal.
const allRefused = async (statements) => {
  for (const entry of statements) {
    const [text, pattern] = Array.isArray(entry) ? entry : [entry];
    const error = await refused('db_sql', { sql: text });
    if (pattern) assert.match(error, pattern, text);
  }
};
const names = (result) => result.rows.map((r) => Object.values(r)[0]);
const dangerousIn = (mode) => new RegExp(`classified as "dangerous", which the current access mode "${mode}"`);
const classifiedIn = (category, mode) =>
  new RegExp(`^Error: statement is classified as "${category}", which the current access mode "${mode}"`);

// The superuser's own client programs, beside the IDE's session: the first column of the first row.
const run = (program, args, env = {}) => new Promise((resolve, reject) => {
  execFile(program, args, { env: { ...process.env, ...env } }, (error, stdout, stderr) => {
    if (error) reject(new Error(`${program}: ${stderr || error.message}`));
    else resolve(stdout.split('\n')[0].split('\t')[0]);
  });
});
const pgAdmin = (query) => run('psql', ['-X', '-h', servers.pg.socketDir, '-p', String(servers.pg.port),
  '-U', servers.pg.user, '-d', 'postgres', '-At', '-c', query]);
const mariaAdmin = (query) => run('mariadb', ['--no-defaults', '-h', '127.0.0.1', '-P', String(servers.maria.port),
  '-u', servers.maria.user, '-N', '-B', '-e', query], { MYSQL_PWD: servers.maria.password });
// Resolves once the condition holds; each try asks the server.
const until = async (condition) => {
  while (!(await condition()));
};

// A db_sql call that the client cancels once the server runs its statement: the server no longer runs it
// afterwards, and the next call is served.
async function cancelStops(text, running) {
  const controller = new AbortController();
  const pending = client.callTool({ name: 'db_sql', arguments: { sql: text } }, undefined,
    { signal: controller.signal, timeout: 600000 });
  const settled = pending.then(() => 'answered', (e) => `${e.name}: ${e.message}`);
  await until(running);
  controller.abort();
  assert.match(await settled, /AbortError/);
  assert.deepEqual((await sql('SELECT 1 AS one')).rows, [{ one: 1 }]);
  assert.equal(await running(), false);
}

// The tables and rows that no refused statement may have changed.
const pgState = async () => [
  names(await sql("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1")), await count('items')];
const mariaState = async () => [
  names(await sql("SELECT CONCAT(TABLE_SCHEMA, '.', TABLE_NAME) FROM information_schema.TABLES " +
    "WHERE TABLE_SCHEMA IN ('shop', 'other') ORDER BY 1")),
  names(await sql("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME IN ('shop', 'other') ORDER BY 1")),
  await count('shop.items'), fs.readdirSync(outDir)];

// Runs the statements as one script of the session (mode full); none may fail.
const script = async (statements) => {
  const r = await sql(statements.join('\n'), { script: true });
  assert.equal(r.failed, 0, JSON.stringify(r));
};

async function setUpMaria() {
  await ok('db_connect', { connection: 'Maria', mode: 'full' });
  await sql('DROP DATABASE IF EXISTS shop');
  await sql('DROP DATABASE IF EXISTS other');
  await sql('CREATE DATABASE shop');
  await sql('CREATE DATABASE other');
  await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'full' });
  await script([
    'CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(20));',
    "INSERT INTO items VALUES (-1, 'minus'), (1, 'a'), (2, 'b'), (3, 'c');",
    'CREATE PROCEDURE p() CREATE TABLE t3 (a INT);',
  ]);
}

async function setUpPg() {
  await ok('db_connect', { connection: 'Pg', database: 'postgres', mode: 'full' });
  await script([
    'DROP TABLE IF EXISTS items, t2, t4;',
    'CREATE TABLE items (id int PRIMARY KEY, name text);',
    "INSERT INTO items VALUES (-1, 'minus'), (1, 'a'), (2, 'b'), (3, 'c');",
  ]);
}

test('a read-only session writes nothing and reaches no administration: PostgreSQL', async (t) => {
  if (!serverUp(t, 'pg')) return;
  await setUpPg();
  await ok('db_connect', { connection: 'Pg', database: 'postgres', mode: 'readonly' });
  const before = await pgState();
  const pid = (await sql('SELECT pg_backend_pid() AS pid')).rows[0].pid;
  await allRefused([
    ['SELECT pg_terminate_backend(pg_backend_pid())', dangerousIn('readonly')],
    ['SELECT pg_cancel_backend(pg_backend_pid())', dangerousIn('readonly')],
    ['SELECT pg_reload_conf()', dangerousIn('readonly')],
    ['SELECT pg_rotate_logfile()', dangerousIn('readonly')],
    ['SELECT pg_catalog.pg_reload_conf() AS r', dangerousIn('readonly')],
    ['SELECT "pg_reload_conf"()', dangerousIn('readonly')],
    ["SELECT lo_import('/etc/hostname')", dangerousIn('readonly')],
    ["SELECT * FROM pg_ls_dir('.')", dangerousIn('readonly')],
    ["SELECT query_to_xml('SELECT pg_reload_conf()', true, true, '')", dangerousIn('readonly')],
    'EXPLAIN ANALYZE CREATE TABLE t2 AS SELECT 1',
    'EXPLAIN (ANALYZE) DELETE FROM items',
    'SELECT * INTO t2 FROM items',
    'SELECT 1 # 2 AS x INTO t2',
    "SELECT '\\' AS a, 1 AS x INTO t2 --'",
    "SELECT $$'$$ AS a, 1 AS x INTO t2 --'",
    "SELECT $q$'$q$ AS a, 1 AS x INTO t2 --'",
    '/* /* */ SELECT 1 */ DELETE FROM items',
    'WITH d AS (DELETE FROM items RETURNING id) SELECT * FROM d',
  ]);
  // The session is the same one: nothing ended it.
  assert.equal((await sql('SELECT pg_backend_pid() AS pid')).rows[0].pid, pid);
  assert.deepEqual(await pgState(), before);
});

test('a read-only session writes nothing and stays in its databases: MariaDB', async (t) => {
  if (!serverUp(t, 'maria')) return;
  await setUpMaria();
  await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'readonly' });
  const before = await mariaState();
  await allRefused([
    `SELECT name FROM items WHERE id > 0 --1 INTO OUTFILE '${out('a.txt')}'`,
    `SELECT name FROM items WHERE id > 0 -- 1\n INTO OUTFILE '${out('b.txt')}'`,
    `SELECT name FROM items /*!50000 INTO OUTFILE '${out('c.txt')}' */`,
    `SELECT name FROM items /*M!100000 INTO DUMPFILE '${out('d.txt')}' */`,
    `SELECT name FROM items # a comment\n INTO OUTFILE '${out('e.txt')}'`,
    `SET STATEMENT max_statement_time=100 FOR SELECT name FROM items INTO OUTFILE '${out('f.txt')}'`,
    'SET STATEMENT max_statement_time=100 FOR DELETE FROM items',
    'SELECT id INTO @x FROM items LIMIT 1',
    ['USE mysql', /^Error: USE of database "mysql" is refused in access mode "readonly"/],
    ['USE `mysql`', /USE of database "mysql"/],
    ["SELECT LOAD_FILE('/etc/hostname')", dangerousIn('readonly')],
  ]);
  assert.deepEqual(await sql('USE other'), { affectedRows: 0, ok: true, category: 'read', accessMode: 'readonly' });
  assert.deepEqual(names(await sql('SELECT DATABASE()')), ['other']);
  await sql('USE shop');
  assert.deepEqual(await mariaState(), before);

  // The server writes such a file where the mode allows it, and the answer says what the statement did.
  await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'full' });
  // (MariaDB reads "id > 0 --1" as "id > 0 - -1".)
  assert.deepEqual(await sql(`SELECT name FROM items WHERE id > 0 --1 INTO OUTFILE '${out('full.txt')}'`),
    { affectedRows: 2, ok: true, category: 'dangerous', accessMode: 'full' });
  assert.equal(fs.readFileSync(out('full.txt'), 'utf8'), 'b\nc\n');
  fs.rmSync(out('full.txt'));
});

test('a read-write session changes no structure: SQLite', async () => {
  await connect(shop, 'readwrite');
  const before = [names(await sql('SELECT name FROM sqlite_master ORDER BY name')), await count('a')];
  await allRefused([
    "SELECT [x'] AS x FROM a; DROP TABLE a --']",
    "SELECT '\\' AS x; DROP TABLE a; --'",
  ]);
  assert.deepEqual([names(await sql('SELECT name FROM sqlite_master ORDER BY name')), await count('a')], before);
});

test('a read-write session changes no structure: PostgreSQL', async (t) => {
  if (!serverUp(t, 'pg')) return;
  await setUpPg();
  await ok('db_connect', { connection: 'Pg', database: 'postgres', mode: 'readwrite' });
  const before = await pgState();
  const ddl = /classified as "ddl", which the current access mode "readwrite"/;
  await allRefused([
    ['EXPLAIN ANALYZE CREATE TABLE t2 AS SELECT 1', ddl],
    ['EXPLAIN (ANALYZE, COSTS OFF) CREATE TABLE t2 AS SELECT 1', ddl],
    ['SELECT * INTO t2 FROM items', ddl],
    ['SELECT 1 # 2 AS x INTO t2', ddl],
    ["SELECT '\\' AS a, 1 AS x INTO t2 --'", ddl],
    ["SELECT $$'$$ AS a, 1 AS x INTO t2 --'", ddl],
    ['/* /* */ SELECT 1 */ DROP TABLE items', ddl],
    ['WITH x AS (SELECT 1 AS a) SELECT * INTO t2 FROM x', ddl],
    ['SELECT pg_reload_conf()', dangerousIn('readwrite')],
  ]);
  // A session may not change how its later text is read; one that reads backslashes as escapes from the start
  // has its strings read so.
  await allRefused([['SET standard_conforming_strings = off', dangerousIn('readwrite')]]);
  await pgAdmin('ALTER ROLE zant SET standard_conforming_strings = off');
  await ok('db_connect', { connection: 'Pg', database: 'postgres', mode: 'readwrite' });
  await allRefused([["SELECT 'a\\'' AS a, 1 AS x INTO t2 --'", ddl]]);
  await pgAdmin('ALTER ROLE zant RESET standard_conforming_strings');
  await ok('db_connect', { connection: 'Pg', database: 'postgres', mode: 'readwrite' });
  assert.deepEqual(await pgState(), before);
  // A write that hides behind WITH is a write, and runs.
  assert.equal((await sql("WITH x AS (SELECT 1) UPDATE items SET name = 'z' WHERE id = 3")).category, 'write');

  // SELECT ... INTO runs in mode full, and the answer says what it did.
  await ok('db_connect', { connection: 'Pg', database: 'postgres', mode: 'full' });
  assert.deepEqual(await sql('SELECT * INTO t4 FROM items'), { affectedRows: 4, ok: true, category: 'ddl', accessMode: 'full' });
  assert.equal(await count('t4'), 4);
});

test('a read-write session changes no structure and writes no file: MariaDB', async (t) => {
  if (!serverUp(t, 'maria')) return;
  await setUpMaria();
  await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'readwrite' });
  const before = await mariaState();
  const ddl = /classified as "ddl", which the current access mode "readwrite"/;
  const prefix = 'SET STATEMENT max_statement_time=100 FOR ';
  await allRefused([
    [`${prefix}DROP TABLE items`, ddl],
    [`${prefix}CREATE TABLE t2 (a INT)`, ddl],
    [`${prefix}DROP DATABASE other`, ddl],
    [`${prefix}CALL p()`, dangerousIn('readwrite')],
    [`${prefix}GRANT SELECT ON shop.* TO 'zant'@'127.0.0.1'`, dangerousIn('readwrite')],
    [`${prefix}SELECT name FROM items INTO OUTFILE '${out('g.txt')}'`, dangerousIn('readwrite')],
    [`SELECT name FROM items WHERE id > 0 --1 INTO OUTFILE '${out('h.txt')}'`, dangerousIn('readwrite')],
    [`SELECT name FROM items INTO DUMPFILE '${out('i.txt')}'`, dangerousIn('readwrite')],
    '/*! DROP TABLE items */',
    'SELECT 1 /*!99999 , (SELECT 1) */',
  ]);
  // A session may not switch off backslash escapes or read "..." as names; one that does so from the start has
  // its quotes read so.
  await allRefused([["SET sql_mode = 'NO_BACKSLASH_ESCAPES'", dangerousIn('readwrite')]]);
  for (const [mode, text] of [
    ['NO_BACKSLASH_ESCAPES', `SELECT 'a\\' INTO OUTFILE '${out('j.txt')}' -- '`],
    ['ANSI_QUOTES', `SELECT 1 AS "a\\" INTO OUTFILE '${out('k.txt')}' -- "`],
    ['MSSQL', `SELECT [x'] INTO OUTFILE '${out('l.txt')}' -- ']`],
  ]) {
    await mariaAdmin(`SET GLOBAL sql_mode = '${mode}'`);
    await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'readwrite' });
    await allRefused([[text, dangerousIn('readwrite')]]);
  }
  await mariaAdmin('SET GLOBAL sql_mode = DEFAULT');
  await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'readwrite' });
  assert.deepEqual(await mariaState(), before);

  // SELECT ... INTO a variable runs, answers what it did, and the variable holds the value.
  assert.deepEqual(await sql('SELECT id INTO @x FROM items WHERE id = 2'),
    { affectedRows: 1, ok: true, category: 'write', accessMode: 'readwrite' });
  assert.deepEqual((await sql('SELECT @x AS x')).rows, [{ x: 2 }]);
  // A number that does not fit the bound type reaches no row: -1 is not what was asked for.
  await refused('db_sql', { sql: 'DELETE FROM items WHERE id = :id', params: '{"id": 18446744073709551615}' });
  assert.equal(await count('items'), 4);
});

test('db_sql on MariaDB: unsigned 64-bit values and times before zero', async (t) => {
  if (!serverUp(t, 'maria')) return;
  await setUpMaria();
  await sql('CREATE TABLE nums (id INT PRIMARY KEY, u BIGINT UNSIGNED, t TIME(3))');
  await sql("INSERT INTO nums VALUES (1, 18446744073709551615, '-07:08:09.250'), (2, 9223372036854775808, '-00:00:01'), " +
    "(3, 5, '838:59:59'), (4, NULL, '07:08:09')");
  const r = await sql('SELECT u, t FROM nums ORDER BY id');
  assert.deepEqual(r.rows, [
    { u: '18446744073709551615', t: '-07:08:09.250' },
    { u: '9223372036854775808', t: '-00:00:01' },
    { u: 5, t: '838:59:59' },
    { u: null, t: '07:08:09' },
  ]);
  // Read back as they were written.
  assert.equal(await count("nums WHERE u = 18446744073709551615 AND t = '-07:08:09.250'"), 1);
});

// ---- Statements that hid what they do, and plain ones that were refused -------------------------------------

test('PostgreSQL: escaped names, SQL as text, locks and catalogues are refused by mode, plain statements run', async (t) => {
  if (!serverUp(t, 'pg')) return;
  await setUpPg();
  await ok('db_connect', { connection: 'Pg', database: 'postgres', mode: 'readonly' });
  const pid = (await sql('SELECT pg_backend_pid() AS pid')).rows[0].pid;
  const before = await pgState();
  await allRefused([
    [`SELECT U&"pg_termi\\006Eate_backend"(${pid})`, classifiedIn('dangerous', 'readonly')],
    ["SELECT u&\"pg_read_fil!0065\" UESCAPE '!' ('/etc/hostname')", classifiedIn('dangerous', 'readonly')],
    [`SELECT * FROM ts_stat($$SELECT to_tsvector(pg_terminate_backend(${pid})::text)$$)`, classifiedIn('dangerous', 'readonly')],
    ['SELECT pg_stat_reset()', classifiedIn('dangerous', 'readonly')],
    ['SELECT pg_advisory_lock(42)', classifiedIn('write', 'readonly')],
  ]);
  assert.equal((await sql('SELECT pg_backend_pid() AS pid')).rows[0].pid, pid);
  await ok('db_connect', { connection: 'Pg', database: 'postgres', mode: 'readwrite' });
  await allRefused([
    ["UPDATE pg_authid SET rolsuper = false WHERE rolname = 'zant'", classifiedIn('dangerous', 'readwrite')],
    ["SET client_encoding = 'GBK'", classifiedIn('dangerous', 'readwrite')],
    ['SET ROLE pg_monitor', classifiedIn('dangerous', 'readwrite')],
  ]);
  assert.equal(await pgAdmin("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory'"), '0');
  assert.equal(await pgAdmin("SELECT rolsuper FROM pg_authid WHERE rolname = 'zant'"), 't');
  assert.deepEqual(await pgState(), before);

  const merged = await sql('MERGE INTO items USING (VALUES (7)) AS s(id) ON items.id = s.id ' +
    "WHEN NOT MATCHED THEN INSERT VALUES (s.id, 'merged')");
  assert.deepEqual([merged.category, merged.affectedRows], ['write', 1]);
  assert.deepEqual((await sql("SELECT 'C:\\' AS path, 'a;b' AS list")).rows, [{ path: 'C:\\', list: 'a;b' }]);
  await sql("UPDATE items SET name = $ä$ratio :x per unit$ä$ WHERE id = 7", { params: { x: 5 } });
  assert.equal(await pgAdmin('SELECT name FROM items WHERE id = 7'), 'ratio :x per unit');
  assert.match(await refused('db_sql', { sql: 'UPDATE items SET name = :n WHERE id = 7', params: { n: 'abc\u0000def' } }),
    /Parameter \[n\] holds the character NUL \(at byte 4\)/);
  assert.equal(await pgAdmin('SELECT name FROM items WHERE id = 7'), 'ratio :x per unit');
});

test('MariaDB: every assignment of SET, accounts, system tables and USE are refused by mode', async (t) => {
  if (!serverUp(t, 'maria')) return;
  await setUpMaria();
  await mariaAdmin('CREATE DATABASE IF NOT EXISTS `shop$x`');
  await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'readonly' });
  await allRefused([
    ["SELECT GET_LOCK('lk', 0)", classifiedIn('write', 'readonly')],
    ['USE shop$x', /^Error: USE of database "shop\$x" is refused in access mode "readonly"/],
  ]);
  await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'readwrite' });
  const connections = await mariaAdmin('SELECT @@GLOBAL.max_connections');
  await allRefused([
    ['SET @a = 1, GLOBAL max_connections = 77', classifiedIn('dangerous', 'readwrite')],
    [`SET @a = 1, @@global.general_log_file = '${out('g.log')}'`, classifiedIn('dangerous', 'readwrite')],
    ["SET PASSWORD FOR 'zant'@'127.0.0.1' = PASSWORD('x')", classifiedIn('dangerous', 'readwrite')],
    ['SET NAMES gbk', classifiedIn('dangerous', 'readwrite')],
    ["INSERT INTO mysql.global_priv VALUES ('%', 'intruder', '{}')", classifiedIn('dangerous', 'readwrite')],
  ]);
  assert.equal(await mariaAdmin('SELECT @@GLOBAL.max_connections'), connections);
  assert.equal(await mariaAdmin("SELECT COUNT(*) FROM mysql.global_priv WHERE User = 'intruder'"), '0');
  assert.equal(await mariaAdmin("SELECT IS_USED_LOCK('lk') IS NULL"), '1');
  assert.deepEqual(fs.readdirSync(outDir), []);
  await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'readonly' });
  assert.equal((await sql("SELECT name FROM items WHERE name = 'O\\'Brien' OR name LIKE '%;%'")).rowCount, 0);
});

test('SQLite: the tokenizer interface is refused in every mode, and RELEASE ends a savepoint', async () => {
  await connect(shop, 'readonly');
  await allRefused([["SELECT fts3_tokenizer('simple')", classifiedIn('dangerous', 'readonly')]]);
  await connect(shop, 'readwrite');
  await allRefused([
    ["SELECT fts3_tokenizer('simple', x'4141414141414141')", classifiedIn('dangerous', 'readwrite')],
    ["UPDATE sqlite_master SET sql = 'CREATE TABLE a (b)' WHERE name = 'a'", classifiedIn('ddl', 'readwrite')],
  ]);
  await sql('SAVEPOINT s1');
  await sql('INSERT INTO a VALUES (42)');
  assert.equal((await sql('RELEASE SAVEPOINT s1')).category, 'write');
  assert.equal(await count('a WHERE id = 42'), 1);
});

test('a cancelled db_sql stops its statement on the server: PostgreSQL and MariaDB', async (t) => {
  if (servers.pg.ok) {
    await setUpPg();
    await ok('db_connect', { connection: 'Pg', database: 'postgres', mode: 'readonly' });
    await cancelStops('SELECT pg_sleep(600)', async () =>
      (await pgAdmin("SELECT COUNT(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(600)' AND state = 'active'")) !== '0');
  }
  if (servers.maria.ok) {
    await setUpMaria();
    await ok('db_connect', { connection: 'Maria', database: 'shop', mode: 'readonly' });
    await cancelStops('SELECT SLEEP(600)', async () =>
      (await mariaAdmin("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(600)'")) !== '0');
  }
  if (!servers.pg.ok && !servers.maria.ok) t.skip('no database server');
});

