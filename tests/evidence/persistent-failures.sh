#!/usr/bin/env bash
# Every system call name of a run refused at every call, as a sandbox or an
# older kernel refuses one: strace lists the names a clean run makes, then the
# program runs again with each name failing persistently (no when=) with
# ENOSYS, EPERM and EINVAL, and where the answer means something for that
# call, EOPNOTSUPP, EXDEV and ENOLCK; after each, a plain run. A point is
# NAME:ERROR.
#
# After the run at fault: the save is the original or the patched bytes,
# whole; the backup is absent or the original; exit 0 only with the save
# patched and the original backed up; a message that says nothing was
# changed only when the save and its folder are as they were, and none that
# blames another program (none acts). After the plain run: exit 0, the save
# patched, the backup the original, nothing else beside them.
# Also one run with no /proc mounted, which must patch the save.
# A run that ends other than 0 with all of that true refuses; refusing is
# allowed where no other way exists, and each one is listed with its message.
#   persistent-failures.sh [--size 4K] [--point NAME:ERROR] [--shard K/N]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

size=4K
only=""
shard=0 shards=1
while (($#)); do
    case $1 in
        --size) size=$2; shift 2 ;;
        --point) only=$2; shift 2 ;;
        --shard) IFS=/ read -r shard shards <<<"$2"; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

program=$(build_program)
game_scratch persistent
head -c "$(bytes_of "$size")" /dev/urandom >"$work/original"
patched_copy "$program" "$work/original" "$work/patched"

fresh() {
    rm -rf "$sav"
    mkdir -p "$sav"
    cp "$work/original" "$save"
}

run_program() {
    WINEPREFIX=$work/prefix LANG=C LC_ALL=C KOLVETX_UI=terminal "$@" </dev/null >/dev/null 2>"$work/err"
}

fresh
calls=$(traced_calls "$work/prefix" "$program")
names=$(awk '{print $1}' <<<"$calls")

# The errors tried for a name: the three every sandbox gives, and those that
# mean something for that call.
errors_for() {
    local list="ENOSYS EPERM EINVAL"
    case $1 in
        *xattr | fsync | fdatasync | fchmod | fchmodat | fchown | fchownat | openat2 | ioctl | fallocate | \
            copy_file_range | linkat | renameat2 | statx) list+=" EOPNOTSUPP" ;;
    esac
    case $1 in
        rename | renameat | renameat2 | linkat | link | copy_file_range) list+=" EXDEV" ;;
    esac
    case $1 in
        flock | fcntl) list+=" EOPNOTSUPP ENOLCK" ;;
    esac
    echo "$list"
}

same() { cmp -s "$1" "$2"; }

after_fault() {
    local status=$1 listing_before=$2 problem=""
    if [[ ! -f $save ]]; then
        problem="no save"
    elif ! same "$save" "$work/original" && ! same "$save" "$work/patched"; then
        problem="save neither old nor patched"
    fi
    if [[ -e $save.bak ]] && ! same "$save.bak" "$work/original"; then
        problem+="${problem:+; }backup neither absent nor the original"
    fi
    if ((status == 0)) && ! { same "$save" "$work/patched" && [[ -f $save.bak ]] && same "$save.bak" "$work/original"; }; then
        problem+="${problem:+; }exit 0 without the save patched and the original backed up"
    fi
    if grep -q "was patched (the original is in its backup)" "$work/err" &&
        ! { same "$save" "$work/patched" && [[ -f $save.bak ]] && same "$save.bak" "$work/original"; }; then
        problem+="${problem:+; }says it patched the save and kept the original, but did not"
    fi
    if grep -qi "the save was not changed" "$work/err" && ! same "$save" "$work/original"; then
        problem+="${problem:+; }says the save was not changed, but it was"
    fi
    if grep -qi "by another program" "$work/err"; then
        problem+="${problem:+; }blames another program, but none acted"
    fi
    if grep -qi "nothing was changed" "$work/err" &&
        ! { same "$save" "$work/original" && [[ $(ls -A "$sav") == "$listing_before" ]]; }; then
        problem+="${problem:+; }says nothing was changed, but the folder holds: $(ls -A "$sav" | tr '\n' ' ')"
    fi
    echo "$problem"
}

after_later_run() {
    local status=$1 problem=""
    ((status == 0)) || problem="later run ended $status: $(head -c 300 "$work/err" | tr '\n' ' ')"
    same "$save" "$work/patched" || problem+="${problem:+; }save not patched after the later run"
    [[ -f $save.bak ]] && same "$save.bak" "$work/original" ||
        problem+="${problem:+; }backup not the original after the later run"
    local left
    left=$(ls -A "$sav" | grep -vxE 'sav0100\.bin|sav0100\.bin\.bak' | tr '\n' ' ' || true)
    [[ -z $left ]] || problem+="${problem:+; }left beside the save: $left"
    echo "$problem"
}

# Why a name refused for good leaves no other way.
why() {
    case $1 in
        arch_prctl | close | mmap | mprotect | newfstatat | openat | pread64 | read | brk | access)
            echo "the dynamic loader or the C library needs it before the program runs" ;;
        futex | rt_sigprocmask | rt_sigaction | getrandom) echo "the C++ runtime needs it" ;;
        flock) echo "the lock that keeps two runs and the game apart; no other lock reaches every run" ;;
        lseek) echo "the locked file is read from its start through the open file that holds the lease" ;;
        unlinkat) echo "the old file cannot be removed; the save is patched and the next run removes it" ;;
        write) echo "no message can reach standard error; the save as it was" ;;
        *xattr) echo "the attribute copy is refused, and named as such" ;;
        *) echo "no other way" ;;
    esac
}

tried=0 passed=0 refusing=0 bad=0 no_proc_result=
refusals=()
try_point() {
    local name=$1 error=$2 status problem listing message
    fresh
    listing=$(ls -A "$sav")
    set +e
    # A call refused for good may leave the program waiting forever (a
    # sleep, a lock): a run past the limit counts as killed.
    (run_program timeout -s KILL 30 strace -f -qq -o /dev/null -e trace="$name" \
        -e inject="$name:error=$error" "$program") 2>/dev/null
    status=$?
    set -e
    message=$(grep -m1 '^KolvetX: ' "$work/err" | cut -c10- | head -c 220 || true)
    problem=$(after_fault "$status" "$listing")
    set +e
    run_program "$program"
    local later=$?
    set -e
    local later_problem
    later_problem=$(after_later_run "$later")
    [[ -z $later_problem ]] || problem+="${problem:+; }$later_problem"
    tried=$((tried + 1))
    if [[ -n $problem ]]; then
        bad=$((bad + 1))
        echo "BAD $name:$error (exit $status): $problem"
    elif ((status == 0)); then
        passed=$((passed + 1))
    else
        refusing=$((refusing + 1))
        refusals+=("$(printf '%-24s exit %-3s %s\n      %s' "$name:$error" "$status" "$(why "$name")" \
            "${message:-(no message)}")")
    fi
}

# A sandbox that mounts no /proc (bwrap without --proc): a mount namespace
# whose /proc is an empty tmpfs. Root only; said when skipped.
no_proc() {
    local status problem listing
    fresh
    listing=$(ls -A "$sav")
    set +e
    (run_program unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs none /proc && exec "$0"' \
        "$program") 2>/dev/null
    status=$?
    set -e
    problem=$(after_fault "$status" "$listing")
    ((status == 0)) || problem+="${problem:+; }ended $status without /proc: $(head -c 300 "$work/err" | tr '\n' ' ')"
    tried=$((tried + 1))
    if [[ -n $problem ]]; then
        bad=$((bad + 1))
        echo "BAD no /proc (exit $status): $problem"
    else
        passed=$((passed + 1))
        no_proc_result="patched"
    fi
}

if [[ -n $only ]]; then
    IFS=: read -r name error <<<"$only"
    try_point "$name" "$error"
else
    if ((shard == 0)); then
        if [[ $(id -u) -eq 0 ]] &&
            unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs none /proc' 2>/dev/null; then
            no_proc
        else
            echo "no /proc mounted: SKIPPED (needs root and a mount namespace with a tmpfs over /proc)"
        fi
    fi
    index=0
    for name in $names; do
        for error in $(errors_for "$name"); do
            index=$((index + 1))
            ((index % shards == shard)) || continue
            try_point "$name" "$error"
        done
    done
fi

label="every system call refused at every call, $size save"
if ((shards > 1)); then label+=", shard $shard/$shards"; fi
printf '%s: %d names in a clean run\n' "$label" "$(wc -w <<<"$names")"
printf '  names x errors tried %d  patched %d  still refusing %d  bad %d\n' "$tried" "$passed" "$refusing" "$bad"
[[ -z $no_proc_result ]] || echo "  (the counts hold one run with no /proc mounted: $no_proc_result)"
if ((${#refusals[@]})); then
    echo "  still refusing (the save as it was, the message true):"
    printf '    %s\n' "${refusals[@]}"
fi
((bad == 0))
