#!/usr/bin/env bash
# Two runs of the Linux program on the same save at once, the second started a
# random instant within one run's time after the first, many pairs per size.
# After each pair: the save holds the patched bytes, the backup (when there is
# one) the original bytes, every run ended 0 or 1, a run that ended 0 left the
# save patched, a run that ended 1 said another run was working on the save,
# and no temporary file is left. Prints how the pairs ended.
#   two-runs.sh [--pairs N] [--sizes "4K 8M"]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

pairs=200
sizes=(4K 8M)
while (($#)); do
    case $1 in
        --pairs) pairs=$2; shift 2 ;;
        --sizes) read -r -a sizes <<<"$2"; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

program=$(build_program)
at=$(build_helper at_instant)
game_scratch two-runs
busy="Another run of KolvetX is working on"

# run_one N DELAY_US: one run, started DELAY_US after the call; its exit status
# and the instants it started and ended go to $work/rN.
run_one() {
    local start
    start=$(($(now_ns) + $2 * 1000))
    set +e
    WINEPREFIX=$work/prefix "$at" "$2" run "$program" </dev/null >/dev/null 2>"$work/err$1"
    echo "$? $start $(now_ns)" >"$work/r$1"
}

failures=0
printf '%-5s %5s %12s %14s %14s %12s %s\n' size pairs "both 0" "both 0, one" "one ended 1" "run (ms)" result
printf '%-5s %5s %12s %14s %14s %12s\n' "" "" "in turn" "waited" "(busy message)" ""
for size in "${sizes[@]}"; do
    head -c "$(bytes_of "$size")" /dev/urandom >"$work/original"
    patched_copy "$program" "$work/original" "$work/patched"
    # One lone run's time sets the range of the second run's start.
    cp "$work/original" "$save"
    run_one 0 0
    read -r _ s e <"$work/r0"
    span_us=$(((e - s) / 1000))
    rm -f "$sav"/*
    sequential=0 waited=0 refused=0 bad=0
    for ((i = 0; i < pairs; i++)); do
        rm -f "$sav"/*
        cp "$work/original" "$save"
        late=$(random_below "$span_us")
        if ((RANDOM % 2)); then d1=0 d2=$late; else d1=$late d2=0; fi
        run_one 1 "$d1" &
        run_one 2 "$d2" &
        wait
        read -r x1 s1 e1 <"$work/r1"
        read -r x2 s2 e2 <"$work/r2"
        problem=""
        for n in 1 2; do
            eval "x=\$x$n"
            case $x in
                0) cmp -s "$work/patched" "$save" || problem+="run $n ended 0 but the save is not patched; " ;;
                # Either is true: the other run held the save too long, or, starting in the
                # same instant, it opened the save while this one held it.
                1) grep -Eq "$busy|ファイルの削除に失敗しました。" "$work/err$n" ||
                    problem+="run $n ended 1 without the busy or the deletion message: $(head -c 200 "$work/err$n"); " ;;
                *) problem+="run $n ended $x; " ;;
            esac
        done
        if ! cmp -s "$work/patched" "$save" && ! cmp -s "$work/original" "$save"; then
            problem+="the save is neither the original nor the patched bytes; "
        fi
        if [[ -e $save.bak ]] && ! cmp -s "$work/original" "$save.bak"; then
            problem+="the backup is not the original bytes; "
        fi
        strays=$(ls -A "$sav" | grep -vx -e sav0100.bin -e sav0100.bin.bak | tr '\n' ' ' || true)
        [[ -z $strays ]] || problem+="left behind: $strays; "
        if [[ -n $problem ]]; then
            bad=$((bad + 1))
            echo "  pair $i ($size, starts ${d1} us / ${d2} us): $problem"
            cp "$work/original" "$work/failed-original" 2>/dev/null || true
        elif ((x1 == 1 || x2 == 1)); then
            refused=$((refused + 1))
        elif (((s1 < s2 ? s2 : s1) < (s1 < s2 ? e1 : e2))); then
            # The later run started before the earlier one ended: it waited.
            waited=$((waited + 1))
        else
            sequential=$((sequential + 1))
        fi
    done
    result=PASS
    ((bad == 0)) || { result="FAIL ($bad pairs)"; failures=$((failures + bad)); }
    printf '%-5s %5d %12d %14d %14d %12s %s\n' "$size" "$pairs" "$sequential" "$waited" "$refused" \
        "$(awk -v u="$span_us" 'BEGIN {printf "%.1f", u / 1000}')" "$result"
done
echo "two runs at once: the original was lost or a run ended 0 on an unpatched save in $failures pairs"
((failures == 0))
