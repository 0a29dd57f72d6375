#!/usr/bin/env bash
# The game saving in the very instant of the replace, which random timing
# seldom hits: strace holds the run at the step that puts the new file in
# place while the game saves, by rename and in place. Each time the run must
# end 1 saying the save changed, the save must be the game's, and the backup
# an earlier run left must still hold the original, with nothing else left.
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

failures=0
printf '%-10s %-6s %-18s %s\n' write exit save result
for way in rename inplace; do
    rm -f "$work/game/sav/"*
    cp "$work/original" "$save"
    cp "$work/original" "$save.bak"
    # The exchange of names waits 0.5 s on entry; the game saves meanwhile.
    WINEPREFIX=$work/prefix strace -f -qq -o /dev/null -e trace=renameat2 \
        -e inject=renameat2:delay_enter=500000:when=1 "$program" </dev/null >/dev/null 2>"$work/err" &
    run=$!
    sleep 0.25
    if [[ $way == rename ]]; then
        cp "$work/theirs" "$save.game" && mv "$save.game" "$save"
    else
        dd if="$work/theirs" of="$save" conv=notrunc status=none
    fi
    status=0
    wait "$run" || status=$?
    holds=other
    cmp -s "$save" "$work/theirs" && holds=theirs
    cmp -s "$save" "$work/original" && holds=original
    result=PASS
    if ((status != 1)) || [[ $holds != theirs ]] || ! cmp -s "$save.bak" "$work/original" ||
        ! grep -q "was changed by another program" "$work/err" ||
        [[ $(ls -A "$work/game/sav" | wc -l) -ne 2 ]]; then
        result="FAIL ($(tr '\n' ' ' <"$work/err"))"
        failures=$((failures + 1))
    fi
    printf '%-10s %-6s %-18s %s\n' "$way" "$status" "$holds" "$result"
done
((failures == 0))
