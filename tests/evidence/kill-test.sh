#!/usr/bin/env bash
# SIGKILLs the Linux program at many instants while it patches a 64 MiB save
# and checks after each kill that the save holds the old or the new bytes whole,
# that the backup holds the old bytes, and that a later run succeeds.
#   kill-test.sh [--seed S] [--kills N] [--size-mib M] [--at MS]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

size_mib=64
harness_args=()
while (($#)); do
    case $1 in
        --size-mib) size_mib=$2; shift 2 ;;
        --seed | --kills | --at) harness_args+=("$1" "$2"); shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

program=$(build_program)
harness=$(build_helper kill_harness)

work=$(mktemp -d /tmp/kolvetx-kill.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game/sav"
make_prefix "$work/prefix" "$work/game"
head -c $((size_mib << 20)) /dev/urandom >"$work/game/sav/sav0100.bin"

WINEPREFIX=$work/prefix "$harness" --label "kill test, ${size_mib} MiB save" \
    --target "$work/game/sav/sav0100.bin" --backup "$work/game/sav/sav0100.bin.bak" \
    "${harness_args[@]}" -- "$program"
