// The shared harness of the MCP plug-in's end-to-end tests: a copy of examples/ in a temporary folder,
// mcp-config.json with a free port in a temporary APPDATA, headless-ide with the suite and that copy, official
// MCP SDK clients, and a stop that checks the IDE's exit code and its sanitizer output.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

// Hang guard for every wait; nothing here measures time.
export const GUARD_MS = 60000;

export function withGuard(promise, what) {
  let timer;
  const guard = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`hang guard: ${what}`)), GUARD_MS);
  });
  return Promise.race([promise, guard]).finally(() => clearTimeout(timer));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const SANITIZER = /(ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer)/;

// The IDE's folder laid out again in dir, without the named files of its "Plugins" folder: the IDE as a user has
// it after taking satellites out. Files are hard links where the file system allows (nothing is copied then);
// across file systems the program and the host package are copied, since the IDE finds its packages and the
// host its "Plugins" folder beside their own real paths, and the rest are symbolic links. Gives the path of the
// program in dir.
export function ideWithoutPlugins(dir, names) {
  const ideBin = process.env.ZANT_HEADLESS_IDE;
  assert.ok(ideBin, 'ZANT_HEADLESS_IDE names the IDE program');
  const source = path.dirname(ideBin);
  const left = new Set(names.map((n) => n.toLowerCase()));
  const located = new Set([path.basename(ideBin), 'Zant_Corehub.bpl']);
  const lay = (from, to, inPlugins) => {
    fs.mkdirSync(to, { recursive: true });
    for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
      const a = path.join(from, entry.name);
      const b = path.join(to, entry.name);
      if (entry.isDirectory()) lay(a, b, entry.name === 'Plugins');
      else if (!(inPlugins && left.has(entry.name.toLowerCase()))) {
        try {
          fs.linkSync(a, b);
        } catch {
          if (inPlugins || !located.has(entry.name)) fs.symlinkSync(a, b);
          else {
            fs.copyFileSync(a, b);
            fs.chmodSync(b, fs.statSync(a).mode);
          }
        }
      }
    }
  };
  lay(source, dir, false);
  return path.join(dir, path.basename(ideBin));
}

// Starts the IDE on a fresh copy of the example; resolves once the MCP server listens. options.prepare({ root,
// programData, appData }) runs before the IDE starts (to lay out the machine-wide folder, for example);
// options.withoutPlugins names satellites ("Zant_TLanePlugin.dll") that this IDE does not have in "Plugins"; options.lang
// ("de" or "en") is the IDE's language.
export async function startIde(options = {}) {
  const examples = process.env.ZANT_EXAMPLES;
  assert.ok(process.env.ZANT_HEADLESS_IDE && examples, 'ZANT_HEADLESS_IDE and ZANT_EXAMPLES name the IDE program and examples/');
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zant-mcp-e2e-'));
  const ideBin = options.withoutPlugins
    ? ideWithoutPlugins(path.join(root, 'ide'), options.withoutPlugins) : process.env.ZANT_HEADLESS_IDE;
  const project = path.join(root, 'examples');
  fs.cpSync(examples, project, { recursive: true });
  const appData = path.join(root, 'AppData');
  const settings = path.join(appData, 'Valdrik Systems', 'ZANT Delphi Tools');
  fs.mkdirSync(settings, { recursive: true });
  const port = await freePort();
  fs.writeFileSync(path.join(settings, 'mcp-config.json'),
    JSON.stringify({ port, endpoint: '/mcp', autoStart: true, claudePushEnabled: false }, null, 2) + '\r\n');

  if (options.prepare) await options.prepare({ root, programData: path.join(root, 'ProgramData'), appData });

  const group = path.join(project, 'ZantDemoGroup.groupproj');
  const env = { ...process.env, APPDATA: appData, PROGRAMDATA: path.join(root, 'ProgramData'),
    LOCALAPPDATA: path.join(root, 'LocalAppData') };
  const lang = options.lang ? ['--lang', options.lang] : [];
  const child = spawn(ideBin, ['--commands', ...lang, '--open', group], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const logs = [];
  let pending = '';
  const waiters = [];
  const onLine = (line) => {
    logs.push(line);
    for (const w of waiters.slice()) if (w.re.test(line)) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(line);
    }
  };
  child.stderr.on('data', (d) => {
    pending += d;
    let nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      onLine(pending.slice(0, nl));
      pending = pending.slice(nl + 1);
    }
  });
  child.stdout.on('data', () => {});
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

  // A line of the IDE's output that matches re: already seen, or (fresh) only from now on.
  const waitForLine = (re, what, fresh = false) => {
    const seen = fresh ? undefined : logs.find((l) => re.test(l));
    if (seen) return Promise.resolve(seen);
    const p = new Promise((resolve, reject) => {
      waiters.push({ re, resolve });
      exited.then((e) => reject(new Error(`headless-ide exited ${JSON.stringify(e)} before: ${what}\n${logs.join('\n')}`)));
    });
    return withGuard(p, what);
  };

  await waitForLine(/Server started on http:\/\/localhost:\d+\/mcp/, 'MCP server start');
  await waitForLine(/running; Ctrl-C stops/, 'IDE main loop');
  const url = new URL(`http://127.0.0.1:${port}/mcp`);
  const clients = [];
  let killedBy = null;

  return {
    port, url, root, project, logs, waitForLine,
    file: (...parts) => path.join(project, ...parts),
    // Sends the IDE a signal, as the system does when it is stopped from outside; stop() still expects exit 0.
    signal(name) {
      child.kill(name);
    },
    // What a user at the IDE does (headless-ide --commands): "block", "unblock", "modal <text>", "close-modal";
    // resolves once the IDE confirmed it.
    // The same without waiting for the IDE to confirm it.
    send(line) {
      child.stdin.write(line + '\n');
    },
    command(line) {
      const name = line.split(' ')[0];
      const done = waitForLine(new RegExp(`command (done|failed): ${name}`), `command ${line}`, true);
      child.stdin.write(line + '\n');
      return done.then((l) => {
        assert.match(l, /command done/, l);
        return l;
      });
    },
    // A connected official SDK client; closed by stop().
    async client(name = 'zant-e2e') {
      const client = new Client({ name, version: '1.0.0' });
      const transport = new StreamableHTTPClientTransport(url);
      await withGuard(client.connect(transport), 'connect');
      clients.push(client);
      return client;
    },
    // Ends the IDE with a signal, as a crash ends it; resolves with how it ended. stop() then expects that end.
    kill(signal) {
      killedBy = signal;
      child.kill(signal);
      return withGuard(exited, `IDE ${signal}`);
    },
    // Closes the clients, stops the IDE, checks exit code 0 and no sanitizer report; removes the folder. Gives
    // the IDE's output lines and those of the plug-in's "mcp.log".
    async stop() {
      for (const c of clients) await c.close().catch(() => {});
      if (killedBy) child.stdin.destroy();
      else child.stdin.end();
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const e = await withGuard(exited, 'IDE stop');
      const report = logs.filter((l) => SANITIZER.test(l));
      const logFile = path.join(settings, 'mcp.log');
      const mcpLog = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').split('\r\n') : [];
      try {
        assert.deepEqual(report, [], `sanitizer report:\n${logs.join('\n')}`);
        assert.deepEqual(e, killedBy ? { code: null, signal: killedBy } : { code: 0, signal: null },
          `headless-ide exit\n${logs.join('\n')}`);
      } finally {
        fs.rmSync(root, { recursive: true, force: true });
      }
      return { logs, mcpLog };
    },
  };
}

// The text of a tool result's first content item.
export function textOf(result) {
  assert.ok(result.content?.length, `no content in ${JSON.stringify(result)}`);
  return result.content[0].text;
}

// The usual ways to call a tool with a client: the raw result; the parsed JSON answer of a success; the error text
// of a refusal (the "error" member of a JSON answer, else the text).
export function toolCalls(client) {
  const call = async (name, args = {}) => client.callTool({ name, arguments: args });
  const json = async (name, args) => {
    const r = await call(name, args);
    assert.ok(!r.isError, `${name} failed: ${textOf(r)}`);
    return JSON.parse(textOf(r));
  };
  const refusal = async (name, args) => {
    const r = await call(name, args);
    assert.equal(r.isError, true, `${name} should fail: ${textOf(r)}`);
    const text = textOf(r);
    return text.startsWith('{') ? JSON.parse(text).error : text;
  };
  return { call, json, refusal };
}
