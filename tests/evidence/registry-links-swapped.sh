#!/usr/bin/env bash
# Root's registry writer on another account's prefix, held at each call that
# resolves or changes a name (every openat, openat2, rename and renameat of a
# clean write) while that account swaps, by a rename, either system.reg for
# its own link to a registry file of root's, or the whole prefix folder for
# its own link to root's folder. Root's file must never be opened, written or
# replaced, and no file may appear in root's folder.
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
