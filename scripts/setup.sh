#!/usr/bin/env bash
# Installs what the build needs beyond a fresh machine of this kind: the 32-bit
# toolchain (g++-multilib) for the native chess engine library. Idempotent.
set -euo pipefail

can_link_32bit() {
  local dir
  dir=$(mktemp -d)
  echo 'int main() { return 0; }' > "$dir/t.cpp"
  local ok=1
  g++ -m32 "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1 && ok=0
  rm -rf "$dir"
  return $ok
}

if ! can_link_32bit; then
  echo "setup: installing g++-multilib for the 32-bit build"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo_cmd apt-get install -y --no-install-recommends g++-multilib >/dev/null; then
    $sudo_cmd apt-get update >/dev/null
    $sudo_cmd apt-get install -y --no-install-recommends g++-multilib >/dev/null
  fi
  can_link_32bit || { echo "setup: the 32-bit toolchain still does not link" >&2; exit 1; }
fi

for tool in cmake ninja g++; do
  command -v "$tool" >/dev/null || { echo "setup: $tool is missing" >&2; exit 1; }
done
