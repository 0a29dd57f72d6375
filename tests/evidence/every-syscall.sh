#!/usr/bin/env bash
# Every system call of a run, one at a time: strace lists the calls a clean
# run makes, then for each call K of each name the program is run again with
# that very call killed (SIGKILL at its entry) or failed (EIO, ENOSPC,
# EACCES), and after it a plain run. Deterministic and replayable: a point is
# NAME:K:MODE.
#
# After the run at fault: the save is the original or the patched bytes,
# whole; the backup is absent or the original; exit 0 only with the save
# patched and the backup the original; a message that says nothing was
# changed only when the save and the backup are as they were, and none that
# blames another program (none acts). After the
# plain run: exit 0, the save patched, the backup the original, nothing
# else beside them.
#
# --restore does the same for kolvetx --restore over a patched save whose
# backup holds the original: after the run at fault the save is the patched
# or the original bytes, whole; the backup is the original, not even
# rewritten (same inode, same modification time); exit 0 only with the save
# the original; "nothing was changed" only while the save is still the
# patched file. The plain --restore after it ends 0 with the original back.
#   every-syscall.sh [--size 4K] [--modes "kill EIO ENOSPC EACCES"]
#                    [--every N] [--point NAME:K:MODE] [--backup-first]
#                    [--restore] [--shard K/N]
# --shard K/N takes every Nth of the points chosen, from the Kth on (K from
# 0), so N copies side by side share the set.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

size=4K
modes="kill EIO ENOSPC EACCES"
every=1
only=""
backup_first=0
restore=0
shard=0 shards=1
while (($#)); do
    case $1 in
        --size) size=$2; shift 2 ;;
        --modes) modes=$2; shift 2 ;;
        --every) every=$2; shift 2 ;;
        --point) only=$2; shift 2 ;;
        --backup-first) backup_first=1; shift ;;
        --restore) restore=1; shift ;;
        --shard) IFS=/ read -r shard shards <<<"$2"; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

program=$(build_program)
game_scratch every-call
head -c "$(bytes_of "$size")" /dev/urandom >"$work/original"
patched_copy "$program" "$work/original" "$work/patched"
# An older backup the run may replace only with the original.
head -c 1000 /dev/urandom >"$work/older-backup"

arguments=()
if ((restore)); then
    ((!backup_first)) || { echo "--restore starts from its own backup; --backup-first does not apply" >&2; exit 2; }
    arguments=(--restore)
fi

fresh() {
    rm -rf "$sav"
    mkdir -p "$sav"
    if ((restore)); then
        cp "$work/patched" "$save"
        cp "$work/original" "$save.bak"
        # Set back a day, so that a rewrite in the same second still shows.
        touch -d '-1 day' "$save.bak"
        backup_stamp=$(stat -c '%i %Y.%y' "$save.bak")
        return
    fi
    cp "$work/original" "$save"
    if ((backup_first)); then cp "$work/older-backup" "$save.bak"; fi
}

run_program() {
    WINEPREFIX=$work/prefix LANG=C LC_ALL=C KOLVETX_UI=terminal "$@" </dev/null >/dev/null 2>"$work/err"
}

# The calls a clean run makes, as NAME COUNT.
fresh
calls=$(traced_calls "$work/prefix" "$program" "${arguments[@]}")

same() { cmp -s "$1" "$2"; }

# The backup as fresh left it: the original, never rewritten.
backup_untouched() {
    [[ -f $save.bak ]] && same "$save.bak" "$work/original" && [[ $(stat -c '%i %Y.%y' "$save.bak") == "$backup_stamp" ]]
}

restore_after_fault() {
    local status=$1 problem=""
    if [[ ! -f $save ]]; then
        problem="no save"
    elif ! same "$save" "$work/original" && ! same "$save" "$work/patched"; then
        problem="save neither patched nor restored"
    fi
    backup_untouched || problem+="${problem:+; }backup changed"
    if ((status == 0)) && ! { [[ -f $save ]] && same "$save" "$work/original"; }; then
        problem+="${problem:+; }exit 0 without the original back"
    fi
    if grep -qi "by another program" "$work/err"; then
        problem+="${problem:+; }blames another program, but none acted"
    fi
    if grep -qi "nothing was changed" "$work/err" && ! { [[ -f $save ]] && same "$save" "$work/patched"; }; then
        problem+="${problem:+; }says nothing was changed, but something was"
    fi
    echo "$problem"
}

restore_after_later_run() {
    local status=$1 problem=""
    ((status == 0)) || problem="later run ended $status: $(head -c 300 "$work/err" | tr '\n' ' ')"
    [[ -f $save ]] && same "$save" "$work/original" || problem+="${problem:+; }original not back after the later run"
    backup_untouched || problem+="${problem:+; }backup changed by the later run"
    local left
    left=$(ls -A "$sav" | grep -vxE 'sav0100\.bin|sav0100\.bin\.bak' | tr '\n' ' ' || true)
    [[ -z $left ]] || problem+="${problem:+; }left beside the save: $left"
    echo "$problem"
}

# Checks the state after the run at fault; prints what is wrong, if anything.
after_fault() {
    local status=$1 problem=""
    if ((restore)); then
        restore_after_fault "$status"
        return
    fi
    if [[ ! -f $save ]]; then
        problem="no save"
    elif ! same "$save" "$work/original" && ! same "$save" "$work/patched"; then
        problem="save neither old nor patched"
    fi
    local backup_ok=0 backup_as_before=0
    if [[ ! -e $save.bak ]]; then
        backup_ok=$((!backup_first))
        backup_as_before=$((!backup_first))
    elif same "$save.bak" "$work/original"; then
        backup_ok=1
    elif ((backup_first)) && same "$save.bak" "$work/older-backup"; then
        backup_ok=1
        backup_as_before=1
    fi
    ((backup_ok)) || problem+="${problem:+; }backup neither absent, older nor original"
    if ((status == 0)) && ! { [[ -f $save ]] && same "$save" "$work/patched" && [[ -f $save.bak ]] &&
        same "$save.bak" "$work/original"; }; then
        problem+="${problem:+; }exit 0 without the save patched and the original backed up"
    fi
    # No other program acts here: a message that blames one is untrue.
    if grep -qi "by another program" "$work/err"; then
        problem+="${problem:+; }blames another program, but none acted"
    fi
    if grep -qi "nothing was changed" "$work/err" &&
        ! { [[ -f $save ]] && same "$save" "$work/original" && ((backup_as_before)); }; then
        problem+="${problem:+; }says nothing was changed, but something was"
    fi
    echo "$problem"
}

after_later_run() {
    local status=$1 problem=""
    if ((restore)); then
        restore_after_later_run "$status"
        return
    fi
    ((status == 0)) || problem="later run ended $status: $(head -c 300 "$work/err" | tr '\n' ' ')"
    [[ -f $save ]] && same "$save" "$work/patched" || problem+="${problem:+; }save not patched after the later run"
    [[ -f $save.bak ]] && same "$save.bak" "$work/original" ||
        problem+="${problem:+; }backup not the original after the later run"
    local left
    left=$(ls -A "$sav" | grep -vxE 'sav0100\.bin|sav0100\.bin\.bak' | tr '\n' ' ' || true)
    [[ -z $left ]] || problem+="${problem:+; }left beside the save: $left"
    echo "$problem"
}

tried=0
bad=0
declare -A by_mode_tried=() by_mode_bad=()
try_point() {
    local name=$1 k=$2 mode=$3 inject status problem
    if [[ $mode == kill ]]; then inject="signal=KILL"; else inject="error=$mode"; fi
    fresh
    set +e
    # In a subshell of its own, so the shell's note of a killed run stays out of the report.
    (run_program strace -f -qq -o /dev/null -e trace="$name" -e inject="$name:$inject:when=$k" "$program" \
        "${arguments[@]}") 2>/dev/null
    status=$?
    set -e
    problem=$(after_fault "$status")
    set +e
    run_program "$program" "${arguments[@]}"
    local later=$?
    set -e
    local later_problem
    later_problem=$(after_later_run "$later")
    [[ -z $later_problem ]] || problem+="${problem:+; }$later_problem"
    tried=$((tried + 1))
    by_mode_tried[$mode]=$((${by_mode_tried[$mode]:-0} + 1))
    if [[ -n $problem ]]; then
        bad=$((bad + 1))
        by_mode_bad[$mode]=$((${by_mode_bad[$mode]:-0} + 1))
        echo "BAD $name:$k:$mode (exit $status): $problem"
    fi
}

if [[ -n $only ]]; then
    IFS=: read -r name k mode <<<"$only"
    try_point "$name" "$k" "$mode"
else
    index=0
    while read -r name count; do
        for ((k = 1; k <= count; k++)); do
            for mode in $modes; do
                index=$((index + 1))
                ((index % every == 0)) || continue
                ((index / every % shards == shard)) || continue
                try_point "$name" "$k" "$mode"
            done
        done
    done <<<"$calls"
fi

label="every system call, $size save"
if ((restore)); then label="every system call of --restore, $size save"; fi
if ((backup_first)); then label+=", older backup present"; fi
if ((shards > 1)); then label+=", shard $shard/$shards"; fi
printf '%s: %d calls in a clean run\n' "$label" "$(awk '{s += $2} END {print s}' <<<"$calls")"
for mode in $modes; do
    printf '  %-7s points tried %5d  bad %d\n' "$mode" "${by_mode_tried[$mode]:-0}" "${by_mode_bad[$mode]:-0}"
done
printf '  all     points tried %5d  bad %d\n' "$tried" "$bad"
((bad == 0))
