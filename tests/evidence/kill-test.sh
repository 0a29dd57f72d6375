#!/usr/bin/env bash
# SIGKILLs the Linux program at many instants while it patches a 64 MiB save
# and checks after each kill that the save holds the old or the new bytes whole,
# that the backup holds the old bytes, and that a later run succeeds. Then
# sends SIGINT, SIGTERM and SIGHUP at random instants: a run they stop ends
# with exit 1 and no temporary file left, the save as it was or, when the
# signal came after the replace, the new save whole.
#   kill-test.sh [--seed S] [--kills N] [--size-mib M] [--at MS] [--signals N]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

size_mib=64
signal_runs=30
harness_args=()
while (($#)); do
    case $1 in
        --size-mib) size_mib=$2; shift 2 ;;
        --signals) signal_runs=$2; shift 2 ;;
        --seed | --kills | --at) harness_args+=("$1" "$2"); shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

program=$(build_program)
harness=$(build_helper kill_harness)

game_scratch kill
head -c $((size_mib << 20)) /dev/urandom >"$save"

cp "$save" "$work/original"
WINEPREFIX=$work/prefix "$harness" --label "kill test, ${size_mib} MiB save" \
    --target "$save" --backup "$save.bak" "${harness_args[@]}" -- "$program"

# The signals a terminal, a session's end or a service manager sends.
patched_copy "$program" "$work/original" "$work/patched"
rm -f "$sav"/*
cp "$work/original" "$save"
start=$(now_ns)
WINEPREFIX=$work/prefix "$program" </dev/null >/dev/null 2>&1
span_us=$((($(now_ns) - start) * 11 / 10000))
failures=0
printf '%-8s %5s %12s %14s %15s %16s %s\n' signal runs "stopped, 1" "after replace" "finished first" "before handlers" result
for signal in INT TERM HUP; do
    stopped=0 late=0 finished=0 early=0 bad=0
    for ((i = 0; i < signal_runs; i++)); do
        rm -f "$sav"/*
        cp "$work/original" "$save"
        delay=$(random_below "$span_us")
        WINEPREFIX=$work/prefix "$program" </dev/null >/dev/null 2>"$work/err" &
        pid=$!
        sleep "$(awk -v u="$delay" 'BEGIN {printf "%.6f", u / 1e6}')"
        kill -s "$signal" "$pid" 2>/dev/null || true
        set +e
        wait "$pid"
        status=$?
        set -e
        now=OTHER
        cmp -s "$work/original" "$save" && now=original
        cmp -s "$work/patched" "$save" && now=patched
        strays=$(ls -A "$sav" | grep -vx -e sav0100.bin -e sav0100.bin.bak | tr '\n' ' ' || true)
        problem=""
        # A signal between the replace and the removal of the old file leaves
        # it under the run's name, as a kill there does: it holds the original,
        # as the backup does, and the next run must remove it.
        if [[ $status == 1 && $now == patched && $strays =~ ^sav0100\.bin\.kolvetx-[^\ ]+\.old\ $ ]] &&
            cmp -s "$work/original" "$sav/${strays% }"; then
            after=0
            WINEPREFIX=$work/prefix "$program" </dev/null >/dev/null 2>>"$work/err" || after=$?
            ((after == 0)) && cmp -s "$work/patched" "$save" || problem+="the next run ended $after; "
            strays=$(ls -A "$sav" | grep -vx -e sav0100.bin -e sav0100.bin.bak | tr '\n' ' ' || true)
        fi
        [[ -z $strays ]] || problem+="left behind: $strays; "
        [[ ! -e $save.bak ]] || cmp -s "$work/original" "$save.bak" || problem+="the backup is not the original; "
        case "$status $now" in
            "1 original") stopped=$((stopped + 1)) ;;
            "0 patched") finished=$((finished + 1)) ;;
            # Past the replace nothing is undone; the status still says stopped.
            "1 patched") late=$((late + 1)) ;;
            "$((128 + $(kill -l "$signal"))) original") early=$((early + 1)) ;;
            *) problem+="exit $status with the save $now; " ;;
        esac
        if [[ -n $problem ]]; then
            bad=$((bad + 1))
            echo "  SIG$signal at ${delay} us: $problem $(head -c 200 "$work/err")"
        fi
    done
    result=PASS
    ((bad == 0)) || { result="FAIL ($bad runs)"; failures=$((failures + bad)); }
    printf '%-8s %5d %12d %14d %15d %16d %s\n' "SIG$signal" "$signal_runs" "$stopped" "$late" "$finished" "$early" \
        "$result"
done
((failures == 0))
