// End-to-end tests of Portavel.dll's MCP server, driven by the official MCP TypeScript SDK client and by raw HTTP.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import http from 'node:http';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { ResourceUpdatedNotificationSchema, McpError } from '@modelcontextprotocol/sdk/types.js';

const HOST_BIN = process.env.ZANT_MCP_TEST_HOST;
// Hang guard for every wait below; nothing here measures time.
const GUARD_MS = 60000;

let host;

function withGuard(promise, what) {
  let timer;
  const guard = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`hang guard: ${what}`)), GUARD_MS);
  });
  return Promise.race([promise, guard]).finally(() => clearTimeout(timer));
}

function startHost() {
  assert.ok(HOST_BIN, 'ZANT_MCP_TEST_HOST names the test host program');
  const child = spawn(HOST_BIN, ['--tools', '450'], { stdio: ['pipe', 'pipe', 'pipe'] });
  const logs = [];
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
    let nl;
    while ((nl = stderr.indexOf('\n')) >= 0) {
      logs.push(stderr.slice(0, nl));
      stderr = stderr.slice(nl + 1);
    }
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const listening = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /LISTENING (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    exited.then((e) => reject(new Error(`test host exited early: ${JSON.stringify(e)}\n${logs.join('\n')}`)));
  });
  return withGuard(listening, 'test host start').then((port) => ({
    port,
    url: new URL(`http://127.0.0.1:${port}/mcp`),
    logs,
    async stop() {
      child.stdin.end('quit\n');
      return withGuard(exited, 'test host stop');
    },
  }));
}

// A fetch that asks for another protocol version in initialize, as an older client would.
function fetchAsking(version) {
  return async (url, init) => {
    if (init?.body && typeof init.body === 'string') {
      const msg = JSON.parse(init.body);
      if (msg.method === 'initialize') {
        msg.params.protocolVersion = version;
        init = { ...init, body: JSON.stringify(msg) };
      }
    }
    return fetch(url, init);
  };
}

async function connect(options = {}) {
  const client = new Client({ name: 'zant-e2e', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(host.url, options);
  await withGuard(client.connect(transport), 'connect');
  return { client, transport };
}

// Raw HTTP through node:http, which lets a test set Host and send what it likes.
function raw({ method = 'POST', path = '/mcp', headers = {}, body = '' }) {
  return withGuard(
    new Promise((resolve, reject) => {
      const req = http.request(
        { host: '127.0.0.1', port: host.port, method, path, headers: { 'content-type': 'application/json', ...headers } },
        (res) => {
          let data = '';
          res.on('data', (d) => (data += d));
          res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
        },
      );
      req.on('error', reject);
      if (headers.expect === '100-continue') {
        // As curl does for large bodies: the body goes only once the server asks for it.
        req.on('continue', () => req.end(body));
      } else {
        req.end(body);
      }
    }),
    `${method} ${path}`,
  );
}

const initBody = (version) =>
  JSON.stringify({
    jsonrpc: '2.0',
    id: 1,
    method: 'initialize',
    params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 'raw', version: '0' } },
  });

before(async () => {
  host = await startHost();
});

after(async () => {
  const exit = await host.stop();
  assert.deepEqual(exit, { code: 0, signal: null }, host.logs.join('\n'));
});

test('initialize with each protocol version the SDK speaks', async () => {
  for (const version of ['2024-11-05', '2025-03-26', '2025-06-18', '2025-11-25']) {
    const { client, transport } = await connect({ fetch: fetchAsking(version) });
    assert.equal(client.getServerVersion().name, 'DelphiIDE-MCP');
    assert.equal(client.getInstructions(), 'Test host: call echo, read zant://test/readme.');
    const info = await client.callTool({ name: 'session_info', arguments: {} });
    const seen = JSON.parse(info.content[0].text);
    assert.equal(seen.session, transport.sessionId);
    assert.equal(seen.protocol, version, `negotiated ${version}`);
    await transport.terminateSession();
    await client.close();
  }
});

test('initialize with the newest version and with an unknown one answers the newest', async () => {
  for (const [asked, answered] of [['2026-07-28', '2026-07-28'], ['1999-01-01', '2026-07-28']]) {
    const r = await raw({ body: initBody(asked), headers: { accept: 'application/json, text/event-stream' } });
    assert.equal(r.status, 200);
    assert.match(r.headers['mcp-session-id'], /^[0-9a-f]{32}$/);
    assert.equal(JSON.parse(r.body).result.protocolVersion, answered);
  }
});

test('lists 450 tools over three pages', async () => {
  const { client } = await connect();
  const pages = [];
  let cursor;
  do {
    const page = await client.listTools(cursor ? { cursor } : {});
    pages.push(page.tools.map((t) => t.name));
    cursor = page.nextCursor;
  } while (cursor);
  assert.deepEqual(pages.map((p) => p.length), [200, 200, 50]);
  const names = pages.flat();
  assert.equal(new Set(names).size, 450);
  const echo = (await client.listTools()).tools.find((t) => t.name === 'echo');
  assert.deepEqual(echo.inputSchema.required, ['text']);
  assert.deepEqual(echo.inputSchema.properties.mode.enum, ['plain', 'loud']);
  await client.close();
});

test('calls tools of both return types, including their errors', async () => {
  const { client } = await connect();
  const cases = [
    ['echo', { text: 'hello' }, [{ type: 'text', text: 'hello' }], false],
    ['json_echo', { value: { a: [1, 2] } }, [{ type: 'text', text: '{"value":{"a":[1,2]}}' }], false],
    ['content_list', {}, [{ type: 'text', text: 'first' }, { type: 'text', text: 'second' }], false],
    ['fail', {}, [{ type: 'text', text: 'Error: deliberate failure' }], true],
    ['fail_json', {}, [{ type: 'text', text: '{"error":"deliberate JSON failure"}' }], true],
    ['raise', {}, [{ type: 'text', text: 'Error executing tool raise: deliberate exception' }], true],
    ['bad_json', {}, [{ type: 'text', text: '{"error":"tool bad_json returned a non-JSON payload"}' }], false],
  ];
  for (const [name, args, content, isError] of cases) {
    const r = await client.callTool({ name, arguments: args });
    assert.deepEqual(r.content, content, name);
    assert.equal(Boolean(r.isError), isError, name);
  }
  await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), (e) => e instanceof McpError && e.code === -32602);
  assert.ok(host.logs.includes('[Error] Tool raise failed: deliberate exception'));
  assert.ok(host.logs.includes('[Error] Tool bad_json returned an unparsable JSON payload'));
  await client.close();
});

test('a large JSON answer reaches the client unchanged, whether the tool wrote it compact or indented', async () => {
  const { client } = await connect();
  const count = 120000;
  const items = [];
  for (let i = 0; i < count; ++i)
    items.push({ i, file: `run/JvUnit${i % 97}.pas`, text: `inherited Create(AOwner); // "J\u00f6rg"\t${i}` });
  const expected = JSON.stringify({ items, count });
  assert.ok(expected.length > 10 * 1024 * 1024, `the answer is ${expected.length} characters`);
  for (const name of ['big_json', 'big_json_indented']) {
    const r = await withGuard(client.callTool({ name, arguments: { items: count } }), name);
    assert.equal(r.content.length, 1, name);
    assert.equal(r.content[0].type, 'text', name);
    assert.ok(r.content[0].text === expected, `${name}: the text differs from the expected answer`);
    assert.equal(Boolean(r.isError), false, name);
  }
  await client.close();
});

test('reads text, blob and template resources and gets resource errors', async () => {
  const { client } = await connect();
  const list = await client.listResources();
  const readme = list.resources.find((r) => r.uri === 'zant://test/readme');
  assert.equal(readme.title, 'Test read-me');
  assert.equal(readme.mimeType, 'text/markdown');
  assert.equal(typeof readme.size, 'number');
  const templates = await client.listResourceTemplates();
  assert.deepEqual(templates.resourceTemplates.map((t) => t.uriTemplate), ['zant://test/item/{id}']);

  const text = await client.readResource({ uri: 'zant://test/readme' });
  assert.equal(text.contents[0].text, '# Test host\r\n\r\nServes a few tools and resources.');
  const blob = await client.readResource({ uri: 'zant://test/logo.png' });
  assert.equal(blob.contents[0].mimeType, 'image/png');
  assert.equal(Buffer.from(blob.contents[0].blob, 'base64').subarray(1, 4).toString(), 'PNG');
  const item = await client.readResource({ uri: 'zant://test/item/42' });
  assert.deepEqual(JSON.parse(item.contents[0].text), { id: '42' });
  await assert.rejects(client.readResource({ uri: 'zant://test/item/missing' }),
    (e) => e instanceof McpError && e.code === -32002 && /Item not found: missing/.test(e.message));
  await assert.rejects(client.readResource({ uri: 'zant://nowhere' }), (e) => e instanceof McpError && e.code === -32002);
  await client.close();
});

test('a subscribed client receives the broadcast resource update on its event stream', async () => {
  const { client, transport } = await connect();
  const updated = new Promise((resolve) =>
    client.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => resolve(n.params)));
  await client.subscribeResource({ uri: 'zant://test/readme' });
  await client.callTool({ name: 'notify', arguments: { uri: 'zant://test/readme' } });
  assert.deepEqual(await withGuard(updated, 'resources/updated notification'), { uri: 'zant://test/readme' });
  const sid = transport.sessionId;
  assert.ok(host.logs.some((l) => l.startsWith(`[Info] client probe [${sid}] first message: method=initialize protocol=2025-11-25 client=zant-e2e/1.0.0`)),
    'probe logged the SDK client');
  assert.ok(host.logs.includes(`[Info] client probe [${sid}] tools/call: tool=notify progressToken=absent task=absent meta=none`));
  await client.close();
});

test('ending the session makes its id unknown', async () => {
  const { client, transport } = await connect();
  const sid = transport.sessionId;
  await transport.terminateSession();
  await client.close();
  const r = await raw({
    headers: { 'mcp-session-id': sid },
    body: JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'ping' }),
  });
  assert.equal(r.status, 404);
  assert.equal(JSON.parse(r.body).error.code, -32001);
});

test('raw HTTP refusals and bad input', async () => {
  const ping = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' });
  const opened = await raw({ body: initBody('2025-11-25'), headers: { accept: 'application/json, text/event-stream' } });
  assert.equal(opened.status, 200, opened.body);
  const sid = opened.headers['mcp-session-id'];
  assert.match(sid ?? '', /^[0-9a-f]{32}$/);
  const session = { 'mcp-session-id': sid };
  const cases = [
    { name: 'forbidden Origin', req: { headers: { origin: 'http://evil.example' }, body: ping }, status: 403, body: { error: 'Forbidden' } },
    { name: 'DNS-rebinding Host', req: { headers: { host: `rebind.example:${host.port}` }, body: ping }, status: 403, body: { error: 'Forbidden' } },
    { name: 'local page Origin', req: { headers: { ...session, origin: 'http://localhost:5173' }, body: ping }, status: 200 },
    { name: 'no session', req: { body: ping }, status: 400, code: -32600 },
    { name: 'garbage body', req: { body: '\u0000\u00ff not json' }, status: 400, code: -32700 },
    { name: 'truncated JSON', req: { body: '{"jsonrpc":"2.0","id":1,' }, status: 400, code: -32700 },
    { name: 'not a request', req: { headers: session, body: '42' }, status: 200, code: -32600 },
    { name: 'unknown method', req: { headers: session, body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'nope/nope' }) }, status: 200, code: -32601 },
    { name: 'bad params', req: { headers: session, body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'echo', arguments: [] } }) }, status: 200, code: -32602 },
    { name: 'unknown session', req: { headers: { 'mcp-session-id': 'f'.repeat(32) }, body: ping }, status: 404, code: -32001 },
    { name: 'oversized body', req: { body: ' '.repeat(16 * 1024 * 1024 + 1) }, status: 413 },
    { name: 'oversized body announced with 100-continue', req: { headers: { expect: '100-continue' }, body: ' '.repeat(16 * 1024 * 1024 + 1) }, status: 413 },
    { name: 'body within the limit after 100-continue', req: { headers: { ...session, expect: '100-continue' }, body: ping }, status: 200 },
    { name: 'wrong path', req: { path: '/other', body: ping }, status: 404 },
  ];
  for (const c of cases) {
    const r = await raw(c.req);
    assert.equal(r.status, c.status, `${c.name}: ${r.body}`);
    if (c.body) assert.deepEqual(JSON.parse(r.body), c.body, c.name);
    if (c.code) assert.equal(JSON.parse(r.body).error.code, c.code, c.name);
  }
  assert.ok(host.logs.some((l) => l.startsWith('[Info] Listening on port')));
});
