#!/usr/bin/env bash
# Builds the Linux program, the Windows programs and uidriver.exe, then runs the
# end-to-end scenarios against them: the Linux program directly, the 64-bit
# kolvetx.exe under wine64 and Xvfb, and the players' 32-bit one where the
# kernel runs i386 programs (32-bit Wine). Each side makes its own fresh Wine
# prefix. The last line says how the 32-bit program's scenarios ended, or why
# they did not run.
#
#   scripts/test-e2e.sh
#
# Build folders: KOLVETX_LINUX_BUILD (default build/linux),
# KOLVETX_WINDOWS_BUILD (default build/windows-x64) and
# KOLVETX_WINDOWS_X86_BUILD (default build/windows-x86).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(realpath -m "${KOLVETX_LINUX_BUILD:-$root/build/linux}")
windows_build=$(realpath -m "${KOLVETX_WINDOWS_BUILD:-$root/build/windows-x64}")

"$root/scripts/setup.sh"

x86_build=''
if [[ $("$root/scripts/probe-i386.sh") == yes ]]; then
    x86_build=$(realpath -m "${KOLVETX_WINDOWS_X86_BUILD:-$root/build/windows-x86}")
fi

cmake --preset windows-x64 -S "$root" -B "$windows_build" >/dev/null
cmake --build "$windows_build" -j2 --target kolvetx uidriver
if [[ -n $x86_build ]]; then
    cmake --preset windows-x86 -S "$root" -B "$x86_build" >/dev/null
    cmake --build "$x86_build" -j2 --target kolvetx uidriver
fi

cmake --preset linux -S "$root" -B "$linux_build" -DKOLVETX_WINDOWS_BUILD="$windows_build" \
    -DKOLVETX_WINDOWS_X86_BUILD="$x86_build" >/dev/null
cmake --build "$linux_build" -j2 --target kolvetx kolvetx_e2e kolvetx_game_running

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# The scenarios mostly wait on Wine and its dialogs: two per core (on 2
# cores 182 s against 321 s one per core), at most one per scenario.
e2e_jobs=$(($(nproc) * 2))
((e2e_jobs > 7)) && e2e_jobs=7
ctest --test-dir "$linux_build" -L e2e -j "$e2e_jobs" --output-on-failure 2>&1 | tee "$log" || status=$?
if [[ -n $x86_build ]]; then
    result=$(sed -nE 's/.* e2e\.windows-x86 \.+ *(\*+)?([A-Za-z][^0-9]*[a-z]).*/\2/p' "$log")
    echo "32-bit program's scenarios: ${result:-did not run (ctest exit $status)}"
else
    echo "32-bit program's scenarios: skipped (this kernel runs no i386 programs)"
fi
exit "$status"
