#!/usr/bin/env bash
# Builds the Linux program, the Windows program and uidriver.exe, then runs the
# end-to-end scenarios against both: the Linux program directly, kolvetx.exe
# under wine64 and Xvfb. Each side makes its own fresh Wine prefix.
#
#   scripts/test-e2e.sh
#
# Build folders: KOLVETX_LINUX_BUILD (default build/linux) and
# KOLVETX_WINDOWS_BUILD (default build/windows-x64).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(realpath -m "${KOLVETX_LINUX_BUILD:-$root/build/linux}")
windows_build=$(realpath -m "${KOLVETX_WINDOWS_BUILD:-$root/build/windows-x64}")

"$root/scripts/setup.sh"

cmake --preset windows-x64 -S "$root" -B "$windows_build" >/dev/null
cmake --build "$windows_build" -j2 --target kolvetx uidriver

cmake --preset linux -S "$root" -B "$linux_build" -DKOLVETX_WINDOWS_BUILD="$windows_build" >/dev/null
cmake --build "$linux_build" -j2 --target kolvetx kolvetx_e2e kolvetx_game_running

ctest --test-dir "$linux_build" -L e2e -j2 --output-on-failure
