// The file, encoding, text search and replace, editor line and block, reload and HTTP tools end to end on the
// example, through the official SDK client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { startIde, textOf, withGuard } from './harness.mjs';

let ide;
let client;
let other;  // a second MCP session

before(async () => {
  ide = await startIde();
  client = await ide.client();
  other = await ide.client('zant-e2e-second');
});
after(async () => {
  // A failed case must not leave the test's own server keeping node alive.
  server?.closeAllConnections();
  server?.close();
  if (ide) await ide.stop();
});

const call = (name, args, c = client) => c.callTool({ name, arguments: args });
const ok = async (name, args, c) => {
  const r = await call(name, args, c);
  assert.notEqual(r.isError, true, `${name}: ${textOf(r)}`);
  return JSON.parse(textOf(r));
};
// The error text of a refused JSON call.
const refused = async (name, args, c) => {
  const r = await call(name, args, c);
  assert.equal(r.isError, true, `${name} should fail: ${textOf(r)}`);
  const t = textOf(r);
  return t.startsWith('{') ? JSON.parse(t).error : t;
};
const lines = (file) => fs.readFileSync(file, 'utf8').split('\r\n');
// The 1-based numbers of the lines equal to text.
const linesEqual = (all, text) => all.flatMap((l, i) => (l === text ? [i + 1] : []));

// ---- HTTP: a server of the test's own on 127.0.0.1 ------------------------------------------------------------

let server;
let base;
let hanging;  // the request that never gets an answer, awaited at the end (the tool's response time-out)
const seen = [];

function handler(req, res) {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    const url = new URL(req.url, base);
    seen.push({ method: req.method, path: url.pathname, headers: req.headers, body });
    if (url.pathname === '/hang') return;  // never answers
    if (url.pathname === '/missing') {
      res.writeHead(404, 'Not Found', { 'Content-Type': 'text/plain' });
      return res.end('no such thing');
    }
    if (url.pathname === '/cookies') {
      res.setHeader('Set-Cookie', ['a=1', 'b=2']);
      return res.end('two cookies');
    }
    if (url.pathname === '/chars') {
      res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
      return res.end('x'.repeat(Number(url.searchParams.get('n'))));
    }
    if (url.pathname === '/flood') {
      // Far more than the tool keeps: it must stop reading, not take it all in.
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      const chunk = 'y'.repeat(64 * 1024);
      let sent = 0;
      const push = () => {
        while (sent < 64 * 1024 * 1024) {
          sent += chunk.length;
          if (!res.write(chunk)) return res.once('drain', push);
        }
        res.end();
      };
      res.on('close', () => (res.floodSent = sent));
      return push();
    }
    res.writeHead(200, 'Fine', { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ method: req.method, body, type: req.headers['content-type'] ?? null,
      custom: req.headers['x-zant'] ?? null }));
  });
}

test('http_request against a local server: methods, bodies, headers, status, truncation and refusals', async () => {
  server = http.createServer(handler);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  hanging = call('http_request', { url: `${base}/hang` });

  let j = await ok('http_request', { url: `${base}/echo` });
  assert.deepEqual(Object.keys(j), ['statusCode', 'statusText', 'elapsedMs', 'headers', 'body']);
  assert.equal(j.statusCode, 200);
  assert.equal(j.statusText, 'Fine');
  assert.equal(typeof j.elapsedMs, 'number');
  assert.equal(j.headers['Content-Type'], 'application/json');
  // A request without a body names no type for one.
  assert.deepEqual(JSON.parse(j.body), { method: 'GET', body: '', type: null, custom: null });

  // A lower-case method with blanks is accepted; the body goes as UTF-8; headers and content type are sent.
  j = await ok('http_request', { url: `${base}/echo`, method: ' post ', body: '{"name":"Zoë"}',
    contentType: 'text/plain', headers: '{"X-Zant":"one","X-Count":3}' });
  assert.deepEqual(JSON.parse(j.body), { method: 'POST', body: '{"name":"Zoë"}', type: 'text/plain', custom: 'one' });
  assert.equal(seen.at(-1).headers['x-count'], '3');
  j = await ok('http_request', { url: `${base}/echo`, method: 'PUT' });
  assert.deepEqual(JSON.parse(j.body).method, 'PUT');
  assert.equal(seen.at(-1).headers['content-length'], '0');
  assert.equal(seen.at(-1).headers['content-type'], 'application/json');
  j = await ok('http_request', { url: `${base}/echo`, method: 'DELETE', contentType: 'text/plain' });
  assert.deepEqual([JSON.parse(j.body).method, JSON.parse(j.body).type], ['DELETE', null]);

  // An error status is an answer, not a tool error; a repeated header stays repeated.
  j = await ok('http_request', { url: `${base}/missing` });
  assert.equal(j.statusCode, 404);
  assert.equal(j.body, 'no such thing');
  j = await ok('http_request', { url: `${base}/cookies` });
  assert.deepEqual(j.headers['Set-Cookie'], ['a=1', 'b=2']);

  // The body is cut behind 10000 characters; a flood is not read to its end.
  assert.equal((await ok('http_request', { url: `${base}/chars?n=10000` })).body, 'x'.repeat(10000));
  assert.equal((await ok('http_request', { url: `${base}/chars?n=10001` })).body, `${'x'.repeat(10000)}... (truncated)`);
  j = await ok('http_request', { url: `${base}/flood` });
  assert.equal(j.body, `${'y'.repeat(10000)}... (truncated)`);

  const before = seen.length;
  const cases = [
    [{ url: '  ' }, 'Error: url is required'],
    [{ url: 'ftp://127.0.0.1/file' }, /^Error: only http:\/\/ and https:\/\/ URLs are supported - nothing was sent/],
    [{ url: 'file:///etc/passwd' }, /^Error: only http:\/\/ and https:\/\/ URLs are supported/],
    [{ url: `${base}/echo`, method: ' patch ' },
      'Error: method " patch " is not supported - nothing was sent. Valid values: GET, POST, PUT, DELETE'],
    [{ url: `${base}/echo`, body: 'x' },
      'Error: a body is only sent with POST or PUT - nothing was sent. Remove "body" or use POST/PUT'],
    [{ url: `${base}/echo`, method: 'DELETE', body: 'x' }, /^Error: a body is only sent with POST or PUT/],
    [{ url: `${base}/echo`, headers: '["X-Zant", "one"]' },
      'Error: headers must be a JSON object {"key":"value"} - nothing was sent'],
    [{ url: `${base}/echo`, headers: 'X-Zant: one' }, /^Error: headers must be a JSON object/],
    // Control characters in a value, and names that are no token (blanks among them), are refused alike.
    ...['one\\r\\nX-Injected: yes', 'one\\u000bX-Injected: yes', 'one\\fX-Injected: yes', 'one\\u0000', 'one\\u007f']
      .map((value) => [{ url: `${base}/echo`, headers: `{"X-Zant":"${value}"}` },
        'Error: The value of header "X-Zant" holds a control character - header names may hold only letters, digits '
        + 'and !#$%&\'*+-.^_`|~, and header values no control characters (CR, LF, NUL, VT, FF ...) but tab. Nothing '
        + 'was sent']),
    ...['X-Zant\\nX-Injected', 'X Zant', 'X-Zant ', ' X-Zant', 'X\\tZant', 'X\\u000bZant', 'X-Zant:'].map((name) =>
      [{ url: `${base}/echo`, headers: `{"${name}":"yes"}` },
        /^Error: Invalid header name "[\s\S]*" - header names may hold/]),
    // The content type is a header value like the others, with GET too, where it is not sent.
    ...['text/plain\r\nX-Injected: yes', 'text/plain\nX-Injected: yes', 'text/plain\rX', 'text/plain\u0000x',
      'text/plain\u000bX-Injected: yes', 'text/plain\fX-Injected: yes'].flatMap(
      (contentType) => ['POST', 'GET'].map((method) => [{ url: `${base}/echo`, method, contentType },
        'Error: The value of header "Content-Type" holds a control character - header names may hold only letters, '
        + 'digits and !#$%&\'*+-.^_`|~, and header values no control characters (CR, LF, NUL, VT, FF ...) but tab. '
        + 'Nothing was sent'])),
  ];
  for (const [args, expected] of cases) {
    const text = await refused('http_request', args);
    if (expected instanceof RegExp) assert.match(text, expected, JSON.stringify(args));
    else assert.equal(text, expected, JSON.stringify(args));
  }
  assert.equal(seen.length, before, 'no refused request reached the server');

  // A closed port: the client's message.
  const closed = http.createServer();
  await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
  const port = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));
  assert.match(await refused('http_request', { url: `http://127.0.0.1:${port}/` }), /^Error: .*(connect|Connection refused)/i);
});

test('http_request verifies TLS certificates', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zant-tls-'));
  try {
    try {
      execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1',
        '-addext', 'subjectAltName=IP:127.0.0.1', '-days', '1', '-keyout', path.join(dir, 'key.pem'),
        '-out', path.join(dir, 'cert.pem')], { stdio: 'ignore' });
    } catch {
      return t.skip('openssl is not installed');
    }
    const tls = https.createServer({ key: fs.readFileSync(path.join(dir, 'key.pem')),
      cert: fs.readFileSync(path.join(dir, 'cert.pem')) }, (req, res) => res.end('secret'));
    await new Promise((resolve) => tls.listen(0, '127.0.0.1', resolve));
    try {
      const text = await refused('http_request', { url: `https://127.0.0.1:${tls.address().port}/` });
      assert.match(text, /^Error: .*certificate/i);
    } finally {
      tls.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// ---- editor lines ---------------------------------------------------------------------------------------

test('editor line tools: count, anchored ranges, visible range and line states after compiles', async () => {
  const about = ide.file('App', 'AboutDialog.pas');
  const disk = lines(about);
  assert.equal(textOf(await call('editor_open_file', { fileName: about })), `Opened: ${about}`);

  assert.equal(textOf(await call('editor_get_line_count', { file: about })), String(disk.length));
  let j = await ok('editor_get_lines_range', { file: 'AboutDialog', startLine: 25, endLine: 29 });
  assert.deepEqual(j, { file: about, startLine: 25, totalLines: disk.length - 1, lines: disk.slice(24, 29),
    endLine: 29 });
  j = await ok('editor_get_lines_range', { file: about, startLine: 0, endLine: 0 });
  assert.deepEqual(j.lines, disk.slice(0, -1));
  j = await ok('editor_get_lines_range', { file: about, startLine: 100 });
  assert.deepEqual([j.startLine, j.endLine, j.lines], [100, 99, []]);
  assert.match(await refused('editor_get_lines_range', { file: ide.file('App', 'AboutDialog.dfm') }),
    /is a form file - the editor_\* tools work on source text/);
  assert.equal(await refused('editor_get_lines_range', { file: ' ' }), 'Error: file is required');
  const count = await call('editor_get_line_count', { file: ide.file('Package', 'DemoRegister.pas') });
  assert.equal(count.isError, true);
  assert.match(textOf(count), /^Error: file is not open in the IDE: .*DemoRegister\.pas - open it first/);

  j = await ok('editor_get_visible_range', { file: about });
  assert.deepEqual(Object.keys(j), ['topLine', 'bottomLine', 'totalLines', 'fileName']);
  assert.equal(j.topLine, 1);
  assert.equal(j.totalLines, disk.length);
  assert.equal(j.fileName, about);

  const body = disk.indexOf('  Dialog := TdlgAbout.Create(AOwner);') + 1;
  const head = disk.indexOf('class procedure TdlgAbout.Execute(AOwner: TComponent);') + 1;
  const state = (line) => ok('editor_get_line_state', { file: about, line });
  j = await state(body);
  assert.deepEqual(j, { line: body, logicalLine: body, text: disk[body - 1], isElided: false, hasBreakpoint: false,
    hasError: false, isExecutionPoint: false, isCompiled: false, isHighlighted: false, hasInvalidBreakpoint: false,
    hasDisabledBreakpoint: false });
  assert.equal(await refused('editor_get_line_state', { file: about, line: 5000 }), 'Error: Line 5000 not accessible');
  assert.match(await refused('editor_get_line_state', { file: about, line: 0 }), /Invalid value for "line": 0/);

  // The user makes the project: the routine's lines are compiled, its heading is not.
  const dproj = ide.file('App', 'ZantDemo.dproj');
  await ide.command(`compile ${dproj}`);
  assert.equal((await state(body)).isCompiled, true);
  assert.equal((await state(head)).isCompiled, false);
  assert.equal((await state(1)).isCompiled, false);

  // A failing compile marks its error line; the compile dialog waits for its OK meanwhile.
  const script = ide.file('App', 'ZantDemo.build.json');
  const kept = fs.readFileSync(script);
  const errorLine = disk.indexOf("  lblVersion.Caption := 'Version 1.0';") + 1;
  fs.writeFileSync(script, JSON.stringify({ compiles: [{ success: false, messages: [{ kind: 'error',
    file: 'AboutDialog.pas', line: errorLine, column: 3, text: "E2003 Undeclared identifier: 'lblVersion'" }] }] }));
  const compiled = ide.waitForLine(/command (done|failed): compile/, 'failing compile', true);
  ide.send(`compile ${dproj}`);
  for (let i = 0; !(await state(errorLine)).hasError; i++) assert.ok(i < 2000, 'error mark never came');
  await ide.command('close-modal');
  await compiled;
  fs.writeFileSync(script, kept);
  assert.equal((await state(body)).hasError, false);
});

// ---- editor blocks and reload -----------------------------------------------------------------------------

test('block edits by content: ambiguity, occurrence, nearLine, ignore-indent, chained edits and the read guard', async () => {
  const main = ide.file('App', 'MainForm.pas');
  await call('editor_open_file', { fileName: main });
  const edit = (tool, args, c) => ok(tool, { file: main, ...args }, c);
  const refuse = (tool, args, c) => refused(tool, { file: main, ...args }, c);

  assert.match(await refuse('editor_replace_block', { oldText: 'unit MainForm;', newText: 'unit MainForm;' }),
    /^Error: MainForm\.pas has not been read from the IDE buffer in this session\. Nothing was changed\./);
  let r = await edit('editor_get_lines_range', { startLine: 1, endLine: 1 });
  assert.deepEqual(r.lines, ['unit MainForm;']);
  let buffer = lines(main);

  const exits = linesEqual(buffer, '    Exit;');
  assert.equal(exits.length, 2);
  assert.equal(await refuse('editor_replace_block', { oldText: '    Exit;', newText: '    Exit; // x' }),
    `Error: oldText is ambiguous - it occurs 2 times: #1 at line ${exits[0]} ("Exit;"); #2 at line ${exits[1]} `
    + '("Exit;"). Nothing was changed. Extend oldText with surrounding context, or pass occurrence / nearLine to pick one.');
  assert.match(await refuse('editor_delete_block', { oldText: '    Exit;', occurrence: '3' }),
    /^Error: occurrence 3 requested, but oldText occurs only 2 time\(s\): #1 at line/);
  if ((exits[0] + exits[1]) % 2 === 0)
    assert.match(await refuse('editor_replace_block', { oldText: '    Exit;', newText: 'x', nearLine: (exits[0] + exits[1]) / 2 }),
      /^Error: oldText occurs 2 times and two of them are equally close to nearLine/);
  assert.match(await refuse('editor_replace_block', { oldText: '  Name := Trim(edtName.Text); ', newText: 'x' }),
    /^Error: oldText not found in the file\. Its first line \("Name := Trim\(edtName\.Text\);"\) occurs as a complete line at line\(s\) \d+/);
  assert.match(await refuse('editor_replace_block', { oldText: 'x', newText: 'y', matchMode: 'fuzzy' }),
    /^Error: matchMode must be "exact" or "ignore-indent", got "fuzzy"/);
  assert.equal(await refuse('editor_insert_block', { text: 'x' }),
    'Error: give exactly one of afterText, beforeText, atEnd=true or atStart=true - the insert position must be explicit');

  // nearLine picks the second; the edit counts as a fresh read, so the next edits need no re-read.
  r = await edit('editor_replace_block', { oldText: '    Exit;', newText: '    Exit; // duplicate\n', nearLine: exits[1] - 1 });
  assert.deepEqual(r.replacements, [{ matchedStartLine: exits[1], matchedEndLine: exits[1], newStartLine: exits[1],
    newEndLine: exits[1] }]);
  assert.deepEqual([r.replaced, r.lineDelta, r.lineEndingsConverted, r.undoHistoryCleared], [1, 0, 0, false]);
  const add = buffer.indexOf('  lstNames.Items.Add(Name);') + 1;
  r = await edit('editor_insert_block', { afterText: 'lstNames.Items.Add(Name);', matchMode: 'ignore-indent',
    text: '// added by the agent\nedtName.Tag := 1;' });
  assert.deepEqual([r.insertedAtLine, r.insertedLines, r.totalLines], [add + 1, 2, buffer.length + 2]);
  r = await edit('editor_get_lines_range', { startLine: add, endLine: add + 2 });
  assert.deepEqual(r.lines, ['  lstNames.Items.Add(Name);', '  // added by the agent', '  edtName.Tag := 1;']);
  r = await edit('editor_delete_block', { oldText: '  // added by the agent\r\n  edtName.Tag := 1;' });
  assert.deepEqual([r.deleted, r.blocks], [1, [{ startLine: add + 1, endLine: add + 2 }]]);

  // Every match at once, each keeping its own indentation.
  const updates = buffer.flatMap((l, i) => (l.trim() === 'UpdateStatus;' ? [i + 1] : []));
  r = await edit('editor_replace_block', { oldText: 'UpdateStatus;', newText: 'UpdateStatus; // refreshed',
    occurrence: 'all', matchMode: 'ignore-indent' });
  assert.equal(r.replaced, updates.length);
  assert.deepEqual(r.replacements.map((x) => x.newStartLine), updates);
  r = await edit('editor_get_lines_range', {});
  for (const l of updates) assert.equal(r.lines[l - 1], buffer[l - 1].replace('UpdateStatus;', 'UpdateStatus; // refreshed'));

  // Another session has not read the file; after the user typed, this one's read is stale.
  assert.match(await refuse('editor_delete_block', { oldText: 'unit MainForm;' }, other),
    /has not been read from the IDE buffer in this session/);
  await ide.command(`type ${main}|// typed by the user\\n`);
  assert.match(await refuse('editor_delete_block', { oldText: '    Exit; // duplicate' }),
    /^Error: MainForm\.pas changed since this session last read it \(edited elsewhere, reloaded from disk, or changed by another tool\)\. Nothing was changed\./);
  await edit('editor_get_lines_range', { startLine: 1, endLine: 1 });

  // Reload: the unsaved edits go, and an edit based on the read before is refused.
  const { tools } = await client.listTools();
  assert.equal(tools.find((t) => t.name === 'editor_reload_file').annotations.destructiveHint, true);
  assert.deepEqual(await ok('editor_reload_file', { fileName: 'MainForm.pas' }), { file: main, reloaded: true });
  assert.match(await refuse('editor_delete_block', { oldText: '    Exit; // duplicate' }), /changed since this session last read it/);
  r = await edit('editor_get_lines_range', {});
  assert.deepEqual(r.lines, buffer.slice(0, -1));
  assert.equal(await refused('editor_reload_file', { fileName: ' ' }), 'fileName parameter is required');
  const notOpen = ide.file('Package', 'DemoRegister.pas');
  assert.equal(await refused('editor_reload_file', { fileName: notOpen }),
    `File is not open in the IDE: ${notOpen}. Use editor_open_file first.`);
  assert.equal(await refused('editor_reload_file', { fileName: 'Nowhere.pas' }),
    `File not found: ${ide.file('App', 'Nowhere.pas')}`);

  // A buffer with LF breaks is made CR LF before the edit is written.
  const notes = ide.file('App', 'Notes.txt');
  fs.writeFileSync(notes, 'one\ntwo\nthree\n');
  await call('editor_open_file', { fileName: notes });
  await ok('editor_get_lines_range', { file: notes });
  r = await ok('editor_replace_block', { file: notes, oldText: 'two', newText: 'TWO' });
  assert.deepEqual([r.lineEndingsConverted, r.undoHistoryCleared, r.lineDelta], [3, true, 0]);
  r = await ok('editor_insert_block', { file: notes, atEnd: 'true', text: 'four' });
  assert.deepEqual([r.insertedAtLine, r.lineEndingsConverted], [4, 0]);
  r = await ok('editor_get_lines_range', { file: notes });
  assert.deepEqual(r.lines, ['one', 'TWO', 'three', 'four']);
  assert.equal(textOf(await call('editor_close_file', { fileName: notes, forceSave: false })), `Closed: ${notes}`);
  fs.rmSync(notes);
});

// ---- text search and replace ----------------------------------------------------------------------------------

// Every *.pas below the folder with its lines, as the search sees the disk.
function pasFiles(dir, base = dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return pasFiles(full, base);
    return e.name.toLowerCase().endsWith('.pas') ? [[path.relative(base, full), fs.readFileSync(full, 'utf8')]] : [];
  });
}
const sortHits = (hits) => hits.map((m) => `${m.file}:${m.line}`).sort();

test('text_search over the example tree: literal and regular expressions, context, skipped and truncated', async () => {
  const root = ide.project;
  const expect = (test) => pasFiles(root).flatMap(([file, text]) => text.replace(/\r\n$/, '').split('\r\n')
    .flatMap((l, i) => (test(l) ? [`${file}:${i + 1}`] : []))).sort();

  let j = await ok('text_search', { pattern: 'updatestatus', path: root, maxResults: '500' });
  assert.deepEqual(Object.keys(j), ['matches', 'skipped', 'path', 'pattern', 'regex', 'filePattern', 'count', 'truncated']);
  assert.deepEqual(sortHits(j.matches), expect((l) => l.toLowerCase().includes('updatestatus')));
  assert.deepEqual([j.path, j.regex, j.filePattern, j.truncated, j.skipped], [root, false, '*.pas', false, []]);
  const first = j.matches[0];
  assert.equal(first.text, first.text.trim());

  j = await ok('text_search', { pattern: 'UpdateStatus', caseSensitive: 'true', contextLines: '1', path: root });
  assert.deepEqual(sortHits(j.matches), expect((l) => l.includes('UpdateStatus')));
  const m = j.matches[0];
  const fileLines = fs.readFileSync(path.join(root, m.file), 'utf8').split('\r\n');
  assert.deepEqual(m.context, [m.line - 1, m.line, m.line + 1].map((n) => `${n}: ${fileLines[n - 1]}`));

  j = await ok('text_search', { pattern: 'procedure\\s+TfrmMain\\.\\w+Click', regex: 'true', path: root });
  assert.deepEqual(sortHits(j.matches), expect((l) => /procedure\s+TfrmMain\.\w+Click/i.test(l)));
  assert.ok(j.count > 2);
  assert.match(await refused('text_search', { pattern: 'Format(', regex: 'true', path: root }),
    /^Error: invalid regular expression "Format\(": /);
  j = await ok('text_search', { pattern: 'Format(', path: root });
  assert.deepEqual(sortHits(j.matches), expect((l) => l.toLowerCase().includes('format(')));
  assert.equal((await ok('text_search', { pattern: 'Exit|Clear', path: root })).count, 0);

  // Without a path: the active project's folder; a single file is searched alone whatever filePattern says.
  j = await ok('text_search', { pattern: 'TdlgAbout.Execute' });
  assert.equal(j.path, ide.file('App'));
  assert.deepEqual([...new Set(j.matches.map((x) => x.file))].sort(), ['AboutDialog.pas', 'MainForm.pas']);
  j = await ok('text_search', { pattern: 'end.', path: ide.file('App', 'AboutDialog.pas'), filePattern: '*.txt' });
  assert.equal(j.filePattern, '*.txt');
  assert.ok(j.matches.every((x) => x.file === 'AboutDialog.pas') && j.count > 0);

  // A file that is no UTF-8 is named, and the search goes on; maxResults stops early.
  const odd = path.join(root, 'Odd');
  fs.mkdirSync(odd);
  fs.writeFileSync(path.join(odd, 'Latin.pas'), Buffer.from([0x43, 0x61, 0x66, 0xE9, 0x0D, 0x0A]));
  j = await ok('text_search', { pattern: 'UpdateStatus', path: root });
  assert.deepEqual(j.skipped.map((s) => s.split(': ')[0]), [path.join('Odd', 'Latin.pas')]);
  fs.rmSync(odd, { recursive: true });
  j = await ok('text_search', { pattern: 'UpdateStatus', path: root, maxResults: '1' });
  assert.deepEqual([j.count, j.truncated], [1, true]);

  assert.equal(await refused('text_search', { pattern: '' }), 'Error: pattern is required');
  assert.equal(await refused('text_search', { pattern: 'x', path: path.join(root, 'Nope') }),
    `Error: search path not found: ${path.join(root, 'Nope')}`);
  assert.match(await refused('text_search', { pattern: 'x', maxResults: '0' }), /Invalid value for "maxResults": 0/);
});

test('text_replace keeps each file\'s encoding and line ends; one, a chosen and all occurrences; refusals', async () => {
  const work = ide.file('App', 'Work');
  fs.mkdirSync(work, { recursive: true });
  const utf16 = path.join(work, 'Wide.pas');
  const le = (s) => Buffer.concat([Buffer.from([0xFF, 0xFE]), Buffer.from(s, 'utf16le')]);
  fs.writeFileSync(utf16, le('a\r\nfoo\r\nfoo\r\n'));
  assert.match(await refused('text_replace', { filePath: utf16, oldText: 'foo', newText: 'bar' }),
    new RegExp(`^Error: oldText is ambiguous - it occurs 2 times in ${utf16.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}: #1 at line 2, #2 at line 3\\. Nothing was changed\\.`));
  let j = await ok('text_replace', { filePath: utf16, oldText: 'foo', newText: 'bar', occurrence: '2' });
  assert.deepEqual(j, { file: utf16, replaced: 1, matches: 2, encoding: 'utf-16le' });
  assert.deepEqual(fs.readFileSync(utf16), le('a\r\nfoo\r\nbar\r\n'));
  j = await ok('text_replace', { filePath: 'Work/Wide.pas', oldText: 'a\nfoo', newText: 'A\nFOO', encoding: 'utf-8', bom: 'false' });
  assert.deepEqual([j.file, j.encoding], [ide.file('App', 'Work/Wide.pas'), 'utf-8']);

  const lf = path.join(work, 'notes.txt');
  fs.writeFileSync(lf, 'x\nold\ny\nold\ny\n');
  j = await ok('text_replace', { filePath: lf, oldText: 'old\r\ny', newText: 'new\r\nz', replaceAll: 'true' });
  assert.deepEqual([j.replaced, j.matches, j.encoding], [2, 2, 'utf-8']);
  assert.equal(fs.readFileSync(lf, 'utf8'), 'x\nnew\nz\nnew\nz\n');

  const latin = path.join(work, 'latin.txt');
  fs.writeFileSync(latin, Buffer.from([0x63, 0x61, 0x66, 0xE9, 0x0A]));
  assert.match(await refused('text_replace', { filePath: latin, oldText: 'caf', newText: 'CAF' }),
    /has no BOM and is not valid UTF-8 .* nothing was changed/);
  assert.deepEqual(fs.readFileSync(latin), Buffer.from([0x63, 0x61, 0x66, 0xE9, 0x0A]));

  const cases = [
    [{ filePath: lf, oldText: 'new', newText: 'x', occurrence: '2', replaceAll: 'true' },
      'Error: replaceAll and occurrence are mutually exclusive'],
    [{ filePath: lf, oldText: 'new', newText: 'x', occurrence: 'two' }, 'Error: occurrence must be a positive number, got "two"'],
    [{ filePath: lf, oldText: 'absent', newText: 'x' }, `Error: oldText not found in ${lf}. Nothing was changed.`],
    [{ filePath: lf, oldText: 'new', newText: 'x', occurrence: '3' },
      'Error: occurrence 3 requested, but oldText occurs only 2 time(s): #1 at line 2, #2 at line 4. Nothing was changed.'],
    [{ filePath: lf, oldText: '', newText: 'x' }, 'Error: oldText is required'],
    [{ filePath: path.join(work, 'none.txt'), oldText: 'a', newText: 'b' }, `Error: File not found: ${path.join(work, 'none.txt')}`],
    [{ filePath: lf, oldText: 'new', newText: 'x', replaceAll: 'true', encoding: 'latin1' },
      /^Error: cannot write file: Invalid encoding value "latin1"/],
    [{ filePath: ide.file('App', 'MainForm.pas'), oldText: 'unit', newText: 'x' },
      /^Error: File is open in the IDE editor - edit it with the editor tools/],
  ];
  for (const [args, expected] of cases) {
    const text = await refused('text_replace', args);
    if (expected instanceof RegExp) assert.match(text, expected);
    else assert.equal(text, expected);
  }
  assert.equal(fs.readFileSync(lf, 'utf8'), 'x\nnew\nz\nnew\nz\n');
});

// ---- the file tools and file_encoding ------------------------------------------------------------------------

test('the file tools on a temporary folder: write rules, read slices, search, exists, folders, move and delete', async () => {
  const work = ide.file('Files');
  const p = (...parts) => path.join(work, ...parts);
  let j = await ok('file_write', { filePath: p('New.pas'), content: 'a\nb' });
  assert.deepEqual(j, { file: p('New.pas'), written: true, size: 7, crlfFixed: true, encoding: 'utf-8-bom' });
  assert.deepEqual(fs.readFileSync(p('New.pas')), Buffer.from('\uFEFFa\r\nb'));
  j = await ok('file_write', { filePath: p('new.txt'), content: 'a\nb' });
  assert.deepEqual([j.crlfFixed, j.encoding, fs.readFileSync(p('new.txt'), 'utf8')], [false, 'utf-8', 'a\nb']);
  fs.writeFileSync(p('wide.txt'), Buffer.concat([Buffer.from([0xFF, 0xFE]), Buffer.from('old', 'utf16le')]));
  j = await ok('file_write', { filePath: p('wide.txt'), content: 'new\ntext' });
  assert.equal(j.encoding, 'utf-16le');
  j = await ok('file_read', { filePath: p('wide.txt') });
  assert.deepEqual(j, { file: p('wide.txt'), totalLines: 2, startLine: 1, endLine: 2, content: '    1\tnew\r\n    2\ttext' });

  // Bad encoding arguments are refused before any folder is made.
  assert.match(await refused('file_write', { filePath: p('Fresh', 'x.txt'), content: 'x', encoding: 'latin1' }),
    /^Error: Invalid encoding value "latin1"\. Allowed: auto, utf-8, utf-8-bom, utf-16le, utf-16be\./);
  assert.match(await refused('file_write', { filePath: p('Fresh', 'x.txt'), content: 'x', bom: 'maybe' }),
    /^Error: Invalid bom value "maybe"/);
  assert.match(await refused('file_write', { filePath: p('Fresh', 'x.txt'), content: 'x', encoding: 'utf-16be', bom: 'false' }),
    /UTF-16 without a byte order mark/);
  assert.equal(fs.existsSync(p('Fresh')), false);
  assert.match(await refused('file_write', { filePath: ide.file('App', 'MainForm.pas'), content: 'x' }),
    /^Error: File is open in the IDE editor - edit it with the editor tools/);
  assert.match(await refused('file_write', { filePath: ide.file('App', 'ZantDemo.dproj'), content: 'x' }),
    /^Error: the project file is open in the IDE, which holds it/);

  j = await ok('file_read', { filePath: p('New.pas'), startLine: '0', endLine: '99' });
  assert.deepEqual([j.totalLines, j.startLine, j.endLine, j.content], [2, 1, 2, '    1\ta\r\n    2\tb']);
  j = await ok('file_read', { filePath: p('New.pas'), startLine: '5' });
  assert.deepEqual([j.startLine, j.endLine, j.content], [5, 2, '']);
  fs.writeFileSync(p('empty.txt'), '');
  j = await ok('file_read', { filePath: p('empty.txt') });
  assert.deepEqual([j.totalLines, j.startLine, j.endLine, j.content], [0, 1, 0, '']);
  assert.equal(await refused('file_read', { filePath: p('none.txt') }), `Error: File not found: ${p('none.txt')}`);

  fs.mkdirSync(p('Sub'));
  fs.writeFileSync(p('Sub', 'Deep.PAS'), 'x');
  j = await ok('file_search', { pattern: '*.pas', path: work });
  assert.deepEqual([j.matches.sort(), j.count, j.totalFound, j.truncated], [['New.pas', path.join('Sub', 'Deep.PAS')], 2, 2, false]);
  j = await ok('file_search', { pattern: '*.pas', path: work, maxResults: '1' });
  assert.deepEqual([j.count, j.totalFound, j.truncated], [1, 2, true]);
  assert.deepEqual((await ok('file_search', { pattern: '*.pas', path: work, recursive: 'false' })).matches, ['New.pas']);
  assert.deepEqual((await ok('file_search', { pattern: 'Main?orm.pas' })).matches, ['MainForm.pas']);
  assert.match(await refused('file_search', { pattern: '*', maxResults: '0' }), /Invalid value for "maxResults": 0/);
  assert.equal(await refused('file_search', { pattern: '*', path: p('Nope') }), `Error: search path not found or empty: ${p('Nope')}`);

  j = await ok('file_exists', { filePath: p('New.pas') });
  assert.deepEqual([j.exists, j.isFile, j.isDirectory, j.size], [true, true, false, 7]);
  assert.match(j.modified, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  assert.deepEqual(await ok('file_exists', { filePath: p('Sub') }), { path: p('Sub'), exists: true, isFile: false, isDirectory: true });
  assert.equal((await ok('file_exists', { filePath: p('gone') })).exists, false);

  assert.deepEqual(await ok('file_create_directory', { path: p('A', 'B') }), { path: p('A', 'B'), created: true, alreadyExists: false });
  assert.deepEqual(await ok('file_create_directory', { path: p('A', 'B') }), { path: p('A', 'B'), created: false, alreadyExists: true });

  assert.deepEqual(await ok('file_move', { sourcePath: p('new.txt'), targetPath: p('Moved', 'In', 'new.txt') }),
    { source: p('new.txt'), target: p('Moved', 'In', 'new.txt'), moved: true });
  assert.equal(await refused('file_move', { sourcePath: p('New.pas'), targetPath: p('Moved', 'In', 'new.txt') }),
    `Error: target already exists: ${p('Moved', 'In', 'new.txt')}`);
  assert.equal(await refused('file_move', { sourcePath: p('new.txt'), targetPath: p('x.txt') }),
    `Error: source file not found: ${p('new.txt')}`);
  assert.equal(await refused('file_move', { sourcePath: ide.file('App', 'MainForm.pas'), targetPath: p('M.pas') }),
    'Error: Source file is open in the IDE editor. Close the file first with editor_close_file before moving.');
  assert.equal(await refused('file_move', { sourcePath: '', targetPath: 'x' }), 'Error: sourcePath and targetPath are required');

  assert.deepEqual(await ok('file_delete', { filePath: p('Moved', 'In', 'new.txt') }),
    { file: p('Moved', 'In', 'new.txt'), deleted: true, size: 3 });
  assert.equal(fs.existsSync(p('Moved', 'In', 'new.txt')), false);
  assert.equal(await refused('file_delete', { filePath: p('Sub') }),
    `Error: ${p('Sub')} is a folder - file_delete deletes single files, never folders. Nothing was deleted.`);
  assert.ok(fs.existsSync(p('Sub')));
  assert.equal(await refused('file_delete', { filePath: p('Nothing.txt') }), `Error: File not found: ${p('Nothing.txt')}`);
  assert.equal(await refused('file_delete', { filePath: ide.file('App', 'MainForm.pas') }),
    'Error: File is open in the IDE editor. Close the file first with editor_close_file before deleting.');
  assert.match(await refused('file_delete', { filePath: ide.file('App', 'ZantDemo.dproj') }),
    /^Error: the file belongs to a project that is open in the IDE - take the project out of the group/);
});

test('the file tools refuse a device, a FIFO and a socket at once, before opening them', async () => {
  const work = ide.file('Special');
  fs.mkdirSync(work, { recursive: true });
  const fifo = path.join(work, 'Pipe.pas');
  execFileSync('mkfifo', [fifo]);
  const socket = path.join(work, 'Socket.pas');
  const unix = net.createServer();
  await new Promise((resolve) => unix.listen(socket, resolve));
  try {
    for (const [file, kind] of [['/dev/zero', 'a character device'], [fifo, 'a FIFO'], [socket, 'a socket']]) {
      const not = (outcome) => `Error: ${file} is ${kind}, not a regular file - ${outcome}`;
      assert.equal(await refused('file_read', { filePath: file }), not('nothing was read.'));
      assert.equal(await refused('file_write', { filePath: file, content: 'x' }), not('nothing was written.'));
      assert.equal(await refused('text_replace', { filePath: file, oldText: 'a', newText: 'b' }), not('Nothing was changed.'));
      assert.equal(await refused('file_encoding', { filePath: file }), not('nothing was read or changed.'));
      assert.equal(await refused('text_search', { pattern: 'a', path: file }), not('nothing was searched.'));
      assert.equal(textOf(await call('editor_open_file', { fileName: file })), not('nothing was opened.'));
    }
    assert.ok(fs.statSync(fifo).isFIFO() && fs.statSync(socket).isSocket());
    // A search of their folder passes them by.
    fs.writeFileSync(path.join(work, 'Plain.pas'), 'a');
    const j = await ok('text_search', { pattern: 'a', path: work });
    assert.deepEqual([j.matches.map((m) => m.file), j.skipped], [['Plain.pas'], []]);
  } finally {
    unix.close();
  }
});

test('file_read reads what it answers with: a slice of a large file, and a clear refusal past 8 MiB', async () => {
  const big = ide.file('Big', 'Big.txt');
  fs.mkdirSync(path.dirname(big), { recursive: true });
  const line = (n) => `${String(n).padStart(6, '0')} ${'x'.repeat(1017)}`;
  fs.writeFileSync(big, Array.from({ length: 9000 }, (_, i) => line(i + 1)).join('\n') + '\n');
  const tooLarge = 'Error: the lines asked for from line %d on hold more than 8 MiB, more than one answer carries - '
    + 'read them in smaller slices with startLine and endLine. Nothing was read.';
  assert.equal(await refused('file_read', { filePath: big }), tooLarge.replace('%d', '1'));
  assert.equal(await refused('file_read', { filePath: big, startLine: '100' }), tooLarge.replace('%d', '100'));
  let j = await ok('file_read', { filePath: big, startLine: '8999', endLine: '9005' });
  assert.deepEqual([j.totalLines, j.startLine, j.endLine, j.content],
    [9000, 8999, 9000, ` 8999\t${line(8999)}\r\n 9000\t${line(9000)}`]);
  j = await ok('file_read', { filePath: big, startLine: '1001' });
  assert.deepEqual([j.totalLines, j.startLine, j.endLine, j.content.split('\r\n').length], [9000, 1001, 9000, 8000]);
  // Wide text is sliced the same way.
  fs.writeFileSync(big, Buffer.concat([Buffer.from([0xFF, 0xFE]), Buffer.from('één\r\ntwee\rdrie\nvier', 'utf16le')]));
  j = await ok('file_read', { filePath: big, startLine: '2', endLine: '3' });
  assert.deepEqual([j.totalLines, j.content], [4, '    2\ttwee\r\n    3\tdrie']);
});

test('a path holding NUL or another control character is refused by every tool that takes one; nothing is touched',
  async () => {
    const unit = ide.file('App', 'MainForm.pas');
    const form = ide.file('App', 'MainForm.dfm');
    const dproj = ide.file('App', 'ZantDemo.dproj');
    const spare = ide.file('Spare.txt');
    fs.writeFileSync(spare, 'spare');
    const kept = [unit, form, dproj].map((f) => fs.readFileSync(f));
    const cases = [
      ['file_write', { filePath: `${unit}\u0000.txt`, content: 'x' }, 'filePath', '0000'],
      ['file_delete', { filePath: `${form}\u0000x` }, 'filePath', '0000'],
      ['file_move', { sourcePath: `${dproj}\u0000x`, targetPath: ide.file('Moved.dproj') }, 'sourcePath', '0000'],
      ['file_move', { sourcePath: spare, targetPath: `${unit}\u0000` }, 'targetPath', '0000'],
      ['file_read', { filePath: `${unit}\u0000` }, 'filePath', '0000'],
      ['text_replace', { filePath: `${unit}\u0000.txt`, oldText: 'unit', newText: 'x' }, 'filePath', '0000'],
      ['file_encoding', { filePath: `${unit}\u0000`, fix: 'true' }, 'filePath', '0000'],
      ['file_exists', { filePath: `${unit}\u001F` }, 'filePath', '001F'],
      ['file_create_directory', { path: `${ide.file('Fresh')}\nx` }, 'path', '000A'],
      ['editor_open_file', { fileName: `${unit}\u0000.txt` }, 'fileName', '0000'],
      ['editor_insert_text', { file: `${unit}\r`, text: 'x' }, 'file', '000D'],
    ];
    for (const [name, args, param, code] of cases)
      assert.equal(await refused(name, args),
        `Error: Invalid value for "${param}": a path cannot hold the character U+${code} - nothing was done.`, name);
    assert.deepEqual([unit, form, dproj].map((f) => fs.readFileSync(f)), kept);
    assert.ok(fs.existsSync(spare));
    assert.equal(fs.existsSync(ide.file('Moved.dproj')) || fs.existsSync(ide.file('Fresh')), false);
  });

test('symbolic links that loop: the searches pass them by and say so; file_write leaves them as they are', async () => {
  const work = ide.file('Loops');
  fs.mkdirSync(path.join(work, 'Sub'), { recursive: true });
  fs.writeFileSync(path.join(work, 'Real.pas'), 'needle');
  fs.symlinkSync('Loop2.pas', path.join(work, 'Loop1.pas'));
  fs.symlinkSync('Loop1.pas', path.join(work, 'Loop2.pas'));
  fs.symlinkSync('Self.pas', path.join(work, 'Sub', 'Self.pas'));
  const loop = (name) => `${name}: symbolic link that loops (Too many levels of symbolic links)`;
  const skipped = [loop('Loop1.pas'), loop('Loop2.pas'), loop(path.join('Sub', 'Self.pas'))];
  let j = await ok('file_search', { pattern: '*.pas', path: work });
  assert.deepEqual([j.matches, j.count, [...j.skipped].sort()], [['Real.pas'], 1, skipped]);
  j = await ok('text_search', { pattern: 'needle', path: work });
  assert.deepEqual([j.matches.map((m) => m.file), [...j.skipped].sort()], [['Real.pas'], skipped]);
  // A search without such a link names nothing skipped.
  assert.equal((await ok('file_search', { pattern: 'Real.*', path: work })).skipped, undefined);

  const link = path.join(work, 'Loop1.pas');
  const loops = `Error: ${link} is a symbolic link that loops (Too many levels of symbolic links)`;
  assert.equal(await refused('file_write', { filePath: link, content: 'x' }), `${loops} - nothing was written.`);
  assert.equal(await refused('file_read', { filePath: link }), `${loops} - nothing was read.`);
  assert.deepEqual([fs.readlinkSync(link), fs.readlinkSync(path.join(work, 'Loop2.pas'))], ['Loop2.pas', 'Loop1.pas']);
});

test('file_encoding: encodings, marks and line ends; fixing and converting; files open in the IDE', async () => {
  const work = ide.file('Enc');
  fs.mkdirSync(work, { recursive: true });
  const p = (name, bytes) => {
    const f = path.join(work, name);
    if (bytes !== undefined) fs.writeFileSync(f, bytes);
    return f;
  };
  const enc = (args) => ok('file_encoding', args);
  assert.deepEqual(await enc({ filePath: p('empty.txt', '') }), { file: p('empty.txt'), encoding: 'ASCII/ANSI',
    bom: 'none', lineEnding: 'none', lineEndingCounts: { crlf: 0, lf: 0, cr: 0 }, lineCount: 0, sizeBytes: 0 });
  assert.equal((await enc({ filePath: p('utf8.txt', 'café\r\n') })).encoding, 'UTF-8 (no BOM)');
  const ansi = p('ansi.txt', Buffer.from([0x61, 0xE9, 0x0A]));
  assert.equal((await enc({ filePath: ansi })).encoding, 'ANSI (no BOM, not valid UTF-8 - probably cp1252/ISO-8859-1)');
  for (const args of [{ fix: 'true' }, { encoding: 'utf-8' }, { bom: 'true' }])
    assert.match(await refused('file_encoding', { filePath: ansi, ...args }), /has no BOM and is not valid UTF-8 .* nothing was changed/);
  assert.deepEqual(fs.readFileSync(ansi), Buffer.from([0x61, 0xE9, 0x0A]));

  const lf = p('lf.pas', 'a\nb\n');
  let j = await enc({ filePath: lf });
  assert.deepEqual([j.lineEnding, j.lineEndingCounts.lf, j.lineCount], ['LF', 2, 3]);
  j = await enc({ filePath: lf, fix: 'true' });
  assert.deepEqual([j.lineEnding, j.encoding, j.bom], ['CRLF (fixed)', 'ASCII/ANSI', 'none']);
  assert.equal(fs.readFileSync(lf, 'utf8'), 'a\r\nb\r\n');
  assert.equal((await enc({ filePath: lf, fix: 'true' })).lineEnding, 'CRLF');
  j = await enc({ filePath: lf, encoding: 'utf-16be' });
  assert.deepEqual([j.encoding, j.bom, j.lineEndingCounts.crlf, j.sizeBytes], ['UTF-16BE', 'UTF-16BE', 2, 14]);
  j = await enc({ filePath: p('bom.txt', '\uFEFFx'), bom: 'false' });
  assert.deepEqual([j.encoding, j.bom], ['ASCII/ANSI', 'none']);
  assert.match(await refused('file_encoding', { filePath: lf, fix: 'maybe' }), /Invalid value for "fix": "maybe"/);
  assert.equal(await refused('file_encoding', { filePath: p('none.txt') }), `Error: File not found: ${p('none.txt')}`);

  // A unit open without changes is closed, rewritten and opened again; one with unsaved changes is refused.
  const about = ide.file('App', 'AboutDialog.pas');
  j = await enc({ filePath: about, encoding: 'utf-8-bom' });
  assert.deepEqual([j.encoding, j.bom], ['UTF-8', 'UTF-8']);
  assert.equal(fs.readFileSync(about)[0], 0xEF);
  assert.equal((await ok('editor_get_lines_range', { file: about, startLine: 1, endLine: 1 })).lines[0], 'unit AboutDialog;');
  await ok('editor_replace_block', { file: about, oldText: 'unit AboutDialog;', newText: 'unit AboutDialog; // edited' });
  const bytes = fs.readFileSync(about);
  assert.match(await refused('file_encoding', { filePath: about, encoding: 'utf-8' }),
    /is open in the IDE with unsaved changes - save them \(editor_save_current_file\) or discard them \(editor_reload_file\) first\. Nothing was changed\./);
  assert.deepEqual(fs.readFileSync(about), bytes);
  assert.equal((await ok('editor_get_lines_range', { file: about, startLine: 1, endLine: 1 })).lines[0],
    'unit AboutDialog; // edited');
  assert.match(await refused('file_encoding', { filePath: ide.file('App', 'ZantDemo.dproj'), fix: 'true', encoding: 'utf-8' }),
    /belongs to an open project or project group - rewriting it here would mean closing the whole project/);
});

test('the request without an answer ends at the response time-out', async () => {
  const text = await withGuard(hanging, 'hanging request').then((r) => {
    assert.equal(r.isError, true);
    return JSON.parse(textOf(r)).error;
  });
  assert.equal(text, 'Error: The server did not respond within 30000 ms');
});
