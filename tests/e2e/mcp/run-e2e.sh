#!/usr/bin/env bash
# Runs MCP end-to-end test files (all of them without arguments) with node's test runner; installs the pinned SDK
# from the lock file when missing. --install only installs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
if [ ! -f node_modules/@modelcontextprotocol/sdk/package.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if [ "${1:-}" = "--install" ]; then
  exit 0
fi
if [ $# -eq 0 ]; then
  set -- "$here"/*.test.mjs
fi
exec node --test --test-concurrency=1 "$@"
