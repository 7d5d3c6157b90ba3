// The peer of the throughput benchmark: a minimal MCP server on the official TypeScript SDK's streamable-HTTP
// transport (sessions, JSON answers), serving the same trivial "noop" tool as our test host and, with
// ZANT_BENCH_UNIT set, a unit-source tool that reads that file as the plug-in's does.
// Prints "LISTENING <port>"; ends when standard input closes.
import fs from 'node:fs';
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const sdkRoot = path.join(process.env.ZANT_MCP_SDK_DIR, 'node_modules/@modelcontextprotocol/sdk/dist/esm');
const { McpServer } = await import(pathToFileURL(path.join(sdkRoot, 'server/mcp.js')).href);
const { StreamableHTTPServerTransport } = await import(pathToFileURL(path.join(sdkRoot, 'server/streamableHttp.js')).href);
const { isInitializeRequest } = await import(pathToFileURL(path.join(sdkRoot, 'types.js')).href);
const { z } = await import(pathToFileURL(path.join(process.env.ZANT_MCP_SDK_DIR, 'node_modules/zod/index.js')).href);

const transports = new Map();

function newServer() {
  const server = new McpServer({ name: 'sdk-bench', version: '1.0.0' });
  server.registerTool('noop', { description: 'Test tool noop' }, async () => ({ content: [{ type: 'text', text: 'ok' }] }));
  // The plug-in benchmark's peer of editor_get_unit_source: the unit's text, read from disk on every call.
  if (process.env.ZANT_BENCH_UNIT) {
    server.registerTool('editor_get_unit_source', {
      description: 'Returns the source of a unit',
      inputSchema: { fileName: z.string() },
    }, async () => ({ content: [{ type: 'text', text: fs.readFileSync(process.env.ZANT_BENCH_UNIT, 'utf8') }] }));
  }
  return server;
}

async function readBody(req) {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  return chunks.length ? JSON.parse(Buffer.concat(chunks).toString()) : undefined;
}

const httpServer = http.createServer(async (req, res) => {
  try {
    const sid = req.headers['mcp-session-id'];
    const body = req.method === 'POST' ? await readBody(req) : undefined;
    let transport = sid ? transports.get(sid) : undefined;
    if (!transport && req.method === 'POST' && !sid && isInitializeRequest(body)) {
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: true,
        onsessioninitialized: (id) => transports.set(id, transport),
      });
      transport.onclose = () => transport.sessionId && transports.delete(transport.sessionId);
      await newServer().connect(transport);
    }
    if (!transport) {
      res.writeHead(sid ? 404 : 400, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ jsonrpc: '2.0', id: null, error: { code: -32001, message: 'Session not found' } }));
      return;
    }
    await transport.handleRequest(req, res, body);
  } catch (e) {
    if (!res.headersSent) res.writeHead(500);
    res.end();
  }
});
httpServer.keepAliveTimeout = 60000;
httpServer.listen(0, '127.0.0.1', () => console.log(`LISTENING ${httpServer.address().port}`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
