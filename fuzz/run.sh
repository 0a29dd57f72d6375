#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (fuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time from its seed
# corpus. Fails on any crash, leak, timeout or sanitizer report.
#   fuzz/run.sh [--seconds N]   (default 60 per target)
set -euo pipefail
fuzz_dir=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$fuzz_dir/.." && pwd)
build=${KOLVETX_EVIDENCE_BUILD:-$repo/build/evidence}/fuzz
seconds=60
while (($#)); do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

# The fuzz preset, configured on every run so a changed list of sources or
# options is taken up.
(cd "$repo" && cmake --preset fuzz -B "$build" >/dev/null)
targets=()
for source in "$fuzz_dir"/*Fuzz.cpp; do
    name=$(basename "$source" Fuzz.cpp | sed -E 's/([a-z0-9])([A-Z])/\1_\2/g' | tr 'A-Z' 'a-z')
    [[ $name == wine_registry && ! -f $repo/platform/linux/wine_registry_file.h ]] && continue
    targets+=("$name")
done
cmake --build "$build" -j "${KOLVETX_EVIDENCE_JOBS:-2}" $(printf -- '--target kolvetx_fuzz_%s ' "${targets[@]}") >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
# fuzz_one NAME: runs one target, its table row to $work/NAME/row.
fuzz_one() {
    local name=$1 status runs corpus result
    # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    set +e
    "$build/fuzz/kolvetx_fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/$name/artifacts/" \
        "$work/$name/corpus" "$fuzz_dir/corpus/$name" >"$work/$name/log" 2>&1
    status=$?
    set -e
    runs=$(grep -m1 '^stat::number_of_executed_units' "$work/$name/log" | awk '{print $2}' || true)
    corpus=$(ls "$work/$name/corpus" | wc -l)
    result=PASS
    if ((status != 0)) || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$work/$name/log"; then
        result="FAIL (status $status)"
    fi
    printf '%-16s %10s %8s %8s %s\n' "$name" "${runs:-?}" "$seconds" "$corpus" "$result" >"$work/$name/row"
    [[ $result == PASS ]]
}

# Each target is one process on one core: as many side by side as there are
# cores, each still for the whole time.
failed=0
for name in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
    fuzz_one "$name" &
done
wait
printf '%-16s %10s %8s %8s %s\n' target runs seconds corpus result
for name in "${targets[@]}"; do
    if [[ ! -s $work/$name/row ]]; then
        echo "$name: did not finish"
        failed=1
        continue
    fi
    cat "$work/$name/row"
    if ! grep -q ' PASS$' "$work/$name/row"; then
        failed=1
        grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$work/$name/log" | head -20 | sed 's/^/    /'
        mkdir -p "$build/artifacts"
        cp -r "$work/$name/artifacts/." "$build/artifacts/" 2>/dev/null || true
        echo "    reproducers kept in $build/artifacts"
    fi
done
exit $failed
