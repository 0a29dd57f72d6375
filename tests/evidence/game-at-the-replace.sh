#!/usr/bin/env bash
# The game at the replace, which random timing seldom hits: strace holds the
# run at one step while the game saves (by rename or in place) or only reads
# the save. Each time the run must end 1 with the save the game's (or, after
# a read, the original), the backup the original, nothing else left, and a
# message that says what happened: "changed" only when the save changed, the
# backup named when this run wrote it, and never "nothing was written" then.
#   game-at-the-replace.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"

program=$(build_program)
work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-at-replace.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game/sav"
make_prefix "$work/prefix" "$work/game"
save=$work/game/sav/sav0100.bin
head -c 8192 /dev/urandom >"$work/original"
head -c 8192 /dev/urandom >"$work/theirs"
patched_copy "$program" "$work/original" "$work/patched"

changed="was changed by another program"
loaded="as they were loaded"
refused="ファイルの削除に失敗しました。"

# game: rename, inplace or read; held: the call held (NAME:K);
# backup: whether an earlier run left the backup (patched: and the patch,
# so this run writes no backup and the backup holds older bytes than it
# loaded); then what the save must
# hold and what the message must say (either, where the game's write may land
# before or after the run looks: the run puts the save back either way).
cases=(
    "rename   renameat2:1 backup   theirs   $changed"
    "inplace  renameat2:1 backup   theirs   $changed|$refused"
    "rename   unlinkat:1  none     theirs   $loaded"
    "read     renameat:1  none     original $loaded"
    "read     renameat2:1 backup   original $refused"
    "rename   renameat2:1 patched  theirs   $changed"
)

failures=0
printf '%-8s %-12s %-7s %-6s %-9s %s\n' game held backup exit save result
for row in "${cases[@]}"; do
    read -r game held backup expected message <<<"$row"
    rm -f "$work/game/sav/"*
    cp "$work/original" "$save"
    [[ $backup != none ]] && cp "$work/original" "$save.bak"
    [[ $backup == patched ]] && cp "$work/patched" "$save"
    # The held call waits 2 s on entry; the game acts once the entry shows in
    # strace's output, so a slow start cannot move the game's act elsewhere.
    name=${held%%:*} k=${held##*:}
    : >"$work/trace"
    WINEPREFIX=$work/prefix strace -f -qq -o "$work/trace" -e trace="$name" \
        -e inject="$name:delay_enter=2000000:when=$k" "$program" </dev/null >/dev/null 2>"$work/err" &
    run=$!
    until (($(grep -cE "^([0-9]+ +)?$name\(" "$work/trace" || true) >= k)); do
        kill -0 "$run" 2>/dev/null || break
        sleep 0.005
    done
    case $game in
        rename) cp "$work/theirs" "$save.game" && mv "$save.game" "$save" ;;
        inplace) dd if="$work/theirs" of="$save" conv=notrunc status=none ;;
        read) cat "$save" >/dev/null ;;
    esac
    status=0
    wait "$run" || status=$?
    holds=other
    cmp -s "$save" "$work/theirs" && holds=theirs
    cmp -s "$save" "$work/original" && holds=original
    result=PASS
    if ((status != 1)) || [[ $holds != "$expected" ]] || ! cmp -s "$save.bak" "$work/original" ||
        ! grep -qE "$message" "$work/err" || { [[ $game == read ]] && grep -q "$changed" "$work/err"; } ||
        { [[ $backup == none ]] && grep -q "nothing was written" "$work/err"; } ||
        { [[ $backup == patched ]] && grep -q "$loaded" "$work/err"; } ||
        [[ $(ls -A "$work/game/sav" | wc -l) -ne 2 ]]; then
        result="FAIL ($(tr '\n' ' ' <"$work/err"))"
        failures=$((failures + 1))
    fi
    printf '%-8s %-12s %-7s %-6s %-9s %s\n' "$game" "$held" "$backup" "$status" "$holds" "$result"
done
((failures == 0))
