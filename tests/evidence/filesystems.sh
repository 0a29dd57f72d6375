#!/usr/bin/env bash
# Runs the real Linux program on saves that live on the file systems a player
# may keep a Wine prefix's game folder on, each mounted for real in a
# temporary folder: kernel file systems on loop images, tmpfs, overlayfs, FUSE
# file systems through /dev/fuse, and a read-only bind mount.
# On every writable one two runs must end 0, the save must be the original
# with bytes 608..991 set to 0xFF, sav0100.bin.bak the original, and nothing
# else left in the folder; on xfs and btrfs the backup is made as a clone. On
# the read-only one the run must end 1 with "ファイルの削除に失敗しました。",
# the save unchanged and nothing new. On the writable ones a run killed at its
# last removal is finished by a plain run at once, leaving the same.
# On the rows marked so, the Windows program under wine64 (the windows-x64
# build) does the same two runs, with the wineserver traced: the save's name
# is never renamed away or removed, so it never leads to nothing, but where
# the file system takes no hard link (exFAT, FAT), by the one move of the old
# file to the run's .old just before the new file takes the name.
# A file system the kernel or the sandbox cannot mount is SKIPPED with the
# reason and counted apart; a missing tool is a failure (scripts/setup.sh
# installs them).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

if [[ $(id -u) -ne 0 ]]; then
    echo "file systems: needs root (mounts); SKIPPED"
    exit 0
fi

program=$(build_program) || exit 1
windows_build=${KOLVETX_WINDOWS_BUILD:-$REPO_ROOT/build/windows-x64}
win_program=$windows_build/kolvetx.exe
win_driver=$windows_build/tools/uidriver/uidriver.exe
for needed in "$win_program" "$win_driver"; do
    [[ -f $needed ]] || { echo "missing $needed: build the windows-x64 preset first" >&2; exit 1; }
done
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-filesystems.XXXXXX")
xvfb_pid=
mounts=()
loops=()
unmount_all() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    done
    mounts=()
    for i in "${loops[@]}"; do losetup -d "$i" 2>/dev/null || true; done
    loops=()
}
# --one-file-system: a mount that would not go away is never emptied.
trap 'WINEPREFIX=$work/wine "$wineserver" -k 2>/dev/null; [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
      unmount_all; rm -rf --one-file-system "$work"' EXIT
trap 'exit 130' INT TERM HUP

DONE='終了しました。'
READ_ONLY='ファイルの削除に失敗しました。'
# Only a guard against a FUSE daemon that hangs; no run comes near it.
RUN_GUARD=30

passed=0 failed=0 skipped=0
print_row() { printf '%-28s %-8s %-6s %-16s %s\n' "$@"; }
print_row fs result exits "mounted as" detail

# Set by the mount steps: where the game folder goes, or why the row cannot run.
where='' skip_reason='' fail_reason=''

need() {
    local tool
    for tool; do
        if ! command -v "$tool" >/dev/null; then
            fail_reason="$tool is not installed (scripts/setup.sh installs it)"
            return 2
        fi
    done
}

# image FILE SIZE MKFS...: a sparse image file made by MKFS.
image() {
    local file=$1 size=$2 out
    shift 2
    truncate -s "$size" "$file"
    if ! out=$("$@" "$file" 2>&1 </dev/null); then
        fail_reason="$* failed: $(tail -n1 <<<"$out")"
        return 2
    fi
}

# try_mount TYPE POINT COMMAND...: a mount that fails is the kernel's or the
# sandbox's doing, so the row is skipped with the mount's own words.
try_mount() {
    local type=$1 point=$2 out
    shift 2
    if ! out=$("$@" 2>&1 </dev/null); then
        skip_reason="cannot mount $type here: $(tr -s ' \n' ' ' <<<"$out" | cut -c1-140)"
        [[ $type == bind ]] || grep -qw "$type" /proc/filesystems ||
            skip_reason+=" (no $type in /proc/filesystems)"
        return 1
    fi
    if ! mountpoint -q "$point"; then
        skip_reason="$* returned 0 but mounted nothing"
        return 1
    fi
    mounts+=("$point")
}

# loop_device IMAGE: sets device. The FUSE file systems get a block device,
# as from a real disk (exfat-fuse takes nothing else).
loop_device() {
    local out
    if ! out=$(losetup --find --show "$1" 2>&1); then
        skip_reason="cannot attach a loop device here: $(tr -s ' \n' ' ' <<<"$out" | cut -c1-140)"
        return 1
    fi
    device=$out
    loops+=("$device")
}

fuse_ready() {
    if [[ ! -c /dev/fuse ]]; then
        skip_reason="no /dev/fuse in this kernel or sandbox"
        return 1
    fi
}

# place_save DIR: the game folder below DIR, holding the row's save.
place_save() {
    if ! mkdir -p "$1/game/sav" || ! cp "$original" "$1/game/sav/sav0100.bin"; then
        fail_reason="cannot put the save in $1"
        return 2
    fi
}

kernel_image() {
    local type=$1 size=$2
    shift 2
    need "mkfs.$type" || return
    image "$case_dir/fs.img" "$size" "mkfs.$type" "$@" || return
    try_mount "$type" "$mnt" mount -t "$type" -o loop "$case_dir/fs.img" "$mnt" || return
    place_save "$mnt" || return
    where=$mnt
}

# xfs and btrfs refuse images below 300 MiB and 109 MiB; sparse, they cost
# no more disk than the 64 MiB ones.
mount_ext4() { kernel_image ext4 64M -q -F; }
mount_xfs() { kernel_image xfs 320M -q -f; }
mount_btrfs() { kernel_image btrfs 128M -q -f; }

mount_tmpfs() {
    try_mount tmpfs "$mnt" mount -t tmpfs -o size=64m kolvetx-fs "$mnt" || return
    place_save "$mnt" || return
    where=$mnt
}

# The save starts in the lower layer, so the run works on a copy-up.
mount_overlay() {
    mkdir -p "$case_dir/lower" "$case_dir/upper-fs"
    place_save "$case_dir/lower" || return
    try_mount tmpfs "$case_dir/upper-fs" mount -t tmpfs -o size=64m kolvetx-fs "$case_dir/upper-fs" || return
    mkdir -p "$case_dir/upper-fs/upper" "$case_dir/upper-fs/work"
    try_mount overlay "$mnt" mount -t overlay kolvetx-fs \
        -o "lowerdir=$case_dir/lower,upperdir=$case_dir/upper-fs/upper,workdir=$case_dir/upper-fs/work" "$mnt" || return
    where=$mnt
}

mount_ntfs() {
    need mkfs.ntfs ntfs-3g || return
    fuse_ready || return
    image "$case_dir/fs.img" 64M mkfs.ntfs -Q -F -q || return
    loop_device "$case_dir/fs.img" || return
    try_mount fuse "$mnt" ntfs-3g "$device" "$mnt" || return
    place_save "$mnt" || return
    where=$mnt
}

mount_exfat() {
    need mkfs.exfat mount.exfat-fuse || return
    fuse_ready || return
    image "$case_dir/fs.img" 64M mkfs.exfat || return
    loop_device "$case_dir/fs.img" || return
    try_mount fuse "$mnt" mount.exfat-fuse "$device" "$mnt" || return
    place_save "$mnt" || return
    where=$mnt
}

mount_bindfs() {
    need bindfs || return
    fuse_ready || return
    mkdir -p "$case_dir/source"
    try_mount tmpfs "$case_dir/source" mount -t tmpfs -o size=64m kolvetx-fs "$case_dir/source" || return
    place_save "$case_dir/source" || return
    try_mount fuse "$mnt" bindfs "$case_dir/source" "$mnt" || return
    where=$mnt
}

mount_fusefat() {
    need mkfs.vfat fusefat || return
    fuse_ready || return
    image "$case_dir/fs.img" 64M mkfs.vfat || return
    loop_device "$case_dir/fs.img" || return
    try_mount fuse "$mnt" fusefat -o rw+ "$device" "$mnt" || return
    place_save "$mnt" || return
    where=$mnt
}

# The save is put in place first; the view of it is read-only.
mount_read_only_bind() {
    mkdir -p "$case_dir/source"
    place_save "$case_dir/source" || return
    try_mount bind "$mnt" mount --bind "$case_dir/source" "$mnt" || return
    local out
    if ! out=$(mount -o remount,ro,bind "$mnt" 2>&1); then
        skip_reason="cannot make a bind mount read-only here: $(tr -s ' \n' ' ' <<<"$out" | cut -c1-140)"
        return 1
    fi
    where=$mnt
}

# A FUSE daemon decides for itself what a rename does to a file's dates
# (fusefat dates the file anew, to FAT's 2 seconds). There the run's exchange
# of names, or the rename that stands in for it, is held past that, so a
# file system that dates a renamed file is seen on every run, not by chance.
DATING_DELAY_US=2100000
dating_delay() {
    [[ $seen == fuse* ]] || return 0
    printf '%s\n' strace -f -qq -o /dev/null -e trace="$1" -e inject="$1:delay_enter=$DATING_DELAY_US"
}

# run_program N: one run on the row's prefix; sets status and keeps stderr.
run_program() {
    local delay
    mapfile -t delay < <(dating_delay renameat2)
    timeout -k 5 "$RUN_GUARD" env WINEPREFIX="$case_dir/prefix" KOLVETX_UI=terminal \
        "${delay[@]}" "$program" </dev/null >/dev/null 2>"$case_dir/stderr.$1"
    status=$?
    ((status != 124)) || problem+="run $1 did not end within $RUN_GUARD s; "
}

# killed_then_run: a run killed as it removes the old file's second name (on
# FUSE rows its last step), then a plain run at once, which must finish it.
killed_then_run() {
    rm -f "$sav/sav0100.bin" "$sav/sav0100.bin.bak"
    cp "$original" "$sav/sav0100.bin"
    # In a subshell of its own, so the shell's note of a killed run stays out of the report.
    (timeout -k 5 "$RUN_GUARD" env WINEPREFIX="$case_dir/prefix" KOLVETX_UI=terminal \
        strace -f -qq -o /dev/null -e trace=unlinkat -e inject=unlinkat:signal=KILL:when=1 \
        "$program" </dev/null >/dev/null 2>&1) 2>/dev/null
    run_program killed-then
    exits+=" k$status"
    ((status == 0)) || problem+="the run after a kill exit status $status, not 0; "
    check_patched "after a killed run and a plain one"
}

# cloned_run: where the file system clones a file (xfs, btrfs), a run from
# the original makes its backup as a clone (FICLONE answers 0), and the
# backup holds the original all the same.
cloned_run() {
    rm -f "$sav/sav0100.bin" "$sav/sav0100.bin.bak"
    cp "$original" "$sav/sav0100.bin"
    timeout -k 5 "$RUN_GUARD" env WINEPREFIX="$case_dir/prefix" KOLVETX_UI=terminal \
        strace -f -qq -o "$case_dir/clone.trace" -e trace=ioctl "$program" </dev/null >/dev/null 2>&1
    status=$?
    exits+=" c$status"
    ((status == 0)) || problem+="the traced run exit status $status, not 0; "
    grep -qE 'FICLONE, [0-9]+\) = 0' "$case_dir/clone.trace" || problem+="the backup was not made as a clone; "
    check_patched "after the traced run"
}

# check_patched WHEN: the save patched, the backup the original, nothing else.
check_patched() {
    local when=$1 listing
    cmp -s "$expected" "$sav/sav0100.bin" || problem+="$when the save is not the patched original; "
    cmp -s "$original" "$sav/sav0100.bin.bak" || problem+="$when sav0100.bin.bak is not the original; "
    listing=$(ls -A "$sav" | tr '\n' ' ')
    [[ $listing == "sav0100.bin sav0100.bin.bak " ]] || problem+="$when the folder holds: ${listing% }; "
}

# One Wine prefix for every row; its FOLDER is set to each row's game.
start_wine() {
    export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    local i
    for i in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$work/display")
    "$wine" wineboot -i >/dev/null 2>&1
    "$wineserver" -w
}

# windows_runs: two runs of the Windows program on the row's save, as the
# Linux program had them, the wineserver traced for what it does to names.
windows_runs() {
    local n server_pid i moved
    # Removed first: fusefat cannot write over a file in place.
    rm -f "$sav/sav0100.bin" "$sav/sav0100.bin.bak"
    cp "$original" "$sav/sav0100.bin"
    "$wine" reg add 'HKLM\Software\Pelquin\KOLVET' /v FOLDER /d "Z:${game//\//\\}" /f /reg:32 >/dev/null 2>&1
    "$wineserver" -w
    local delay=()
    [[ $seen != fuse* ]] || delay=(-e inject=rename,renameat,renameat2:delay_enter=$DATING_DELAY_US)
    strace -f -qq -o "$case_dir/wineserver.trace" -e trace=rename,renameat,renameat2,unlink,unlinkat "${delay[@]}" \
        "$wineserver" -f -p 5 2>/dev/null &
    server_pid=$!
    # Listening once the server (strace's child) holds a socket.
    for i in $(seq 100); do
        ls -l /proc/$(pgrep -P "$server_pid" | head -n1)/fd 2>/dev/null | grep -q 'socket:' && break
        sleep 0.1
    done
    for n in 1 2; do
        (cd "$case_dir" && timeout -k 5 120 "$wine" "$win_driver" --timeout 60 --cancel -- "$win_program") \
            >"$case_dir/windows.$n" 2>/dev/null
        status=$?
        exits+=" w$status"
        ((status == 0)) || problem+="Windows run $n exit status $status, not 0; "
        grep -qF "$DONE" "$case_dir/windows.$n" || problem+="Windows run $n did not say $DONE; "
        check_patched "after Windows run $n"
    done
    "$wineserver" -k 2>/dev/null
    wait "$server_pid" 2>/dev/null
    # Where the file system takes no hard link (exFAT, FAT), the old file
    # moves to the run's .old before the new one comes: that one move of the
    # save's name is the one allowed there.
    local own_move='^$'
    if ! ln "$sav/sav0100.bin" "$sav/link-probe" 2>/dev/null; then
        own_move='sav0100\.bin", (AT_FDCWD, |[0-9]+, )?"([^"]*/)?sav0100\.bin\.kolvetx-[0-9a-f]+-[0-9a-f]+\.old"'
    fi
    rm -f "$sav/link-probe"
    moved=$(grep -E '(rename|renameat2?|unlink|unlinkat)\((AT_FDCWD, |[0-9]+, )?"([^"]*/)?sav0100\.bin"' \
        "$case_dir/wineserver.trace" | grep -vE "$own_move" | head -n1)
    [[ -z $moved ]] || problem+="the save's name was taken away: $moved; "
}

# row NAME FSTYPE MOUNT_STEP [read-only | with-windows]
row() {
    local name=$1 fstype=$2 mount_step=$3 mode=${4:-writable}
    local slug=${name//[^a-zA-Z0-9]/-} seen backing target exits problem='' step_status status listing_before
    case_dir=$work/$slug
    mnt=$case_dir/mnt
    mkdir -p "$mnt"
    original=$case_dir/original
    expected=$case_dir/expected
    head -c 4096 /dev/urandom >"$original"
    # The patched bytes made apart from the program, to compare with.
    { head -c 608 "$original"; head -c 384 /dev/zero | tr '\0' '\377'; tail -c +993 "$original"; } >"$expected"

    where='' skip_reason='' fail_reason=''
    "$mount_step"
    step_status=$?
    if ((step_status == 1)); then
        print_row "$name" SKIPPED - - "$skip_reason"
        skipped=$((skipped + 1))
        unmount_all
        return
    fi
    if ((step_status != 0)) || [[ -z $where ]]; then
        print_row "$name" FAIL - - "${fail_reason:-setting up the mount failed}"
        failed=$((failed + 1))
        unmount_all
        return
    fi

    game=$where/game
    sav=$game/sav
    make_prefix "$case_dir/prefix" "$game"
    # The save must really be on the file system this row names.
    target=$(findmnt -n -o TARGET -T "$sav" 2>/dev/null)
    seen=$(findmnt -n -o FSTYPE -T "$sav" 2>/dev/null)
    backing=$(findmnt -n -o SOURCE -T "$sav" 2>/dev/null)
    # fuseblk alone does not say which file system the daemon serves.
    [[ $seen != fuseblk || ! -b $backing ]] || seen+=" ($(blkid -o value -s TYPE "$backing"))"
    [[ $target == "$mnt" ]] || problem+="the save's folder is on $target, not on $mnt; "
    [[ $seen == "$fstype" ]] || problem+="mounted as $seen, not $fstype; "

    if [[ $mode == read-only ]]; then
        listing_before=$(ls -A "$sav")
        run_program 1
        exits=$status
        ((status == 1)) || problem+="exit status $status, not 1; "
        grep -qF "$READ_ONLY" "$case_dir/stderr.1" || problem+="stderr lacks $READ_ONLY; "
        cmp -s "$original" "$sav/sav0100.bin" || problem+="the save changed; "
        [[ $(ls -A "$sav") == "$listing_before" ]] ||
            problem+="the folder holds: $(ls -A "$sav" | tr '\n' ' ' | sed 's/ $//'); "
    else
        run_program 1
        exits=$status
        ((status == 0)) || problem+="run 1 exit status $status, not 0; "
        grep -qF "$DONE" "$case_dir/stderr.1" || problem+="run 1 did not say $DONE; "
        check_patched "after run 1"
        run_program 2
        exits+=" $status"
        ((status == 0)) || problem+="run 2 exit status $status, not 0; "
        grep -qF "$DONE" "$case_dir/stderr.2" || problem+="run 2 did not say $DONE; "
        check_patched "after run 2"
        killed_then_run
        [[ $seen != xfs && $seen != btrfs ]] || cloned_run
        [[ $mode != with-windows ]] || windows_runs
    fi

    if [[ -z $problem ]]; then
        print_row "$name" PASS "$exits" "$seen" ""
        passed=$((passed + 1))
    else
        print_row "$name" FAIL "$exits" "$seen" "${problem%; }"
        local f
        for f in "$case_dir"/stderr.* "$case_dir"/windows.*; do
            [[ -s $f ]] && sed "s/^/    stderr (run ${f##*.}): /" "$f"
        done
        failed=$((failed + 1))
    fi
    unmount_all
}

start_wine
row ext4 ext4 mount_ext4 with-windows
row xfs xfs mount_xfs
row btrfs btrfs mount_btrfs
row tmpfs tmpfs mount_tmpfs
row "overlayfs (upper on tmpfs)" overlay mount_overlay
row "ntfs-3g" 'fuseblk (ntfs)' mount_ntfs
row "exfat (FUSE)" 'fuseblk (exfat)' mount_exfat with-windows
row "bindfs (over tmpfs)" fuse mount_bindfs
row "vfat (fusefat rw+)" fuse.fusefat mount_fusefat with-windows
row "read-only bind mount" "$(findmnt -n -o FSTYPE -T "$work")" mount_read_only_bind read-only

echo "file systems: $passed passed, $failed failed, $skipped SKIPPED (not tested here)"
if ((failed)); then
    echo "file systems: FAIL"
    exit 1
fi
if ((skipped)); then
    echo "file systems: PASS for the rows tested; $skipped SKIPPED"
else
    echo "file systems: PASS"
fi
