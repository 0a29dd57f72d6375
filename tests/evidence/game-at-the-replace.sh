#!/usr/bin/env bash
# The game at the replace, which random timing seldom hits: strace holds the
# run at one step (or two) while the game saves (by rename or in place) or
# only reads the save. Each time the run must end 1 with the game's latest
# save in place (or, after a read, the original), the backup the original,
# nothing else left but the game's earlier save where it saved twice, and a
# message that says what happened: "changed" only when the save changed, the
# backup named only when it holds the loaded bytes, and never "nothing was
# written" when this run wrote the backup.
#   game-at-the-replace.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"

program=$(build_program)
game_scratch at-replace
head -c 8192 /dev/urandom >"$work/original"
head -c 8192 /dev/urandom >"$work/theirs"
head -c 8192 /dev/urandom >"$work/theirs2"
head -c 8192 /dev/urandom >"$work/theirs3"
patched_copy "$program" "$work/original" "$work/patched"

changed="was changed by another program"
loaded="as they were loaded"
refused="ファイルの削除に失敗しました。"
again="and again after"
unlooked="could not be looked at"
inuse="still holds the patched file open"

# game: what the game does at each held call (rename, rename2 and rename3:
# a second and third save by rename, inplace and inplace2, read, none, hold:
# opens the save and keeps it open, writing its next save through that open
# once the run has ended; joined by +); held: NAME:K (K1+K2 for two
# calls); backup: whether an earlier run left the backup (patched: and the
# patch, so this run writes no backup and the backup holds older bytes than
# it loaded); fault: a call failed meanwhile (NAME:ERRNO:K, -: none; +K
# counts from the last held call, in a run that fails nothing); then
# what the save must hold, what the one other file kept beside it must hold
# (-: none), and what the message must say (either,
# where the game's write may land before or after the run looks: the run
# puts the save back either way).
cases=(
    "rename                 renameat2:1      backup  -           theirs   -       $changed"
    "inplace                renameat2:1      backup  -           theirs   -       $changed|$refused"
    "rename                 unlinkat:1       none    -           theirs   -       $loaded"
    "read                   renameat:1       none    -           original -       $loaded"
    "read                   renameat2:1      backup  -           original -       $refused"
    "rename                 renameat2:1      patched -           theirs   -       $changed"
    "rename+rename2         renameat2:1+2    backup  -           theirs2  theirs  $again"
    "read+rename            renameat2:1+2    backup  -           theirs   -       $changed"
    "rename+rename2+rename3 renameat2:1+2+3  backup  -           theirs3  theirs2 $again"
    "rename                 renameat2:1      none    fsync:EIO:4 theirs   -       $loaded"
    "rename                 renameat2:1      backup  openat:EIO:+3 patched theirs $unlooked"
    "rename                 renameat2:1      backup  openat:EACCES:+6 theirs patched $unlooked"
    "rename+inplace2        renameat2:1+2    backup  -           theirs2  theirs  $again"
    "none                   renameat2:1      backup  newfstatat:EIO:+2 patched original $unlooked"
    "none                   renameat2:1      backup  newfstatat:EIO:+10 patched - $unlooked"
    "rename+hold            renameat2:1+2    backup  -           theirs   theirs2 $inuse"
)

# what FILE holds, by the bytes above.
what() {
    local kind
    for kind in original patched theirs theirs2 theirs3; do
        cmp -s "$1" "$work/$kind" && { echo "$kind"; return; }
    done
    echo other
}

act() {
    case $1 in
        rename) cp "$work/theirs" "$save.game" && mv "$save.game" "$save" ;;
        rename2) cp "$work/theirs2" "$save.game" && mv "$save.game" "$save" ;;
        rename3) cp "$work/theirs3" "$save.game" && mv "$save.game" "$save" ;;
        inplace) dd if="$work/theirs" of="$save" conv=notrunc status=none ;;
        inplace2) dd if="$work/theirs2" of="$save" conv=notrunc status=none ;;
        read) cat "$save" >/dev/null ;;
        hold) exec 7<>"$save" ;;
    esac
}

reset_files() {
    rm -f "$work/game/sav/"*
    cp "$work/original" "$save"
    [[ $backup != none ]] && cp "$work/original" "$save.bak"
    [[ $backup == patched ]] && cp "$work/patched" "$save"
    return 0
}

# held_run TRACED [INJECT...]: the run, held at the row's calls while the game
# acts at each; status holds its exit.
held_run() {
    local traced=$1
    shift
    : >"$work/trace"
    # Each held call waits 2 s on entry; the game acts once the entry shows
    # in strace's output, so a slow start cannot move the game's act elsewhere.
    WINEPREFIX=$work/prefix strace -f -qq -o "$work/trace" -e trace="$traced" \
        -e inject="${traced%%,*}:delay_enter=2000000:when=${calls[0]}..${calls[-1]}" "$@" \
        "$program" </dev/null >/dev/null 2>"$work/err" &
    local run=$! i
    for i in "${!calls[@]}"; do
        until (($(grep -cE "^([0-9]+ +)?${traced%%,*}\(" "$work/trace" || true) >= calls[i])); do
            kill -0 "$run" 2>/dev/null || break
            sleep 0.005
        done
        act "${acts[i]}"
    done
    status=0
    wait "$run" || status=$?
}

failures=0
printf '%-22s %-16s %-8s %-16s %-5s %-9s %-7s %s\n' game held backup fault exit save kept result
for row in "${cases[@]}"; do
    read -r game held backup fault expected other message <<<"$row"
    name=${held%%:*}
    IFS=+ read -ra calls <<<"${held##*:}"
    IFS=+ read -ra acts <<<"$game"
    failing=()
    if [[ $fault != - ]]; then
        IFS=: read -r fname ferrno fk <<<"$fault"
        if [[ $fk == +* ]]; then
            # Where that call falls: the same run, failing nothing.
            reset_files
            held_run "$name,$fname"
            last=$(grep -nE "^([0-9]+ +)?$name\(" "$work/trace" | sed -n "${calls[-1]}p" | cut -d: -f1)
            fk=$(($(head -n "$last" "$work/trace" | grep -cE "^([0-9]+ +)?$fname\(" || true) + ${fk#+}))
        fi
        failing=(-e inject="$fname:error=$ferrno:when=$fk")
        name+=",$fname"
    fi
    reset_files
    held_run "$name" "${failing[@]}"
    if [[ $game == *hold* ]]; then
        cat "$work/theirs2" >&7
        exec 7>&-
    fi
    holds=$(what "$save")
    mapfile -t others < <(ls -A "$work/game/sav" | grep -vxE 'sav0100\.bin|sav0100\.bin\.bak')
    kept=-
    ((${#others[@]} == 1)) && kept=$(what "$work/game/sav/${others[0]}")
    ((${#others[@]} > 1)) && kept="${#others[@]} files"
    result=PASS
    if ((status != 1)) || [[ $holds != "$expected" || $kept != "$other" ]] ||
        [[ $(what "$save.bak") != original ]] || ! grep -qE "$message" "$work/err" ||
        { [[ $game == read ]] && grep -q "$changed" "$work/err"; } ||
        { [[ $backup == none ]] && grep -q "nothing was written" "$work/err"; } ||
        { [[ $backup == patched ]] && grep -q "$loaded" "$work/err"; }; then
        result="FAIL ($(tr '\n' ' ' <"$work/err"))"
        failures=$((failures + 1))
    fi
    printf '%-22s %-16s %-8s %-16s %-5s %-9s %-7s %s\n' "$game" "$held" "$backup" "$fault" "$status" "$holds" \
        "$kept" "$result"
done
((failures == 0))
