#!/usr/bin/env bash
# The order of the system calls of a real run, read with strace: the new file
# is created new (O_CREAT|O_EXCL), written whole and flushed through the
# descriptor that created it, before it trades names with the save in one
# step and the old file takes its pending name; the folder is flushed after
# that, and the old file, checked, becomes the backup; no file of the run's
# temporary names is opened by name after it was made.
#   syscall-order.sh [--size-mib M]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

size_mib=4
while (($#)); do
    case $1 in
        --size-mib) size_mib=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

program=$(build_program)
work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-syscalls.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game/sav"
make_prefix "$work/prefix" "$work/game"
sav=$work/game/sav
save=$sav/sav0100.bin
head -c $((size_mib << 20)) /dev/urandom >"$save"

WINEPREFIX=$work/prefix strace -f -qq -o "$work/trace" \
    -e trace=open,openat,creat,write,pwrite64,writev,pwritev,fsync,fdatasync,close,link,linkat,rename,renameat,renameat2 \
    "$program" </dev/null >/dev/null 2>"$work/err" || {
    echo "the traced run failed: $(cat "$work/err")"
    exit 1
}

# The program works inside the save's folder, held open: names appear alone,
# relative to that folder (openat, linkat, renameat), so they are matched as
# whole quoted names. An O_PATH open reads a name's details and cannot read
# or write the file, so it is no reopening.
awk -v save="\"${save##*/}\"" -v fresh="\"${save##*/}.kolvetx-new\"" -v pending="\"${save##*/}.bak.kolvetx-new\"" \
    -v backup="\"${save##*/}.bak\"" -v folder="\"$sav\"" '
function call(line) { sub(/^[0-9]+ +/, "", line); return substr(line, 1, index(line, "(") - 1) }
function first_arg(line) { sub(/^[0-9]+ +[a-z0-9_]+\(/, "", line); sub(/[,)].*/, "", line); return line }
function result(line) { return $NF }
{
    name = call($0)
    if (name ~ /^(open|openat|creat)$/) {
        if (index($0, fresh)) {
            if (!created && index($0, "O_CREAT") && index($0, "O_EXCL") && result($0) >= 0) {
                created = NR; fd = result($0); open_fd = 1
            } else if (!index($0, "O_PATH")) {
                reopened = reopened "\n    " $0
            }
        } else if (index($0, pending) && !index($0, "O_PATH")) {
            reopened = reopened "\n    " $0
        } else if (index($0, folder) && index($0, "O_DIRECTORY") && result($0) >= 0) {
            folder_fd[result($0)] = 1
        }
    } else if (open_fd && name ~ /^(write|pwrite64|writev|pwritev)$/ && first_arg($0) == fd) {
        last_write = NR; written += result($0)
    } else if (open_fd && name ~ /^(fsync|fdatasync)$/ && first_arg($0) == fd && result($0) == 0) {
        flushed = NR
    } else if (open_fd && name == "close" && first_arg($0) == fd) {
        closed = NR; open_fd = 0
    } else if (name ~ /^(fsync|fdatasync)$/ && (first_arg($0) in folder_fd) && result($0) == 0) {
        if (renamed_save && !folder_flushed) folder_flushed = NR
    } else if (name ~ /^rename/ && index($0, fresh) && index($0, save) && index($0, "RENAME_EXCHANGE") && result($0) == 0) {
        renamed_save = NR
    } else if (name ~ /^rename/ && index($0, fresh) && index($0, pending) && result($0) == 0) {
        kept_old = NR
    } else if (name ~ /^rename/ && index($0, pending) && index($0, backup) && result($0) == 0) {
        renamed_backup = NR
    }
    if (name == "close" && (first_arg($0) in folder_fd)) delete folder_fd[first_arg($0)]
}
END {
    printf "%-52s %s\n", "step (line of the trace)", "line"
    printf "%-52s %d\n", "new file created O_CREAT|O_EXCL", created
    printf "%-52s %d (%d bytes through that descriptor)\n", "last write of the new file", last_write, written
    printf "%-52s %d\n", "new file flushed (fsync)", flushed
    printf "%-52s %d\n", "new file closed", closed
    printf "%-52s %d\n", "new file and save trade names (RENAME_EXCHANGE)", renamed_save
    printf "%-52s %d\n", "old file kept under its pending name", kept_old
    printf "%-52s %d\n", "folder flushed after that", folder_flushed
    printf "%-52s %d\n", "old file, checked, renamed to .bak", renamed_backup
    bad = ""
    if (!created) bad = bad "\n  the new file was not created with O_CREAT|O_EXCL"
    if (!(created < last_write && last_write < flushed && flushed < closed)) bad = bad "\n  the new file was not written, then flushed, then closed"
    if (!(closed < renamed_save && renamed_save < kept_old && kept_old < renamed_backup)) bad = bad "\n  the replace and the backup do not follow the flushed new file in order"
    if (!(kept_old < folder_flushed)) bad = bad "\n  the folder was not flushed after the replace"
    if (reopened != "") bad = bad "\n  a temporary name was opened by name after it was made:" reopened
    if (bad != "") { print "FAIL:" bad; exit 1 }
    print "order: PASS"
}' "$work/trace"
