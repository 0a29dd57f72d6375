#!/usr/bin/env bash
# Renders the real Windows program's message boxes and open-file dialog under
# wine64 and Xvfb into PNG files, driven by uidriver.exe.
#
#   scripts/screenshots.sh [OUTPUT_FOLDER]        (default: docs/)
#
# KOLVETX_WINDOWS_BUILD may name a windows-x64 build folder that already holds
# kolvetx.exe and tools/uidriver/uidriver.exe; otherwise one is built in /tmp.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs}")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

"$root/scripts/setup.sh"

build=${KOLVETX_WINDOWS_BUILD:-/tmp/kolvetx-screenshots/windows-x64}
if [[ -z ${KOLVETX_WINDOWS_BUILD:-} ]]; then
    cmake --preset windows-x64 -S "$root" -B "$build" -DKOLVETX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target kolvetx uidriver >/dev/null
fi
driver=$build/tools/uidriver/uidriver.exe
[[ -f $build/uidriver.exe ]] && driver=$build/uidriver.exe

work=$(mktemp -d /tmp/kolvetx-screenshots-XXXXXX)
xvfb_pid=
cleanup() {
    WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Code page 932, so the dialog's filter passes through the ANSI functions.
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
read -r -t 30 -u "$display_fd" display_number
export DISPLAY=:$display_number

echo "Making a Wine prefix in $WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
# Without a window manager Wine draws the title bars itself only when told to.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

set_folder() {
    "$wine" reg delete 'HKLM\Software\Pelquin' /f /reg:32 >/dev/null 2>&1 || true
    [[ $# -eq 0 ]] || "$wine" reg add 'HKLM\Software\Pelquin\KOLVET' /v FOLDER /d "$1" /f /reg:32 >/dev/null 2>&1
}

# shot NAME NTH TITLE EXPECTED [DRIVER OPTIONS...]: photographs the NTH box or
# dialog the run shows (its window titled TITLE) and checks the transcript
# line of that window holds EXPECTED.
shot() {
    local name=$1 nth=$2 title=$3 expected=$4
    shift 4
    local transcript=$work/$name.txt
    : >"$transcript"
    (cd "$work/start" && "$wine" "$driver" --linger 2500 "$@" -- "$build/kolvetx.exe" >"$transcript" 2>/dev/null) &
    local run=$! i
    for ((i = 0; i < 150; i++)); do
        (($(grep -cE '^(box|dialog)' "$transcript") >= nth)) && break
        sleep 0.2
    done
    sleep 0.8  # painted
    local window
    window=$(xdotool search --onlyvisible --name "^$title\$" | tail -1)
    if [[ -z $window ]] || ! grep -E '^(box|dialog)' "$transcript" | sed -n "${nth}p" | grep -qF "$expected"; then
        echo "screenshot $name: no window \"$title\" showing \"$expected\"; transcript:" >&2
        cat "$transcript" >&2
        return 1
    fi
    import -window "$window" -strip "$out/$name.png"
    wait "$run" || true
    echo "  $out/$name.png"
}

mkdir -p "$out" "$work/start" "$work/Game/sav"
game=$(windows_path "$work/Game")
save=$work/Game/sav/sav0100.bin

echo "Screenshots into $out"
head -c 4096 /dev/zero >"$save"
set_folder "$game"
shot finished 1 KolvetX "text=終了しました。"

chmod 0444 "$save"
shot delete-failed 1 KolvetX "text=ファイルの削除に失敗しました。"
rm -f "$save"

set_folder
shot registry-error 2 KolvetX "text=レジストリのオープンに失敗しました。"

# The dialog lists what its pattern lets through from the current folder.
head -c 4096 /dev/zero >"$work/start/sav0100.bin"
: >"$work/start/notes.txt"
set_folder "$game"
shot open-dialog 1 '.*' "filter=セーブファイル(sav0100.bin)" --cancel

set_folder "$(windows_path "$work")\\bad|name"
shot unexpected-error 1 KolvetX "icon=present"
