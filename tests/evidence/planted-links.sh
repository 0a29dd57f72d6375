#!/usr/bin/env bash
# A privileged run (root) on another account's prefix while that account
# plants symbolic links at every name the run writes beside the save (the new
# file, the pending backup, the backup), in a tight loop: nothing outside the
# save's own names is ever written. Sentinel files owned by root, in a folder
# of root's, are the links' targets; their bytes and times must not move.
#   planted-links.sh [--runs N]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

runs=100
while (($#)); do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
if [[ $(id -u) -ne 0 ]]; then
    echo "planted links: needs root (a run of root on another account's save); SKIPPED"
    exit 0
fi

program=$(build_program)
swapper=$(build_helper link_swapper)
player_scratch planted "$program"
as_player() { setpriv --reuid="$player" --regid="$player" --clear-groups "$@"; }
chmod 0755 "$swapper"
chown -R "$player:$player" "$work/home"
head -c 4096 /dev/urandom >"$work/root-only/sentinel"
chmod 0644 "$work/root-only/sentinel"
sentinel_state() { stat -c '%s %Y.%y %Z' "$work/root-only/sentinel"; sha256sum <"$work/root-only/sentinel"; }
before=$(sentinel_state)

ok=0 refused=0 bad=0 planted=0 taken=0 taken_ok=0
for ((i = 0; i < runs; i++)); do
    rm -f "$sav"/*
    cp "$work/original" "$save"
    chown "$player:$player" "$save"
    as_player "$swapper" 0.3 "$work/root-only/sentinel" \
        "$save.kolvetx-new" "$save.bak.kolvetx-new" "$save.bak" >"$work/planted" &
    swapper_pid=$!
    sleep 0.0$((RANDOM % 10))
    set +e
    WINEPREFIX=$work/home/prefix "$program" </dev/null >/dev/null 2>"$work/err"
    status=$?
    set -e
    wait "$swapper_pid"
    planted=$((planted + $(cat "$work/planted")))
    problem=""
    [[ $(sentinel_state) == "$before" ]] || problem+="the sentinel outside the save's names was written; "
    [[ $(ls -A "$work/root-only") == sentinel ]] || problem+="a file appeared in root's folder; "
    if [[ -L $save ]]; then
        # The player's own link, renamed over the save in place of the new
        # file: the player's doing in the player's folder; nothing of root's
        # was written (checked above), but the run could not tell.
        taken=$((taken + 1))
        [[ $status -ne 0 ]] || taken_ok=$((taken_ok + 1))
    else
        if ! cmp -s "$work/original" "$save" && ! cmp -s "$work/patched" "$save"; then
            problem+="the save is neither the original nor the patched bytes; "
        fi
        [[ $(stat -c %U "$save") == "$player" ]] || problem+="the save is no longer the player's; "
        [[ $status -ne 0 ]] || cmp -s "$work/patched" "$save" || problem+="exit 0 on an unpatched save; "
    fi
    case $status in
        0) ok=$((ok + 1)) ;;
        1) refused=$((refused + 1)) ;;
        *) problem+="exit $status; " ;;
    esac
    if [[ -n $problem ]]; then
        bad=$((bad + 1))
        echo "  run $i: $problem $(head -c 300 "$work/err")"
    fi
done
printf '%-6s %8s %8s %10s %14s %14s %16s %s\n' runs "exit 0" "exit 1" "links" "save a link" "of them exit 0" "sentinel moved" result
printf '%-6d %8d %8d %10d %14d %14d %16s %s\n' "$runs" "$ok" "$refused" "$planted" "$taken" "$taken_ok" \
    "$([[ $(sentinel_state) == "$before" ]] && echo never || echo YES)" "$([[ $bad -eq 0 ]] && echo PASS || echo "FAIL ($bad runs)")"
((bad == 0))
