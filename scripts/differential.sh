#!/usr/bin/env bash
# The differential run at a larger size than the test command's: generated
# Wine prefixes, the Windows program under wine64 and the Linux program on
# each, everything they show and leave compared.
#
#   scripts/differential.sh [ROUNDS [FIRST_SEED]]    (default: 100 rounds of 10 cases, seed 7)
#   KOLVETX_DIFF_CASE=300001/6 scripts/differential.sh   (replays one case, in detail)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(realpath -m "${KOLVETX_LINUX_BUILD:-$root/build/linux}")
windows_build=$(realpath -m "${KOLVETX_WINDOWS_BUILD:-$root/build/windows-x64}")

"$root/scripts/setup.sh"

cmake --preset windows-x64 -S "$root" -B "$windows_build" >/dev/null
cmake --build "$windows_build" -j2 --target kolvetx uidriver
cmake --preset linux -S "$root" -B "$linux_build" -DKOLVETX_WINDOWS_BUILD="$windows_build" >/dev/null
cmake --build "$linux_build" -j2 --target kolvetx kolvetx_differential

export KOLVETX_WINDOWS_BUILD=$windows_build KOLVETX_LINUX_PROGRAM=$linux_build/kolvetx
export KOLVETX_DIFF_ROUNDS=${1:-100} KOLVETX_DIFF_SEED=${2:-7}
exec "$linux_build/tests/e2e/kolvetx_differential" --gtest_filter='Differential.*'
