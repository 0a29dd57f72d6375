#!/usr/bin/env bash
# A privileged run (root) on another account's prefix, held at each call that
# resolves a name (every openat and openat2 of a clean run) while that account
# swaps one name (the save, or the backup) for its own link to a file of
# root's in a folder of root's. Random timing missed the instant between a
# check of a name and its open; here every such instant is tried. Root's file
# must never be opened, written or joined by a new file, and a run that ends 0
# leaves the player's save patched.
#   links-swapped-at-each-call.sh [--every N]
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
    echo "links swapped at each call: needs root (a run of root on another account's save); SKIPPED"
    exit 0
fi

program=$(build_program)
player_scratch swapped "$program"
chmod 0700 "$work/root-only"
head -c 4096 /dev/urandom >"$work/secret"
secret_state() { stat -c '%s %Y %Z' "$work/root-only/secret"; sha256sum <"$work/root-only/secret"; }

# Each run starts from the same files, root's included, so one fault is
# counted once.
reset() {
    rm -rf "$sav" "$work/root-only"/* && mkdir "$sav"
    cp "$work/secret" "$work/root-only/secret"
    cp "$work/original" "$save"
    chown -R "$player:$player" "$work/home"
    before=$(secret_state)
}

# The calls a clean run makes, by name and count.
reset
WINEPREFIX=$work/home/prefix strace -f -qq -o "$work/trace" -e trace=openat,openat2 "$program" \
    </dev/null >/dev/null 2>&1 || true
points=()
for name in openat openat2; do
    count=$(grep -cE "^([0-9]+ +)?$name\(" "$work/trace" || true)
    for ((k = 1; k <= count; k += every)); do points+=("$name:$k"); done
done

tried=0 bad=0
for point in "${points[@]}"; do
    name=${point%%:*} k=${point##*:}
    for target in save backup; do
        reset
        [[ $target == backup ]] && cp "$work/original" "$save.bak" && chown "$player:$player" "$save.bak"
        swapped=$save
        [[ $target == backup ]] && swapped=$save.bak
        : >"$work/trace"
        WINEPREFIX=$work/home/prefix strace -f -qq -y -o "$work/trace" -e trace=openat,openat2 \
            -e inject="$name:delay_enter=300000:when=$k" "$program" </dev/null >/dev/null 2>"$work/err" &
        run=$!
        until (($(grep -cE "^([0-9]+ +)?$name\(" "$work/trace" || true) >= k)); do
            kill -0 "$run" 2>/dev/null || break
            sleep 0.005
        done
        # As the player would: a new link renamed over the name.
        ln -s "$work/root-only/secret" "$sav/.swap" && chown -h "$player:$player" "$sav/.swap" &&
            mv -T "$sav/.swap" "$swapped"
        status=0
        wait "$run" || status=$?
        tried=$((tried + 1))
        problem=""
        [[ $(secret_state) == "$before" ]] || problem+="root's file changed; "
        [[ $(ls -A "$work/root-only") == secret ]] || problem+="a file appeared in root's folder; "
        grep -q "root-only/secret>" "$work/trace" && problem+="root's file was opened; "
        ((status == 0)) && ! cmp -s "$work/patched" "$save" && problem+="exit 0 without the save patched; "
        if [[ -n $problem ]]; then
            bad=$((bad + 1))
            echo "  $point, $target swapped: $problem$(head -c 300 "$work/err")"
        fi
    done
done
printf '%-8s %6s %s\n' points bad result
printf '%-8d %6d %s\n' "$tried" "$bad" "$([[ $bad -eq 0 ]] && echo PASS || echo FAIL)"
((bad == 0))
