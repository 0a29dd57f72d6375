#!/usr/bin/env bash
# The evidence that no save is lost and no input does harm: kill and signal
# tests of the save's write-back and of the registry writer, power cuts at
# every call (FUSE and ext4 models), fault injection at each write-back step,
# every system call refused for good, two runs at once, the game saving during a run, a
# privileged run against planted links, the ownership table, the order of the
# system calls, the hostile input table and a bounded fuzzing run.
# Builds what it needs in its own folder (KOLVETX_EVIDENCE_BUILD, default
# build/evidence in this checkout). Prints a summary table; exits 1 when any step fails.
#   scripts/test-evidence.sh [--fuzz-seconds N] [--kills N]
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tests/evidence/lib.sh"

fuzz_seconds=20
kills=()
while (($#)); do
    case $1 in
        --fuzz-seconds) fuzz_seconds=$2; shift 2 ;;
        --kills) kills=(--kills "$2"); shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

save_kills=("${kills[@]}")
((${#kills[@]})) || save_kills=(--kills 80)

"$repo/scripts/setup.sh" || exit 1

names=()
results=()
times=()
step() {
    local name=$1
    shift
    echo
    echo "=== $name"
    local start=$SECONDS status
    "$@"
    status=$?
    names+=("$name")
    results+=("$([[ $status -eq 0 ]] && echo PASS || echo "FAIL ($status)")")
    times+=("$((SECONDS - start)) s")
}

# beside NAME COMMAND...: starts a step in the background, its output to a
# log of its own; steps_beside_done waits for them and shows each in turn.
# Only for steps that mostly wait (Wine starting, Xvfb, mounts), each with
# its own scratch folder, prefix and display, and no shared account between
# them.
beside_names=() beside_pids=() beside_start=0 beside_dir=$(mktemp -d)
trap 'rm -rf "$beside_dir"' EXIT
beside() {
    local name=$1 k=${#beside_names[@]}
    shift
    ((k)) || beside_start=$SECONDS
    beside_names+=("$name")
    (
        start=$SECONDS
        "$@" >"$beside_dir/$k.log" 2>&1
        status=$?
        echo "$status $((SECONDS - start))" >"$beside_dir/$k.end"
        exit $status
    ) &
    beside_pids+=($!)
}
steps_beside_done() {
    local k status took
    for k in "${!beside_pids[@]}"; do
        wait "${beside_pids[k]}"
        echo
        echo "=== ${beside_names[k]} (side by side with the others of its group)"
        cat "$beside_dir/$k.log"
        if [[ -s $beside_dir/$k.end ]]; then
            read -r status took <"$beside_dir/$k.end"
        else
            status=255 took=?
        fi
        names+=("${beside_names[k]}")
        results+=("$([[ $status -eq 0 ]] && echo PASS || echo "FAIL ($status)")")
        times+=("$took s, side by side")
    done
    echo "(the group of ${#beside_pids[@]} side by side took $((SECONDS - beside_start)) s)"
    beside_names=() beside_pids=()
    rm -f "$beside_dir"/*
}

hostile_tests() {
    local program
    program=$(build_program) || return 1
    cmake --build "$(dirname "$program")" --target kolvetx_tests -j "$EVIDENCE_JOBS" >/dev/null || return 1
    "$(dirname "$program")/tests/kolvetx_tests" --gtest_brief=1 \
        --gtest_filter='HostileInput.*:*/HostileFolder.*:*/HostileSave.*:MoveOntoAnotherLink*:SaveAfterAKill*'
}

# sharded COMMAND...: COMMAND --shard K/N for each K side by side, its
# output in turn; fails when any shard fails. Two per core: a shard spends
# much of its time waiting on the runs it kills and the disks it mounts.
shards=$(( 2 * $(nproc) < 4 ? 2 * $(nproc) : 4 ))
sharded() {
    local k pids=() status=0 logs program
    # Built once here: the shards must not build in one folder at once.
    program=$(build_program) || return 1
    logs=$(mktemp -d)
    for ((k = 0; k < shards; k++)); do
        KOLVETX_PROGRAM=$program "$@" --shard "$k/$shards" >"$logs/$k" 2>&1 &
        pids+=($!)
    done
    for ((k = 0; k < shards; k++)); do
        wait "${pids[k]}" || status=1
        cat "$logs/$k"
    done
    rm -rf "$logs"
    return $status
}

# cutfs built once here too, for the same reason.
power_cuts() {
    local cutfs
    cutfs=$(build_helper cutfs) || return 1
    KOLVETX_CUTFS=$cutfs sharded "$repo/tests/evidence/power-cuts.sh"
}

step "build" build_program
step "hostile input table" hostile_tests
# Whole sets where they take a minute or two; deterministic subsets of the
# longer ones, which each script enumerates whole without --every.
step "every point killed or failed, 4 KiB" sharded "$repo/tests/evidence/every-syscall.sh"
step "every call killed, older backup" sharded "$repo/tests/evidence/every-syscall.sh" --backup-first --modes kill
step "every point of --restore killed or failed, 4 KiB" sharded "$repo/tests/evidence/every-syscall.sh" --restore
step "every call name refused, 4 KiB" sharded "$repo/tests/evidence/persistent-failures.sh"
step "every 4th call killed, 65 MiB" sharded "$repo/tests/evidence/every-syscall.sh" --size 65M --modes kill --every 4
step "power cut at every call (FUSE, ext4)" power_cuts
step "run held at every 13th point" "$repo/tests/evidence/interleavings.sh" --every 13
step "fault injection" "$repo/tests/evidence/fault-injection.sh"
# Random instants add little to the enumerations above; a short sample each.
step "kill test, 64 MiB save" "$repo/tests/evidence/kill-test.sh" --signals 10 "${save_kills[@]}"
step "two runs at once" "$repo/tests/evidence/two-runs.sh" --pairs 100
step "the game saving during a run" "$repo/tests/evidence/game-writes.sh" --runs 25
step "the game saving at the replace" "$repo/tests/evidence/game-at-the-replace.sh"
# These three mostly wait for Wine, Xvfb and FUSE: side by side.
beside "file systems" "$repo/tests/evidence/filesystems.sh"
beside "Windows program killed between file operations" "$repo/tests/evidence/wine-kills.sh"
beside "Windows program on exFAT and ntfs-3g drives" "$repo/tests/evidence/wine-drives.sh"
steps_beside_done
step "privileged run, planted links" "$repo/tests/evidence/planted-links.sh"
step "privileged run, a link swapped in at each call" "$repo/tests/evidence/links-swapped-at-each-call.sh"
step "ownership table" "$repo/tests/evidence/ownership.sh"
step "system call order (strace)" "$repo/tests/evidence/syscall-order.sh"
step "kill test, registry writer" "$repo/tests/evidence/registry-kill-test.sh" "${kills[@]}"
step "registry writer, links swapped in" "$repo/tests/evidence/registry-links-swapped.sh"
step "fuzzing (${fuzz_seconds} s per target)" "$repo/fuzz/run.sh" --seconds "$fuzz_seconds"

echo
echo "=== evidence summary"
failed=0
for i in "${!names[@]}"; do
    printf '%-36s %-10s %s\n' "${names[i]}" "${results[i]}" "${times[i]}"
    [[ ${results[i]} == PASS ]] || failed=1
done
exit $failed
