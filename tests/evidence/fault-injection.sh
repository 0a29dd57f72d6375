#!/usr/bin/env bash
# Makes each step of the save's write-back fail for real, with what root has
# (CI runs as root, so permission bits stop nothing): a small tmpfs that fills
# up, a file-size limit, a folder remounted read-only, a folder out of inodes,
# a backup that cannot be kept, a replace that fails.
# Every case must end with a message naming the file and the failure, exit
# status 1, the save's bytes unchanged and nothing new left in its folder;
# where the folder refuses removals, the run's own files that stay are named
# and the message does not say nothing was changed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if [[ $(id -u) -ne 0 ]]; then
    echo "fault injection: needs root (mounts); SKIPPED"
    exit 0
fi

program=$(build_program)
work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-faults.XXXXXX")
mounts=()
cleanup_mounts() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"; done
    mounts=()
}
trap 'cleanup_mounts; rm -rf "$work"' EXIT

failures=0
printf '%-44s %-5s %-6s %-7s %s\n' case exit save strays message
report() {
    local name=$1 status=$2 save_state=$3 strays=$4 message=$5 ok=$6
    printf '%-44s %-5s %-6s %-7s %s\n' "$name" "$status" "$save_state" "$strays" "$message"
    if [[ $ok != yes ]]; then
        echo "  FAIL: $ok"
        failures=$((failures + 1))
    fi
}

# new_case NAME: a fresh prefix and game folder; the save's folder is $sav.
new_case() {
    case_dir=$work/$1
    game=$case_dir/game
    sav=$game/sav
    mkdir -p "$sav"
    make_prefix "$case_dir/prefix" "$game"
}

make_save() { head -c "$1" /dev/urandom >"$sav/sav0100.bin"; }

# run_case NAME EXPECTED [ULIMIT_F [WRAPPER...]]: runs the program (under
# WRAPPER, strace say) over the prepared folder and checks how it ended.
# With stays_named=1, files left beside the save are allowed when the message
# names each of them.
stays_named=0
run_case() {
    local name=$1 expected=$2 limit=${3:-unlimited}
    local wrapper=("${@:4}")
    local before_hash before_list after_list strays status message problem=""
    before_hash=$(sha256sum <"$sav/sav0100.bin")
    before_list=$(ls -A "$sav")
    set +e
    (
        ulimit -f "$limit"
        WINEPREFIX=$case_dir/prefix exec "${wrapper[@]}" "$program"
    ) </dev/null >/dev/null 2>"$case_dir/stderr"
    status=$?
    set -e
    message=$(grep -m1 '^KolvetX: ' "$case_dir/stderr" | cut -c10- || true)
    after_list=$(ls -A "$sav")
    strays=$(comm -13 <(echo "$before_list") <(echo "$after_list") | grep -v '^sav0100\.bin\.bak$' | tr '\n' ' ' || true)
    local save_state=intact
    [[ $(sha256sum <"$sav/sav0100.bin") == "$before_hash" ]] || save_state=CHANGED
    # A backup kept before the failing step must hold the save's bytes.
    if [[ -e $sav/sav0100.bin.bak && $before_list != *sav0100.bin.bak* ]] &&
        [[ $(sha256sum <"$sav/sav0100.bin.bak") != "$before_hash" ]]; then
        problem+="the backup does not hold the save's bytes; "
    fi
    [[ $status -eq 1 ]] || problem+="exit status $status, not 1; "
    [[ $save_state == intact ]] || problem+="the save changed; "
    if ((stays_named)); then
        local stray
        for stray in $strays; do
            grep -qF "$stray\"" "$case_dir/stderr" || problem+="$stray left behind and not named; "
        done
        [[ -n $strays ]] || problem+="nothing left, so the case tried nothing; "
        ! grep -qi "nothing was changed" "$case_dir/stderr" || problem+="says nothing was changed, with files left; "
    else
        [[ -z $strays ]] || problem+="left behind: $strays; "
    fi
    [[ $message =~ $expected ]] || problem+="the message does not match \"$expected\"; "
    report "$name" "$status" "$save_state" "${strays:-none}" "$message" "${problem:-yes}"
}

mount_tmpfs() {
    mount -t tmpfs -o "$2" kolvetx-fault "$1"
    mounts+=("$1")
}

# 1. The disk fills up while the new bytes are written.
new_case disk-full
mount_tmpfs "$sav" size=3m
make_save $((2 << 20))
run_case "disk full while writing (3 MiB tmpfs)" 'new files for "[^"]*sav0100\.bin" beside it: There is not enough space.* Nothing was changed\.'
cleanup_mounts

# 2. A file-size limit stops the write half way; SIGXFSZ is ignored.
new_case size-limit
make_save $((2 << 20))
run_case "file-size limit (ulimit -f 1024)" \
    'new files for "[^"]*sav0100\.bin" beside it: The file is larger than this system allows.* Nothing was changed\.' 1024

# 3. The folder stops being writable: a tmpfs remounted read-only.
new_case read-only-tmpfs
mount_tmpfs "$sav" size=8m
make_save 4096
mount -o remount,ro "$sav"
run_case "folder read-only (tmpfs remounted ro)" 'ファイルの削除に失敗しました。'

# 4. The same through a read-only bind mount of an ordinary folder.
new_case read-only-bind
make_save 4096
mkdir -p "$case_dir/view"
mount --bind "$game" "$case_dir/view"
mounts+=("$case_dir/view")
mount -o remount,ro,bind "$case_dir/view"
make_prefix "$case_dir/prefix" "$case_dir/view"
game=$case_dir/view
sav=$game/sav
run_case "folder read-only (bind mount remounted ro)" 'ファイルの削除に失敗しました。'
cleanup_mounts

# 5. The run's files cannot be created: the folder has no inode left.
new_case no-inodes
mount_tmpfs "$sav" size=8m,nr_inodes=64
make_save 4096
mkdir "$sav/filler"
i=0
while touch "$sav/filler/$i" 2>/dev/null; do i=$((i + 1)); done
run_case "folder full (tmpfs out of inodes)" 'new files for "[^"]*sav0100\.bin" beside it: There is not enough space.* Nothing was changed\.'
cleanup_mounts

# 6. The backup cannot be kept: its name is taken by a folder.
new_case backup-name-taken
make_save 4096
mkdir "$sav/sav0100.bin.bak"
run_case "backup name taken by a folder" 'Cannot keep the backup "'

# 7. The replace fails: the save is a mount point, which rename cannot replace
# (EBUSY); the save is in use, as Windows would say, so the planned stop.
new_case replace-fails
make_save 4096
cp "$sav/sav0100.bin" "$case_dir/mounted-save"
mount --bind "$case_dir/mounted-save" "$sav/sav0100.bin"
mounts+=("$sav/sav0100.bin")
run_case "replace fails (save is a mount point)" 'ファイルの削除に失敗しました。'
cleanup_mounts

# 8. The replace is refused: a read-only save (no write bit), the planned stop.
new_case read-only-save
make_save 4096
chmod 0444 "$sav/sav0100.bin"
run_case "read-only save (planned stop)" 'ファイルの削除に失敗しました。'

# 9. The folder takes new names but removes none (append-only): the run's
# copy cut short by a file-size limit stays and is named; so does the next
# run's, beside the first; once the folder is plain again a run clears both.
new_case append-only
mount_tmpfs "$sav" size=8m
make_save 65536
if chattr +a "$sav" 2>/dev/null; then
    stays_named=1
    run_case "append-only folder, file-size limit" 'beside it: The file is larger.* stay beside the save: "' 4
    stays_named=0
    # The first run's copies cannot go, so this one writes none of its own.
    run_case "append-only folder, again" 'Cannot patch .*stay beside the save: "' 4
    chattr -a "$sav"
    set +e
    WINEPREFIX=$case_dir/prefix "$program" </dev/null >/dev/null 2>"$case_dir/stderr"
    status=$?
    set -e
    left=$(ls -A "$sav" | grep -vxE 'sav0100\.bin|sav0100\.bin\.bak' | tr '\n' ' ' || true)
    ok=yes
    ((status == 0)) && [[ -z $left ]] || ok="exit $status, left: ${left:-none}"
    report "append-only folder, then a plain run" "$status" patched "${left:-none}" "" "$ok"
else
    echo "append-only folder: chattr +a refused on tmpfs here; SKIPPED"
fi
cleanup_mounts

# 10. The new file's flush fails and no removal is allowed (strace).
if command -v strace >/dev/null; then
    new_case flush-and-unlink
    make_save 4096
    stays_named=1
    run_case "new file's flush fails, removals refused" 'beside it: An input/output error.* stay beside the save: "' \
        unlimited strace -f -qq -o /dev/null -e inject=fsync:error=EIO:when=2 -e inject=unlinkat:error=EPERM
    stays_named=0
else
    echo "flush and removal refused: strace missing; SKIPPED"
fi

# 11. A power cut on a nearly full disk left an earlier run's whole copies,
# the original and the patched bytes: they go before anything new is
# written, so the run has room for its own.
new_case full-of-leftovers
mount_tmpfs "$sav" size=30m
make_save $((8 << 20))
patched_copy "$program" "$sav/sav0100.bin" "$case_dir/patched"
cp "$sav/sav0100.bin" "$sav/sav0100.bin.kolvetx-1f-2a.bak"
cp "$case_dir/patched" "$sav/sav0100.bin.kolvetx-1f-2a.new"
set +e
WINEPREFIX=$case_dir/prefix "$program" </dev/null >/dev/null 2>"$case_dir/stderr"
status=$?
set -e
left=$(ls -A "$sav" | grep -vxE 'sav0100\.bin|sav0100\.bin\.bak' | tr '\n' ' ' || true)
ok=yes
((status == 0)) && cmp -s "$sav/sav0100.bin" "$case_dir/patched" && [[ -z $left ]] ||
    ok="exit $status, left: ${left:-none}: $(head -c 300 "$case_dir/stderr")"
report "nearly full disk with an earlier run's copies" "$status" patched "${left:-none}" "" "$ok"
cleanup_mounts

if ((failures)); then
    echo "fault injection: FAIL ($failures cases)"
    exit 1
fi
echo "fault injection: PASS"
