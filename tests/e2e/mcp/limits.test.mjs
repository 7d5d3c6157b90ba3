// The MCP plug-in at its limits and at exit: calls that wait on a server outside the IDE, when the IDE quits or
// is stopped meanwhile and when they pile up; connections that send part of a request head and stop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { startIde, textOf, withGuard } from './harness.mjs';

// Resolves once the plug-in's "mcp.log" holds a line with text: the IDE shows no more lines once it is quitting.
function mcpLogLine(ide, text) {
  const folder = path.join(ide.root, 'AppData', 'Valdrik Systems', 'ZANT Delphi Tools');
  const holds = () => {
    try {
      return fs.readFileSync(path.join(folder, 'mcp.log'), 'utf8').includes(text);
    } catch {
      return false;
    }
  };
  let watcher;
  return withGuard(new Promise((resolve) => {
    watcher = fs.watch(folder, () => holds() && resolve());
    if (holds()) resolve();
  }), `mcp.log says ${text}`).finally(() => watcher.close());
}

// A server outside the IDE that takes connections and answers nothing until told to.
async function silentServer() {
  const sockets = [];
  const waiters = [];
  const server = net.createServer((socket) => {
    socket.on('error', () => {});
    socket.on('data', () => {});
    sockets.push(socket);
    for (const w of waiters.slice()) if (sockets.length >= w.n) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    sockets,
    // Resolves once n requests have reached the server.
    arrived(n) {
      if (sockets.length >= n) return Promise.resolve();
      return withGuard(new Promise((resolve) => waiters.push({ n, resolve })), `${n} requests reach the server`);
    },
    answerAll() {
      for (const s of sockets) s.end('HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok');
    },
    close() {
      for (const s of sockets) s.destroy();
      server.close();
    },
  };
}

// Runs body on an IDE of its own; body ends with ide.stop(), a failure before stops it all the same.
async function withIde(body) {
  const ide = await startIde();
  try {
    await body(ide);
  } catch (e) {
    await ide.stop().catch(() => {});
    throw e;
  }
}

const outsideCall = (client, url) => client.callTool({ name: 'http_request', arguments: { url } }).catch((e) => e);

for (const [how, end] of [['quitting the IDE', (ide) => ide.send('quit')],
  ['stopping the IDE with SIGTERM', (ide) => ide.kill('SIGTERM')]])
  test(`${how} while a call waits on a silent server outside ends the IDE with exit code 0`, async () => {
    const silent = await silentServer();
    try {
      await withIde(async (ide) => {
        const client = await ide.client();
        outsideCall(client, silent.url);
        await silent.arrived(1);
        end(ide);
        const { mcpLog } = await ide.stop();
        assert.ok(mcpLog.some((l) => l.includes('Portavel.dll NOT unloaded')), mcpLog.join('\n'));
      });
    } finally {
      silent.close();
    }
  });

test('at most 8 calls wait on servers outside at once: the rest are refused at once and others are still served; '
  + 'those that return after the plug-in stopped do no harm at exit', async () => {
  const silent = await silentServer();
  try {
    await withIde(async (ide) => {
      const client = await ide.client();
      const refusals = [];
      let settled;
      const eightSettled = new Promise((resolve) => { settled = resolve; });
      for (let i = 0; i < 16; i++)
        outsideCall(client, silent.url).then((r) => {
          refusals.push(r);
          if (refusals.length === 8) settled();
        });
      await withGuard(eightSettled, 'eight calls are refused');
      await silent.arrived(8);
      assert.equal(silent.sockets.length, 8);
      for (const r of refusals) {
        assert.equal(r.isError, true, JSON.stringify(r));
        assert.equal(JSON.parse(textOf(r)).error, 'Error: http_request did not run - 8 calls that wait on servers '
          + 'outside the IDE are running, as many as may run at once so that the server stays free for other '
          + 'requests. Nothing was sent; retry once one has ended.');
      }
      // A new client and a call that needs nothing outside are served meanwhile.
      const other = await ide.client('second-agent');
      const read = await other.callTool({ name: 'file_read', arguments: { filePath: ide.file('App', 'MainForm.pas'),
        startLine: '1', endLine: '1' } });
      assert.equal(read.isError ?? false, false, textOf(read));
      // The calls outlive the plug-in's stop and return afterwards, into a stopped plug-in.
      ide.send('quit');
      await mcpLogLine(ide, 'Portavel.dll NOT unloaded');
      silent.answerAll();
      await ide.stop();
    });
  } finally {
    silent.close();
  }
});

test('a new client is served while 1,100 connections hold half-sent request heads', async () => {
  const heads = [];
  await withIde(async (ide) => {
    const head = `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${ide.port}\r\n`;
    await withGuard(Promise.all(Array.from({ length: 1100 }, () => new Promise((resolve) => {
      const socket = net.connect(ide.port, '127.0.0.1', () => socket.write(head, () => resolve()));
      socket.on('error', () => resolve());
      socket.on('data', () => {});
      heads.push(socket);
    }))), 'the heads are sent');
    const client = await ide.client();
    const { tools } = await withGuard(client.listTools(), 'tools listed');
    assert.ok(tools.some((t) => t.name === 'file_read'));
    for (const s of heads) s.destroy();
    await ide.stop();
  }).finally(() => heads.forEach((s) => s.destroy()));
});
