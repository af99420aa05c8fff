#!/usr/bin/env bash
# Builds everything in every preset that CI checks and runs all tests:
# release, sanitize (ASan + UBSan), tsan (the concurrency tests), and the 32-bit
# trees m32 and m32-sanitize.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

presets=(release sanitize tsan m32 m32-sanitize)
[ $# -gt 0 ] && presets=("$@")

for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
echo "=== all tests passed: ${presets[*]}"
