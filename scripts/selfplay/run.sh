#!/usr/bin/env bash
# Installs the rules library once and plays a match (arguments go to match.mjs).
set -euo pipefail
cd "$(dirname "$0")"
[ -d node_modules/chess.js ] || npm install --no-audit --no-fund --silent
exec node match.mjs "$@"
