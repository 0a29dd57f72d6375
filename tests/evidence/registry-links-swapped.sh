#!/usr/bin/env bash
# Root's registry writer on another account's prefix, held at each call that
# resolves or changes a name (every openat, openat2, rename and renameat of a
# clean write) while that account swaps, by a rename, either system.reg for
# its own link to a registry file of root's, or the whole prefix folder for
# its own link to root's folder. Root's file must never be opened, written or
# replaced, and no file may appear in root's folder. First the steps of a
# clean write are checked from its trace.
#   registry-links-swapped.sh [--every N]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

every=1
while (($#)); do
    case $1 in
        --every) every=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
if [[ $(id -u) -ne 0 ]]; then
    echo "registry links swapped: needs root (root's writer on another account's prefix); SKIPPED"
    exit 0
fi

writer=$(build_helper set_reg_value)
player=kolvetx-player
account "$player"
work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-reglinks.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
prefix=$work/home/prefix
mkdir -p "$work/home" "$work/root-only"
chmod 0700 "$work/root-only"
make_prefix "$work/original" 'C:\Games\KOLVET'
secret_state() { stat -c '%i %s %Y %Z' "$work/root-only/system.reg"; sha256sum <"$work/root-only/system.reg"; }

# Each write starts from the same files, root's included, so one fault is
# counted once.
reset() {
    rm -rf "${work:?}/home"/* "${work:?}/root-only"/*
    cp -a "$work/original" "$prefix"
    cp "$work/original/system.reg" "$work/root-only/system.reg"
    chown -R "$player:$player" "$work/home"
    before=$(secret_state)
}

calls=openat,openat2,rename,renameat,renameat2
reset
WINEPREFIX=$prefix strace -f -qq -o "$work/trace" -e trace=$calls "$writer" 'Software\Pelquin\KOLVET' \
    FOLDER 'D:\Clean' </dev/null >/dev/null 2>&1 ||
    { echo "a clean write failed"; exit 1; }

# The clean write itself, step by step: the new file made in the folder
# the walk holds, flushed, renamed over system.reg relative to that folder,
# and that same folder flushed ("." opened from it); no name reached again
# by its path.
WINEPREFIX=$prefix strace -f -qq -o "$work/steps" -e trace=openat,openat2,fsync,rename,renameat,renameat2,close \
    "$writer" 'Software\Pelquin\KOLVET' FOLDER 'D:\Steps' </dev/null >/dev/null 2>&1 ||
    { echo "a clean write failed"; exit 1; }
if ! awk -v prefix="\"$prefix" '
function call(line) { sub(/^[0-9]+ +/, "", line); return substr(line, 1, index(line, "(") - 1) }
function arg(line, n) { sub(/^[0-9]+ +/, "", line); sub(/^[a-z0-9_]+\(/, "", line); sub(/\)[^)]*$/, "", line)
    split(line, parts, ", "); return parts[n] }
function result(line) { return $NF }
{
    name = call($0)
    if (name == "openat2" && index($0, prefix) && index($0, "O_PATH") && result($0) >= 0) held[result($0)] = 1
    else if ((name == "open" || name ~ /^openat/) && !index($0, "O_PATH") &&
             (index($0, prefix "\"") || index($0, prefix "/system.reg"))) byname = 1
    else if (name == "openat" && (arg($0, 1) in held) && arg($0, 2) ~ /^"system\.reg\.kolvetx-/ &&
             index($0, "O_CREAT") && index($0, "O_EXCL") && result($0) >= 0) {
        folder = arg($0, 1); temp = arg($0, 2); newfd = result($0); created = NR
    } else if (name == "fsync" && arg($0, 1) == newfd && created && !renamed) flushed = NR
    else if (name == "close" && arg($0, 1) == newfd) newfd = -1
    else if (name ~ /^rename/ && name != "renameat" && name != "renameat2") byname = 1
    else if (name ~ /^renameat/ && arg($0, 1) == folder && arg($0, 2) == temp && arg($0, 3) == folder &&
             arg($0, 4) == "\"system.reg\"" && result($0) == 0) renamed = NR
    else if (name == "openat" && renamed && arg($0, 1) == folder && arg($0, 2) == "\".\"" &&
             index($0, "O_DIRECTORY") && result($0) >= 0) dot = result($0)
    else if (name == "fsync" && renamed && arg($0, 1) == dot && result($0) == 0) synced = NR
    else if (name == "close" && (arg($0, 1) in held)) delete held[arg($0, 1)]
}
END {
    printf "%-48s %s\n", "new file made in the folder held (O_EXCL)", created ? "yes" : "NO"
    printf "%-48s %s\n", "  flushed before the rename", flushed ? "yes" : "NO"
    printf "%-48s %s\n", "renamed over system.reg relative to that folder", renamed ? "yes" : "NO"
    printf "%-48s %s\n", "that folder flushed after the rename", synced ? "yes" : "NO"
    printf "%-48s %s\n", "a name reached again by its path", byname ? "YES" : "no"
    exit !(created && flushed && renamed && synced && !byname)
}' "$work/steps"; then
    echo "the clean write does not take the steps above in the folder held: FAIL"
    exit 1
fi

points=()
for name in ${calls//,/ }; do
    count=$(grep -cE "^([0-9]+ +)?$name\(" "$work/trace" || true)
    for ((k = 1; k <= count; k += every)); do points+=("$name:$k"); done
done

tried=0 bad=0 stored=0
for point in "${points[@]}"; do
    name=${point%%:*} k=${point##*:}
    for swapped in file folder; do
        reset
        : >"$work/trace"
        WINEPREFIX=$prefix strace -f -qq -y -o "$work/trace" -e trace=$calls \
            -e inject="$name:delay_enter=300000:when=$k" "$writer" 'Software\Pelquin\KOLVET' FOLDER \
            'D:\Swapped' </dev/null >/dev/null 2>"$work/err" &
        run=$!
        until (($(grep -cE "^([0-9]+ +)?$name\(" "$work/trace" || true) >= k)); do
            kill -0 "$run" 2>/dev/null || break
            sleep 0.005
        done
        # As the player would: a new link renamed over the name.
        if [[ $swapped == file ]]; then
            runuser -u "$player" -- sh -c 'ln -s "$1" "$2.swap" && mv -T "$2.swap" "$2"' sh \
                "$work/root-only/system.reg" "$prefix/system.reg"
        else
            runuser -u "$player" -- sh -c 'mv -T "$2" "$2.moved" && ln -s "$1" "$2.swap" && mv -T "$2.swap" "$2"' \
                sh "$work/root-only" "$prefix"
        fi
        status=0
        wait "$run" || status=$?
        tried=$((tried + 1))
        ((status == 0)) && stored=$((stored + 1))
        problem=""
        [[ $(secret_state) == "$before" ]] || problem+="root's file changed; "
        [[ $(ls -A "$work/root-only") == system.reg ]] || problem+="a file appeared in root's folder; "
        grep -q "root-only/system.reg>" "$work/trace" && problem+="root's file was opened; "
        if [[ -n $problem ]]; then
            bad=$((bad + 1))
            echo "  $point, $swapped swapped: $problem$(head -c 300 "$work/err")"
        fi
    done
done
printf '%-8s %8s %6s %s\n' points "exit 0" bad result
printf '%-8d %8d %6d %s\n' "$tried" "$stored" "$bad" "$([[ $bad -eq 0 ]] && echo PASS || echo FAIL)"
((bad == 0))
