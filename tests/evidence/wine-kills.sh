#!/usr/bin/env bash
# The Windows program under wine64, killed between file operations. Under
# Wine the wineserver makes every change of a name (create, link, rename,
# remove) and the program flushes its own files, so the run is killed at the
# entry of each such call in turn: the wineserver's link, rename and unlink
# calls (SIGKILL to the wineserver ends the run there) and the program's
# fsync calls. The calls come from a clean traced run; a point is NAME:K,
# the K-th call of that name by that process.
#
# After the run at fault: the save exists and is the original or the patched
# bytes, whole; the backup is absent or the original. After a plain run:
# "終了しました。", exit 0, the save patched, the backup the original and
# nothing else beside them. Prints the points tried and the bad ones.
# Then the same on an exFAT drive (exfat-fuse on a loop image), which takes
# no hard link: there the old file leaves the save's name before the new one
# comes, so a kill between the two moves may leave no save, but only with
# the old file whole as the run's one .old, and the plain run after it must
# put that back, say so, and finish. SKIPPED with the reason where it cannot
# be mounted.
#   wine-kills.sh [--point server:NAME:K | program:NAME:K] [--drive ext | exfat]
set -uo pipefail
source "$(dirname "$0")/lib.sh"

only=
drives="ext exfat"
while (($#)); do
    case $1 in
        --point) only=$2; shift 2 ;;
        --drive) drives=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

build=${KOLVETX_WINDOWS_BUILD:-$REPO_ROOT/build/windows-x64}
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
program=$build/kolvetx.exe
driver=$build/tools/uidriver/uidriver.exe
for needed in "$program" "$driver"; do
    [[ -f $needed ]] || { echo "missing $needed: build the windows-x64 preset first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-wine-kills.XXXXXX")
xvfb_pid=
# A killed wineserver can leave its clients (winedevice.exe and the like)
# running; only those of this prefix are ended.
end_prefix_processes() {
    local process
    for process in /proc/[0-9]*; do
        [[ $(readlink "$process/exe" 2>/dev/null) == */wine/* ]] || continue
        grep -qzx "WINEPREFIX=$work/prefix" "$process/environ" 2>/dev/null || continue
        kill -KILL "${process#/proc/}" 2>/dev/null
    done
    return 0
}
mounted= loop=
cleanup() {
    WINEPREFIX=$work/prefix "$server" -k 2>/dev/null
    end_prefix_processes
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    [[ -z $mounted ]] || umount "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null
    [[ -z $loop ]] || losetup -d "$loop" 2>/dev/null
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

"$wine" wineboot -i >/dev/null 2>&1
# use_game FOLDER: the game's folder the registry names.
use_game() {
    game=$1
    save=$game/sav/sav0100.bin
    backup=$save.bak
    mkdir -p "$game/sav"
    "$wine" reg add 'HKLM\Software\Pelquin\KOLVET' /v FOLDER /d "Z:${game//\//\\}" /f /reg:32 >/dev/null 2>&1
    "$server" -w
}
head -c 4096 /dev/urandom >"$work/original"
patched_bytes=$work/patched
cp "$work/original" "$patched_bytes"
printf '\xff%.0s' $(seq 384) | dd of="$patched_bytes" bs=1 seek=608 conv=notrunc status=none

reset_save() {
    rm -rf "$game/sav"
    mkdir -p "$game/sav"
    cp "$work/original" "$save"
}

# run_program TRANSCRIPT: one run through the driver, which answers every box.
run_program() {
    (cd "$work" && timeout 120 "$wine" "$driver" --timeout 60 --cancel -- "$program") >"$1" 2>/dev/null
}

# A wineserver of our own, in the foreground, so strace can hold it.
start_server() {
    "$server" -k 2>/dev/null
    "$server" -w 2>/dev/null
    "$server" -f -p 60 2>/dev/null &
    server_pid=$!
    # Listening once it holds a socket.
    for _ in $(seq 100); do
        ls -l "/proc/$server_pid/fd" 2>/dev/null | grep -q 'socket:' && break
        sleep 0.1
    done
}

# trace_and_run WHO INJECT TRACE TRANSCRIPT: a run with strace on the
# wineserver (WHO=server) or on the program's processes (WHO=program).
server_calls=link,rename,unlink
program_calls=fsync
trace_and_run() {
    local who=$1 inject=$2 trace=$3 transcript=$4 strace_pid
    start_server
    if [[ $who == server ]]; then
        strace -qq -p "$server_pid" -o "$trace" -e trace=$server_calls $inject &
        strace_pid=$!
        for _ in $(seq 50); do grep -q "^TracerPid:[[:space:]]*[1-9]" "/proc/$server_pid/status" 2>/dev/null && break; sleep 0.1; done
        run_program "$transcript" &
        local run_pid=$!
        # Once the server is killed its clients wait for it to the guard's
        # end; the run ended there, so they are ended at once.
        while kill -0 "$run_pid" 2>/dev/null && kill -0 "$strace_pid" 2>/dev/null; do sleep 0.1; done
        kill -0 "$run_pid" 2>/dev/null && end_prefix_processes
        wait "$run_pid" 2>/dev/null
        "$server" -k 2>/dev/null
        wait "$strace_pid" 2>/dev/null
    else
        # The session's own services start first, outside the trace, which
        # then follows the driver and the program alone and ends with them.
        # Once (exFAT pass, under load) Wine's services were traced all the
        # same and strace outlived its guard's TERM by minutes: KILL follows.
        "$wine" cmd /c exit >/dev/null 2>&1
        (cd "$work" && timeout -k 10 120 strace -f -qq -y -o "$trace" -e trace=$program_calls $inject \
            "$wine" "$driver" --timeout 60 --cancel -- "$program") >"$transcript" 2>/dev/null
        "$server" -k 2>/dev/null
    fi
    wait "$server_pid" 2>/dev/null
    end_prefix_processes
}

# The points a clean run offers: NAME:K for each call on the game's folder,
# K counted over every call of that name by that process.
points_of() {
    local who=$1 trace=$work/clean-$1.trace
    reset_save
    trace_and_run "$who" "" "$trace" "$work/clean.transcript"
    grep -q "終了しました。" "$work/clean.transcript" || { echo "the clean $who-traced run did not finish" >&2; return 1; }
    # Per process, the K-th call of each name; only those on the game's files.
    awk -v who="$who" -v folder="$game/sav" '
        {
            pid = ($1 ~ /^[0-9]+$/) ? $1 : "one"
            line = ($1 ~ /^[0-9]+$/) ? substr($0, length($1) + 2) : $0
            sub(/^ +/, "", line)
            name = line; sub(/\(.*/, "", name)
            count[pid, name]++
            if (index(line, folder) > 0) print who ":" name ":" count[pid, name]
        }' "$trace" | sort -u
}

check_after_fault() {
    if [[ ! -f $save ]]; then
        # Only between the two moves where no second name is: the old file
        # whole under the run's one .old name, which the next run puts back.
        local olds=("$game"/sav/sav0100.bin.kolvetx-*.old)
        [[ $drive == exfat && ${#olds[@]} == 1 && -f ${olds[0]} ]] || { echo "no save"; return; }
        cmp -s "${olds[0]}" "$work/original" || { echo "no save, and the .old is not the original"; return; }
        echo "(no save, the old file whole as its .old)" >"$work/empty"
    fi
    [[ -f $save ]] || return 0
    cmp -s "$save" "$work/original" || cmp -s "$save" "$patched_bytes" || { echo "save mixed"; return; }
    [[ ! -e $backup ]] || cmp -s "$backup" "$work/original" || { echo "backup not the original"; return; }
}

check_after_plain() {
    grep -q "終了しました。" "$1" || { echo "later run did not finish: $(tr '\n' ' ' <"$1" | cut -c1-200)"; return; }
    if [[ -f $work/empty ]]; then
        grep -q "was put back as" "$1" || { echo "later run did not say it put the save back"; return; }
    fi
    cmp -s "$save" "$patched_bytes" || { echo "later run: save not patched"; return; }
    cmp -s "$backup" "$work/original" || { echo "later run: backup not the original"; return; }
    local left
    left=$(ls -A "$game/sav" | grep -vxE 'sav0100\.bin|sav0100\.bin\.bak')
    [[ -z $left ]] || echo "later run left: $left"
}

# One pass over every point with the game's folder on the drive named.
pass() {
    drive=$1
    local points point who name k problem
    if [[ -n $only ]]; then
        points=$only
    else
        points=$( { points_of server && points_of program; } ) || return 1
    fi
    tried=0 bad=0 empty=0 put_back=0
    for point in $points; do
        IFS=: read -r who name k <<<"$point"
        reset_save
        rm -f "$work/empty"
        trace_and_run "$who" "-e inject=$name:signal=KILL:when=$k" "$work/fault.trace" "$work/fault.transcript"
        problem=$(check_after_fault)
        [[ -f $work/empty ]] && empty=$((empty + 1))
        if [[ -z $problem || $problem == "(no save"* ]]; then
            start_server
            run_program "$work/plain.transcript"
            "$server" -k 2>/dev/null
            wait "$server_pid" 2>/dev/null
            end_prefix_processes
            problem=$(check_after_plain "$work/plain.transcript")
            [[ -n $problem || ! -f $work/empty ]] || { put_back=$((put_back + 1)); problem="ok (no save after the kill; put back by the next run)"; }
        fi
        tried=$((tried + 1))
        echo "$drive $point: ${problem:-ok}"
        [[ -z $problem || $problem == ok* ]] || bad=$((bad + 1))
    done
    echo "kills between file operations under Wine ($drive): $tried points tried, $bad bad;" \
        "$empty left no save, $put_back of them put back by the next run"
    ((tried > 0 && bad == 0))
}

status=0
for drive in $drives; do
    case $drive in
        ext)
            use_game "$work/game"
            pass ext || status=1
            ;;
        exfat)
            if ! command -v mkfs.exfat >/dev/null || ! command -v mount.exfat-fuse >/dev/null; then
                echo "exfat: mkfs.exfat or mount.exfat-fuse is not installed (scripts/setup.sh installs them)"
                status=1
                continue
            fi
            if [[ $(id -u) -ne 0 || ! -c /dev/fuse ]]; then
                echo "kills between file operations under Wine (exfat): SKIPPED (needs root and /dev/fuse to mount)"
                continue
            fi
            truncate -s 64M "$work/exfat.img"
            mkfs.exfat "$work/exfat.img" >/dev/null 2>&1 || { echo "exfat: mkfs.exfat failed"; status=1; continue; }
            mkdir -p "$work/exfat"
            if ! loop=$(losetup --find --show "$work/exfat.img" 2>&1) ||
                ! out=$(mount.exfat-fuse "$loop" "$work/exfat" 2>&1) || ! mountpoint -q "$work/exfat"; then
                echo "kills between file operations under Wine (exfat): SKIPPED (cannot mount: $(tr -s ' \n' ' ' <<<"${out:-$loop}" | cut -c1-140))"
                [[ $loop == /dev/* ]] || loop=
                continue
            fi
            mounted=$work/exfat
            use_game "$work/exfat/game"
            pass exfat || status=1
            ;;
        *) echo "unknown drive $drive" >&2; exit 2 ;;
    esac
done
exit "$status"
