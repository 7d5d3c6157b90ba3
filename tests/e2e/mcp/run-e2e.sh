#!/usr/bin/env bash
# Runs the MCP end-to-end tests with node's test runner; installs the pinned SDK from the lock file when missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
if [ ! -f node_modules/@modelcontextprotocol/sdk/package.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-concurrency=1 "$here"/*.test.mjs
