#!/usr/bin/env bash
# The game saving once while the Linux program patches the save: by writing a
# new file and renaming it over the save, by writing over the save in place,
# or by opening the save and writing it only later (late), at a random instant
# within 120% of a lone run's time. After each run
# the game's write is not lost and no file mixes two versions:
#   - the run ended 1 saying the save was changed, and the save is the game's;
#   - or the game wrote before the load: the run ended 0, the save is the
#     game's bytes patched and the backup the game's bytes;
#   - or the game wrote after the replace: the save is the game's bytes and
#     the backup the original's.
# The backup only ever holds bytes the run loaded. Prints how the runs ended.
#   game-writes.sh [--runs N] [--sizes "4K 64M"]   (N per way of writing)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

runs=100
sizes=(4K 64M)
while (($#)); do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --sizes) read -r -a sizes <<<"$2"; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

program=$(build_program)
at=$(build_helper at_instant)
game_scratch game-writes
mkfifo "$work/ready"
# Either is true: the run saw the change, or saw the game open the save
# (as Windows refuses to replace a file the game holds open).
changed="changed while it was being read|was changed by another program|ファイルの削除に失敗しました。"

# what FILE: which known version FILE holds ("theirs" is the game's), or "other".
what() {
    local name
    [[ -e $1 ]] || { echo none; return; }
    for name in original patched theirs theirs-patched; do
        if cmp -s "$work/$name" "$1"; then
            echo "$name"
            return
        fi
    done
    echo other
}

failures=0
printf '%-5s %-8s %5s %9s %11s %11s %12s %s\n' size write runs refused "game first" "game after" "lone (ms)" result
for size in "${sizes[@]}"; do
    bytes=$(bytes_of "$size")
    head -c "$bytes" /dev/urandom >"$work/original"
    head -c "$bytes" /dev/urandom >"$work/theirs"
    patched_copy "$program" "$work/original" "$work/patched"
    patched_copy "$program" "$work/theirs" "$work/theirs-patched"
    # The shortest of three lone runs, started as the runs below are.
    lone_us=
    for ((i = 0; i < 3; i++)); do
        rm -f "$sav"/*
        cp "$work/original" "$save"
        start=$(now_ns)
        WINEPREFIX=$work/prefix "$program" </dev/null >/dev/null 2>&1
        took=$((($(now_ns) - start) / 1000))
        ((${lone_us:-took} < took)) || lone_us=$took
    done
    span_us=$((lone_us * 12 / 10))
    for way in rename inplace late; do
        refused=0 first=0 after=0 bad=0
        for ((i = 0; i < runs; i++)); do
            rm -f "$sav"/*
            cp "$work/original" "$save"
            delay=$(random_below "$span_us")
            AT_INSTANT_READY=$work/ready "$at" "$delay" "$way" "$save" "$work/theirs" &
            game=$!
            read -r <"$work/ready"
            set +e
            WINEPREFIX=$work/prefix "$program" </dev/null >/dev/null 2>"$work/err"
            status=$?
            wait "$game"
            game_status=$?
            set -e
            now=$(what "$save")
            backup=$(what "$save.bak")
            outcome=""
            case "$status $now $backup" in
                "1 theirs none" | "1 theirs original") outcome=refused ;;
                "0 theirs-patched theirs") outcome=first ;;
                "0 theirs original") outcome=after ;;
            esac
            problem=""
            [[ -n $outcome ]] || problem+="exit $status, save holds $now, backup $backup; "
            [[ $outcome != refused ]] || grep -Eq "$changed" "$work/err" ||
                problem+="no changed-save message: $(head -c 200 "$work/err"); "
            ((game_status == 0)) || problem+="the game's write failed ($game_status); "
            strays=$(ls -A "$sav" | grep -vx -e sav0100.bin -e sav0100.bin.bak | tr '\n' ' ' || true)
            [[ -z $strays ]] || problem+="left behind: $strays; "
            if [[ -n $problem ]]; then
                bad=$((bad + 1))
                echo "  $size $way run $i (game at ${delay} us): $problem"
                continue
            fi
            case $outcome in
                refused) refused=$((refused + 1)) ;;
                first) first=$((first + 1)) ;;
                after) after=$((after + 1)) ;;
            esac
        done
        result=PASS
        ((bad == 0)) || { result="FAIL ($bad runs)"; failures=$((failures + bad)); }
        printf '%-5s %-8s %5d %9d %11d %11d %12s %s\n' "$size" "$way" "$runs" "$refused" "$first" "$after" \
            "$(awk -v u="$lone_us" 'BEGIN {printf "%.1f", u / 1000}')" "$result"
    done
done
echo "the game writing during a run: its write lost or a file of mixed versions in $failures runs"
((failures == 0))
