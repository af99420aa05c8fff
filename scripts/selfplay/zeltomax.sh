#!/usr/bin/env bash
# Zeltomax as a UCI engine: the 32-bit library driven by nihost's UCI mode (build the m32
# preset first). A GUI or match.mjs --first/--second can start this script.
exec "$(dirname "$0")/../../build/m32/bin/nihost" "$(dirname "$0")/../../build/m32/lib/Zeltomax.so" uci "$@"
