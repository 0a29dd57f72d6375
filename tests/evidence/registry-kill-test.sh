#!/usr/bin/env bash
# SIGKILLs the registry writer at many instants while it rewrites a system.reg
# of a real prefix's size and checks after each kill that the file is the old
# or the new one whole, and that a later write succeeds.
#   registry-kill-test.sh [--seed S] [--kills N] [--at MS] [--keys K]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# The harness keeps killing until this many kills have hit the running writer.
harness_args=(--kills 220)
keys=2000
while (($#)); do
    case $1 in
        --keys) keys=$2; shift 2 ;;
        --seed | --kills | --at) harness_args+=("$1" "$2"); shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

harness=$(build_helper kill_harness)
writer=$(build_helper set_reg_value)

work=$(mktemp -d /tmp/kolvetx-regkill.XXXXXX)
trap 'rm -rf "$work"' EXIT
make_prefix "$work/prefix" "C:\\Games\\KOLVET"
# Thousands of keys in Wine's own order and form give the rewrite a real
# prefix's kind of work (a fresh prefix's system.reg holds some 10,000 keys).
awk -v keys="$keys" 'BEGIN {
    for (i = 0; i < keys; i++) {
        printf "[Software\\\\Classes\\\\KolvetX.Filler.%05d] 1765620000\n#time=1dc6c1f3a5b1e2c\n", i
        printf "@=\"Filler %d\"\n\"Count\"=dword:%08x\n\"Data\"=hex:01,02,03,04\n\n", i, i
    }
}' >"$work/filler"
{
    head -n 5 "$work/prefix/system.reg"
    cat "$work/filler"
    tail -n +6 "$work/prefix/system.reg"
} >"$work/system.reg" && mv "$work/system.reg" "$work/prefix/system.reg"
echo "system.reg: $(wc -c <"$work/prefix/system.reg") bytes"

WINEPREFIX=$work/prefix "$harness" --label "registry writer kill test" \
    --target "$work/prefix/system.reg" --ignore-stamps "${harness_args[@]}" -- \
    "$writer" 'Software\Pelquin\KOLVET' FOLDER 'D:\Games\KOLVET after the kill test'
