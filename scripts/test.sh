#!/usr/bin/env bash
# Checks the format, builds every preset with warnings as errors and runs
# every test suite: the Linux program (plain and with sanitizers), the
# players' Linux packages (built, linted, installed and removed), the
# Windows programs under Wine (the 32-bit one where the kernel runs i386
# programs), the end-to-end scenarios on them, and the crash, fault and fuzz
# evidence. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
export KOLVETX_WERROR=ON
jobs=$(nproc)

total_passed=0
total_failed=0
failed_suites=()
step_times=()
# CI keeps only the end of the output, so a failed step's last lines are
# shown again there.
failure_tails=$(mktemp)
# What the steps say about the players' 32-bit program, repeated at the end.
x86_notes=$(mktemp)
trap 'rm -f "$failure_tails" "$x86_notes"' EXIT
# The evidence reuses the plain Linux build (build/linux) instead of making its own.
export KOLVETX_EVIDENCE_BUILD=$PWD/build

# Adds up the ctest summaries in a log.
count_results() {
    local log=$1 summary failed all
    while read -r summary; do
        failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
        all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
        total_passed=$((total_passed + all - failed))
        total_failed=$((total_failed + failed))
    done < <(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" || true)
}

# Runs one step, shows its output and counts the tests it ran.
run_step() {
    local name=$1
    shift
    local log status=0 start=$SECONDS
    log=$(mktemp)
    echo "==> $name"
    "$@" 2>&1 | tee "$log" || status=$?
    if ((status != 0)); then
        failed_suites+=("$name")
        { echo "--- $name failed (exit $status); its last lines:"; tail -n 40 "$log"; } >>"$failure_tails"
    fi
    step_times+=("$name $((SECONDS - start)) s")
    count_results "$log"
    grep -E '^32-bit [^:]*: ' "$log" >>"$x86_notes" || true
    rm -f "$log"
}

run_step format ./scripts/check-format.sh

# The plain build's whole-program scenarios run in the end-to-end step, beside
# the Windows program's; the sanitized build runs its own here.
for preset in linux linux-asan; do
    start=$SECONDS
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    step_times+=("$preset build $((SECONDS - start)) s")
    exclude=()
    [[ $preset == linux ]] && exclude=(-LE e2e)
    run_step "$preset" ctest --preset "$preset" -j "$jobs" "${exclude[@]}"
done

for step in packages windows e2e evidence; do
    run_step "$step" "./scripts/test-$step.sh"
done

echo
cat "$failure_tails"
printf '%s\n' "${step_times[@]}"
cat "$x86_notes"
if ((${#failed_suites[@]})); then
    echo "Failed: ${failed_suites[*]}"
fi
echo "ctest: $total_passed passed, $total_failed failed"
((${#failed_suites[@]} == 0))
