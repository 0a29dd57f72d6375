#!/usr/bin/env bash
# Builds both Windows programs with warnings as errors, checks that they are
# self-contained, packs the players' ZIP and runs the Windows test suite
# under Wine (scripts/wine-run starts its own Xvfb when DISPLAY is unset):
# the 64-bit build's always, the 32-bit build's where the kernel runs i386
# programs (32-bit Wine needs that). Its last line says how the 32-bit suite
# ended, or why it did not run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# The 32-bit build is the players' program.
runs_i386=$(./scripts/probe-i386.sh)
x86_tests=OFF
[[ $runs_i386 == yes ]] && x86_tests=ON
cmake --preset windows-x86 -DKOLVETX_WARNINGS_AS_ERRORS=ON -DKOLVETX_BUILD_TESTS=$x86_tests >/dev/null
cmake --preset windows-x64 -DKOLVETX_WARNINGS_AS_ERRORS=ON >/dev/null
for preset in windows-x86 windows-x64; do
    cmake --build --preset "$preset" -j "$jobs"
done

# Only DLLs every Windows has: no mingw runtime beside the program.
system_dlls='^(kernel32|user32|advapi32|comdlg32|msvcrt|gdi32|shell32|comctl32|ole32)\.dll$'
for preset in windows-x86 windows-x64; do
    program=build/$preset/kolvetx.exe
    objdump_tool=x86_64-w64-mingw32-objdump
    [[ $preset == windows-x86 ]] && objdump_tool=i686-w64-mingw32-objdump
    # Read whole first: grep -q quitting early would fail the pipe under pipefail.
    headers=$("$objdump_tool" -p "$program")
    grep -q 'Subsystem.*Windows GUI' <<<"$headers" ||
        { echo "$program is not a GUI-subsystem program" >&2; exit 1; }
    # Players get the 32-bit program: only it sees the saves Windows virtualizes.
    format='pei-x86-64'
    [[ $preset == windows-x86 ]] && format='pei-i386'
    grep -q "file format $format\$" <<<"$headers" ||
        { echo "$program is not a $format program" >&2; exit 1; }
    while read -r dll; do
        if ! grep -qiE "$system_dlls" <<<"$dll"; then
            echo "$program imports $dll, which is not a system DLL" >&2
            exit 1
        fi
    done < <(sed -n 's/.*DLL Name: //p' <<<"$headers")
done

cmake --build --preset windows-x86 --target package >/dev/null
zip_file=$(ls build/windows-x86/KolvetX-*-win32.zip)
echo "Players' ZIP: $zip_file ($(stat -c %s "$zip_file") bytes)"
# Older Notepads read a read-me without a byte order mark in the ANSI code page.
[[ $(unzip -p "$zip_file" '*/readme.txt' | head -c 3 | xxd -p) == efbbbf ]] ||
    { echo "the players' read-me in $zip_file has no UTF-8 byte order mark" >&2; exit 1; }

# The two suites side by side: each has its own prefix, wineserver and
# display, and most of their time is Wine starting a program, not CPU.
x86_log=$(mktemp)
trap 'rm -f "$x86_log"' EXIT
x86_status=0
if [[ $runs_i386 == yes ]]; then
    ctest --preset windows-x86 >"$x86_log" 2>&1 &
    x86_pid=$!
fi
x64_status=0
ctest --preset windows-x64 || x64_status=$?

# The players' 32-bit program, read by the 64-bit suite: no installer word in
# its name or version resource.
KOLVETX_PROGRAM_FILE="Z:$PWD/build/windows-x86/kolvetx.exe" \
    ./scripts/wine-run build/windows-x64/tests/kolvetx_tests.exe --gtest_filter='ProgramFile.*' ||
    x64_status=$?

if [[ $runs_i386 == yes ]]; then
    wait "$x86_pid" || x86_status=$?
    echo "--- the 32-bit suite (windows-x86):"
    cat "$x86_log"
    summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$x86_log" | tail -n 1 || true)
    if [[ -z $summary ]]; then
        result="did not finish (ctest exit $x86_status)"
    else
        failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
        all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
        skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$x86_log")
        skipped_count=0
        [[ -n $skipped ]] && skipped_count=$(wc -l <<<"$skipped")
        result="$((all - failed - skipped_count)) passed, $failed failed, $skipped_count skipped"
        ((skipped_count)) && result+=" ($(paste -sd, - <<<"$skipped" | sed 's/,/, /g'))"
    fi
    echo "32-bit Windows suite: $result"
else
    echo "32-bit Windows suite: skipped (this kernel runs no i386 programs)"
fi
((x64_status == 0 && x86_status == 0))

