#!/usr/bin/env bash
# Builds the release engine and starts Zelto 17 on this terminal (UCI on stdin/stdout).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target zelto17 >/dev/null
exec build/release/bin/zelto17 "$@"
