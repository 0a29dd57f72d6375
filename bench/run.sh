#!/usr/bin/env bash
# What a run costs: the whole Linux program, start to finish, patching saves
# of several sizes, against two floors: the least a write-back does in the
# program's stages, as a minimal program of our own (lock the save; read it
# whole; copy it to the backup's new file, a clone where the file system makes
# one, and write the new file from memory, flushing each; put the backup in
# place and flush the folder; exchange the new file with the save, moving the
# old one aside, and flush the folder; remove the old file and flush the
# folder), and the same work by standard tools (cp to a temporary name, sync
# that file, mv it back). Prints the system calls of a 4 KiB run by name
# (strace -c, where strace is installed), then per size the median wall
# times, the median of the program's ratio to each, run by run, and its peak
# memory.
#   bench/run.sh [--sizes "4K 1M 64M 1G"] [--runs N]
# Saves live under $TMPDIR (default /tmp); the 1 GiB case needs about 3 GiB.
set -euo pipefail
source "$(dirname "$0")/../tests/evidence/lib.sh"

sizes=(4K 1M 64M 1G)
runs=""
while (($#)); do
    case $1 in
        --sizes) read -r -a sizes <<<"$2"; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

program=$(build_program)
minimal=$(build_helper minimal_write_back kolvetx_bench_floor)
work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game/sav"
make_prefix "$work/prefix" "$work/game"
save=$work/game/sav/sav0100.bin

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The save as it was, under a fresh inode, and nothing else in its folder;
# written out so neither side pays for the other's dirty pages.
restore() {
    rm -f "$work/game/sav/"*
    cp "$work/original" "$save"
    sync
}

printf '%s\n' "KolvetX benchmark: $(nproc) CPUs, $(uname -r), $(stat -f -c %T "$work") at $work"

# The system calls of one run on a 4 KiB save, every process counted.
if command -v strace >/dev/null; then
    head -c 4096 /dev/urandom >"$work/original"
    restore
    WINEPREFIX=$work/prefix strace -f -c -o "$work/calls" "$program" </dev/null >/dev/null 2>&1 || true
    total=$(awk '$NF == "total" {print $(NF - 2)}' "$work/calls")
    echo "system calls of a 4 KiB run: $total; by name (strace -c):"
    awk '/^-/ {n++; next} n == 1 && NF {printf "  %s %s", $NF, $4; c++; if (c % 8 == 0) printf "\n"} END {printf "\n"}' \
        "$work/calls"
else
    echo "system calls: not counted (strace is not installed)"
fi
time_program() {
    restore
    local start=$(now_ns)
    WINEPREFIX=$work/prefix /usr/bin/time -f %M -o "$work/peak" "$program" </dev/null 2>/dev/null
    echo $((($(now_ns) - start) / 1000)) >>"$work/program.times"
    cat "$work/peak" >>"$work/program.peaks"
}
time_minimal() {
    restore
    local start=$(now_ns)
    /usr/bin/time -f %M -o /dev/null "$minimal" "$save"
    echo $((($(now_ns) - start) / 1000)) >>"$work/minimal.times"
}
time_cp() {
    restore
    local start=$(now_ns)
    /usr/bin/time -f %M -o /dev/null sh -c 'cp "$1" "$1.tmp" && sync "$1.tmp" && mv "$1.tmp" "$1"' sh "$save"
    echo $((($(now_ns) - start) / 1000)) >>"$work/floor.times"
}

printf '%-6s %5s %13s %13s %8s %10s %8s %11s %11s %s\n' size runs "program (ms)" "minimal (ms)" "x min" "cp (ms)" "x cp" \
    "peak (MiB)" "limit (MiB)" targets
failed=0
for size in "${sizes[@]}"; do
    n=$(bytes_of "$size")
    head -c "$n" /dev/urandom >"$work/original"
    reps=${runs:-$((n >= 1 << 30 ? 5 : n >= 64 << 20 ? 7 : 15))}
    : >"$work/program.times"
    : >"$work/floor.times"
    : >"$work/minimal.times"
    : >"$work/program.peaks"
    : >"$work/pair.ratios"
    : >"$work/pair.cp.ratios"
    for ((i = 0; i < reps; i++)); do
        # Each goes first in turn, so what the one before left the disk to do
        # falls on each alike.
        if ((i % 2 == 0)); then order=(time_program time_minimal time_cp); else order=(time_minimal time_program time_cp); fi
        for step in "${order[@]}"; do "$step"; done
        # Run by run: a burst of another job's disk writes slows one pair, not the ratio's median.
        paste <(tail -1 "$work/program.times") <(tail -1 "$work/minimal.times") <(tail -1 "$work/floor.times") |
            awk -v a="$work/pair.ratios" -v b="$work/pair.cp.ratios" '{print $1 / $2 >>a; print $1 / $3 >>b}'
    done
    program_ms=$(median <"$work/program.times" | awk '{printf "%.1f", $1 / 1000}')
    minimal_ms=$(median <"$work/minimal.times" | awk '{printf "%.1f", $1 / 1000}')
    floor_ms=$(median <"$work/floor.times" | awk '{printf "%.1f", $1 / 1000}')
    peak_kib=$(sort -n "$work/program.peaks" | tail -1)
    to_minimal=$(median <"$work/pair.ratios" | awk '{printf "%.2f", $1}')
    to_floor=$(median <"$work/pair.cp.ratios" | awk '{printf "%.2f", $1}')
    peak_mib=$(awk -v k="$peak_kib" 'BEGIN {printf "%.1f", k / 1024}')
    limit_mib=$(awk -v b="$n" 'BEGIN {printf "%.1f", b / 1048576 + 8}')
    # Below 64 MiB a run costs mostly the start of a process: 1.3x there.
    bound=$(awk -v b="$n" 'BEGIN {print (b < 67108864 ? 1.3 : 1.1)}')
    verdict=$(awk -v r="$to_minimal" -v b="$bound" -v p="$peak_mib" -v l="$limit_mib" \
        'BEGIN {t = (r <= b ? "time ok" : "time MISSED") " (" b "x), " (p <= l ? "memory ok" : "memory MISSED"); print t}')
    [[ $verdict == *MISSED* ]] && failed=1
    printf '%-6s %5d %13s %13s %8s %10s %8s %11s %11s %s\n' "$size" "$reps" "$program_ms" "$minimal_ms" "$to_minimal" \
        "$floor_ms" "$to_floor" "$peak_mib" "$limit_mib" "$verdict"
done
echo "targets: program within 1.3x of the minimal write-back below 64 MiB, 1.1x from 64 MiB; peak memory at most"
echo "the save's size + 8 MiB (largest of the runs); the cp floor is shown for comparison"
exit $failed
