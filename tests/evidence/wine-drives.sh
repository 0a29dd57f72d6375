#!/usr/bin/env bash
# The Windows program's write-back under wine64 on the drives a player may keep
# the game on beside NTFS-like ones: an exFAT drive (exfat-fuse on a loop
# image) and an ntfs-3g drive, each mapped as a drive letter of a prefix of
# its own, with the Windows suite's tests that act on the save while a run
# works (their folders on that drive, KOLVETX_TEST_FOLDER):
# - exFAT dates files to the whole second and takes no hard link: the run
#   moves the old file away before its last comparison, so the game writing
#   in place through 40 runs keeps its latest save ("finished" only over the
#   game's latest bytes), and so does a game saving once before each file
#   call of a run, either way; a game saving by rename every 30-500 ms, its
#   refused saves counted;
# - FAT (fusefat on a loop image) takes no hard link either and dates a
#   moved file anew: the moved save is told by its length and bytes, so the
#   game writing in place keeps its latest save there too, and a run on a
#   save nobody touches patches it;
# - on both, what a move keeps of a file (index, times), printed;
# - ntfs-3g takes a name away before it renames a file over it, for any
#   program (shown here with rename(2) itself): the watcher's looks that find
#   no save come only while the old file has its second name, or the gap has
#   ended by the next look, which finds the save whole.
# On both, a look at a name through its folder's listing tells what the
# file's handle tells and refuses none of the game's renames (NameLookOnWindows).
# A drive that cannot be mounted here is SKIPPED with the reason.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

if [[ $(id -u) -ne 0 ]]; then
    echo "wine drives: needs root (mounts); SKIPPED"
    exit 0
fi
# Its mounts in a mount namespace of its own: one cut short leaves none
# behind where other programs look.
if [[ -z ${KOLVETX_OWN_MOUNTS:-} ]] && command -v unshare >/dev/null; then
    KOLVETX_OWN_MOUNTS=1 exec unshare -m --propagation private "$0" "$@"
fi
build=${KOLVETX_WINDOWS_BUILD:-$REPO_ROOT/build/windows-x64}
tests_exe=$build/tests/kolvetx_tests.exe
[[ -f $tests_exe ]] || { echo "missing $tests_exe: build the windows-x64 preset first" >&2; exit 1; }
for tool in mkfs.exfat mount.exfat-fuse mkfs.vfat fusefat mkfs.ntfs ntfs-3g python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-wine-drives.XXXXXX")
mounts=() loops=()
cleanup() {
    WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null
    local i
    for i in "${mounts[@]}"; do umount "$i" 2>/dev/null || umount -l "$i" 2>/dev/null; done
    for i in "${loops[@]}"; do losetup -d "$i" 2>/dev/null; done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

export KOLVETX_WINEPREFIX=$work/prefix
"$REPO_ROOT/scripts/wine-run" "$tests_exe" --gtest_filter=None >/dev/null 2>&1

passed=0 failed=0 skipped=0
# drive LETTER NAME MKFS MOUNT: a loop image made by MKFS, mounted by MOUNT
# DEVICE POINT, mapped as LETTER:. Sets point, or says why not.
drive() {
    local letter=$1 name=$2 mkfs=$3 mounter=$4 out device
    point=$work/$name
    mkdir -p "$point"
    truncate -s 64M "$work/$name.img"
    "$mkfs" "$work/$name.img" >/dev/null 2>&1 || { echo "$name: $mkfs failed"; return 2; }
    if [[ ! -c /dev/fuse ]] || ! device=$(losetup --find --show "$work/$name.img" 2>&1); then
        echo "$name: SKIPPED (no /dev/fuse or no loop device here: $device)"
        return 1
    fi
    loops+=("$device")
    if ! out=$("$mounter" "$device" "$point" 2>&1) || ! mountpoint -q "$point"; then
        echo "$name: SKIPPED (cannot mount: $(tr -s ' \n' ' ' <<<"$out" | cut -c1-140))"
        return 1
    fi
    mounts+=("$point")
    ln -sfn "$point" "$work/prefix/dosdevices/$letter:"
}

# on_drive LETTER NAME FILTER [ENV...]: the suite's tests FILTER with their
# folders on that drive; prints their figures.
on_drive() {
    local letter=$1 name=$2 filter=$3 log
    log=$work/$name.log
    shift 3
    if env "$@" KOLVETX_TEST_FOLDER="$letter:\\" "$REPO_ROOT/scripts/wine-run" "$tests_exe" \
        --gtest_filter="$filter" >"$log" 2>&1; then
        passed=$((passed + 1))
        echo "$name: PASS ($filter)"
    else
        failed=$((failed + 1))
        echo "$name: FAIL ($filter)"
        grep -vE '^\[ +(RUN|OK) ' "$log" | tail -n 30 | sed 's/^/    /'
    fi
    grep -E '^(runs that|looks that|game saves|listing:|opening:|file calls|a move on|a write through)' "$log" | sed "s/^/    $name: /"
}

# ntfs-3g's own rename, apart from Wine: how often a look finds no name.
rename_gap() {
    python3 - "$1" <<'EOF'
import os, sys, threading
folder = os.path.join(sys.argv[1], "rename-probe")
os.makedirs(folder)
save = os.path.join(folder, "save")
open(save, "wb").write(b"x" * 4096)
done = False
missing = [0]
def watch():
    while not done:
        if not os.path.exists(save):
            missing[0] += 1
watcher = threading.Thread(target=watch)
watcher.start()
for _ in range(100):
    open(save + ".new", "wb").write(b"y" * 4096)
    os.rename(save + ".new", save)
done = True
watcher.join()
print(f"rename(2) over the save 100 times: {missing[0]} looks found no name")
EOF
}

if drive k exfat mkfs.exfat mount.exfat-fuse; then
    on_drive k exfat 'Ways/GameSavingDensely.*/InPlace:Ways/GameSavingAtEachCall.*:SaveUnderLoadOnWindows.GameSavingByRenameNowAndThen:SaveUnderLoadOnWindows.MovingTheSaveAwayMeetsItsOpenHandles:SaveUnderLoadOnWindows.RenameOverAnOpenFile:SaveUnderLoadOnWindows.WhatAMoveKeepsOfAFile:NameLookOnWindows.*'
else
    (($? == 1)) && skipped=$((skipped + 1)) || failed=$((failed + 1))
fi
fusefat_rw() { fusefat -o rw+ "$@"; }
if drive f fat mkfs.vfat fusefat_rw; then
    on_drive f fat 'Ways/GameSavingDensely.*/InPlace:Ways/GameSavingAtEachCall.*:SaveUnderLoadOnWindows.WhatAMoveKeepsOfAFile:PatchRunOnWindows.PatchesTheSaveAndSaysItHasFinished:PatchRun.SecondRunChangesNothingAndKeepsTheFirstBackup:PatchRun.PutsBack*'
else
    (($? == 1)) && skipped=$((skipped + 1)) || failed=$((failed + 1))
fi
mkfs_ntfs() { mkfs.ntfs -Q -F -q "$1"; }
if drive n ntfs-3g mkfs_ntfs ntfs-3g; then
    echo "    ntfs-3g: $(rename_gap "$point")"
    on_drive n ntfs-3g 'SaveUnderLoadOnWindows.TheSavesNameNeverLeadsToNothing:NameLookOnWindows.*' \
        KOLVETX_RENAME_TAKES_NAME_FIRST=1
else
    (($? == 1)) && skipped=$((skipped + 1)) || failed=$((failed + 1))
fi

echo "wine drives: $passed passed, $failed failed, $skipped SKIPPED"
((failed == 0))
