#!/usr/bin/env bash
# Run A held at the entry of each of its system calls in turn (strace's
# delay injection; the hold is seen in strace's own output, so the instant is
# exact and replayable) while something else acts in full:
#   same      a second run in the same namespaces
#   bind      a second run reaching the save through a bind mount of its folder
#   netns     a second run in another network namespace
#   account   a second run as another account of the save's group
#   rename    the game saving by writing a new file and renaming it over the save
#   inplace   the game writing over the save in place
#   late      the game opening the save then, and writing only after A ended
# After both: the save is whole (the original, the patched bytes or the game's),
# the backup absent or the original, no run ended 0 without the save patched
# and the original backed up (unless the game saved after it), the game's
# bytes never lost, and nothing but the save and the backup left once a later
# run has run. A point is NAME:K:ACTOR.
#   interleavings.sh [--every N] [--actors "same bind ..."] [--point NAME:K:ACTOR]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if [[ $(id -u) -ne 0 ]]; then
    echo "interleavings: needs root (bind mounts, namespaces, accounts); SKIPPED"
    exit 0
fi

every=1
actors="same bind netns account rename inplace late"
only=""
hold_us=300000
while (($#)); do
    case $1 in
        --every) every=$2; shift 2 ;;
        --actors) actors=$2; shift 2 ;;
        --point) only=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

program=$(build_program)
at=$(build_helper at_instant)
member=kolvetx-member group=kolvetx-group
getent group "$group" >/dev/null || groupadd --system "$group"
account "$member"
usermod -a -G "$group" "$member"

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-interleave.XXXXXX")
chmod 0755 "$work"
bound=$work/bound
mkdir -p "$bound"
trap 'umount "$bound" 2>/dev/null || umount -l "$bound" 2>/dev/null; rm -rf "$work"' EXIT
sav=$work/game/sav
save=$sav/sav0100.bin
mkdir -p "$sav"
make_prefix "$work/prefix" "$work/game"
make_prefix "$work/prefix-bound" "$bound"
chmod -R a+rX "$work"
mount --bind "$work/game" "$bound"
head -c 4096 /dev/urandom >"$work/original"
head -c 4096 /dev/urandom >"$work/theirs"
patched_copy "$program" "$work/original" "$work/patched"
patched_copy "$program" "$work/theirs" "$work/theirs-patched"

fresh() {
    rm -rf "$sav"
    mkdir -p "$sav"
    cp "$work/original" "$save"
    # The other account may write here, as a member of the save's group.
    chgrp "$group" "$sav" "$save"
    chmod 0775 "$sav"
    chmod 0664 "$save"
}

what() {
    local name
    [[ -e $1 ]] || { echo none; return; }
    for name in original patched theirs theirs-patched; do
        cmp -s "$work/$name" "$1" && { echo "$name"; return; }
    done
    echo other
}

fresh
calls=$(traced_calls "$work/prefix" "$program")

# The second actor, in full, while A is held.
act() {
    local actor=$1
    case $actor in
        same) WINEPREFIX=$work/prefix KOLVETX_UI=terminal "$program" ;;
        bind) WINEPREFIX=$work/prefix-bound KOLVETX_UI=terminal "$program" ;;
        netns) WINEPREFIX=$work/prefix KOLVETX_UI=terminal unshare -n "$program" ;;
        account) WINEPREFIX=$work/prefix KOLVETX_UI=terminal setpriv --reuid="$member" --regid="$member" --init-groups "$program" ;;
        rename | inplace) "$at" 0 "$actor" "$save" "$work/theirs" ;;
        late) "$at" "$hold_us" late "$save" "$work/theirs" ;;
    esac </dev/null >/dev/null 2>"$work/err-b"
}

tried=0
bad=0
declare -A tried_by=() bad_by=()
try_point() {
    local name=$1 k=$2 actor=$3 problem="" a b
    fresh
    : >"$work/trace"
    (WINEPREFIX=$work/prefix KOLVETX_UI=terminal strace -qq -o "$work/trace" -e trace="$name" \
        -e inject="$name:delay_enter=$hold_us:when=$k" "$program" </dev/null >/dev/null 2>"$work/err-a") &
    local runner=$!
    # Held once the call's entry is in strace's output; a run that ends first
    # (the call never came) is an interleaving too.
    for ((wait = 0; wait < 400; wait++)); do
        (($(grep -c "^$name(" "$work/trace" || true) >= k)) && break
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.005
    done
    set +e
    act "$actor"
    b=$?
    wait "$runner"
    a=$?
    set -e
    local now backup
    now=$(what "$save")
    backup=$(what "$save.bak")
    case $now in original | patched | theirs | theirs-patched) ;; *) problem+="save holds $now; " ;; esac
    case $backup in none | original | theirs) ;; *) problem+="backup holds $backup; " ;; esac
    local game=0
    case $actor in rename | inplace | late) game=1 ;; esac
    if ((game)); then
        # The game's bytes are never lost: in the save, or (its save taken in
        # before the run loaded) patched with theirs in the backup.
        [[ $now == theirs || ($now == theirs-patched && $backup == theirs) ]] ||
            problem+="the game's save is lost (save $now, backup $backup); "
        ((b == 0)) || problem+="the game's write failed; "
    fi
    if ((a == 0)) && [[ ! ($now == patched && $backup == original) ]] && ((!game)); then
        problem+="run A ended 0 with save $now, backup $backup; "
    fi
    if ((!game && b == 0)) && [[ ! ($now == patched && $backup == original) ]]; then
        problem+="run B ended 0 with save $now, backup $backup; "
    fi
    # A later run tidies up: nothing but the save and its backup is left.
    set +e
    WINEPREFIX=$work/prefix KOLVETX_UI=terminal "$program" </dev/null >/dev/null 2>"$work/err-later"
    local later=$?
    set -e
    ((later == 0)) || problem+="later run ended $later: $(head -c 200 "$work/err-later" | tr '\n' ' '); "
    local left
    left=$(ls -A "$sav" | grep -vxE 'sav0100\.bin|sav0100\.bin\.bak' | tr '\n' ' ' || true)
    [[ -z $left ]] || problem+="left beside the save: $left; "
    tried=$((tried + 1))
    tried_by[$actor]=$((${tried_by[$actor]:-0} + 1))
    if [[ -n $problem ]]; then
        bad=$((bad + 1))
        bad_by[$actor]=$((${bad_by[$actor]:-0} + 1))
        echo "BAD $name:$k:$actor (A $a, B $b): $problem"
        sed 's/^/    A: /' "$work/err-a" | head -3
        sed 's/^/    B: /' "$work/err-b" | head -3
    fi
}

if [[ -n $only ]]; then
    IFS=: read -r name k actor <<<"$only"
    try_point "$name" "$k" "$actor"
else
    index=0
    while read -r name count; do
        for ((k = 1; k <= count; k++)); do
            for actor in $actors; do
                index=$((index + 1))
                ((index % every == 0)) || continue
                try_point "$name" "$k" "$actor"
            done
        done
    done <<<"$calls"
fi

printf 'run A held at each system call (every %d of %d points): %d calls in a clean run\n' "$every" \
    "$(($(awk '{s += $2} END {print s}' <<<"$calls") * $(wc -w <<<"$actors")))" "$(awk '{s += $2} END {print s}' <<<"$calls")"
for actor in $actors; do
    printf '  %-8s points tried %5d  bad %d\n' "$actor" "${tried_by[$actor]:-0}" "${bad_by[$actor]:-0}"
done
printf '  all      points tried %5d  bad %d\n' "$tried" "$bad"
((bad == 0))
