#!/usr/bin/env bash
# The order of the system calls of a real run, read with strace: the copy of
# the original and the new file are each created new (O_CREAT|O_EXCL), written
# whole and flushed through the descriptor that created it; the copy takes the
# backup's name and the folder is flushed before the save changes at all; then
# the new file trades names with the save in one step, the old file takes a
# name of the run's, the folder is flushed, and the old file goes, the folder
# flushed once more (or after a power cut the old file may come back under the
# run's name). No file the run made is opened by name after it was made.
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
game_scratch syscalls
head -c $((size_mib << 20)) /dev/urandom >"$save"

WINEPREFIX=$work/prefix strace -f -qq -o "$work/trace" \
    -e trace=open,openat,openat2,creat,write,pwrite64,writev,pwritev,fsync,fdatasync,close,link,linkat,rename,renameat,renameat2,unlink,unlinkat \
    "$program" </dev/null >/dev/null 2>"$work/err" || {
    echo "the traced run failed: $(cat "$work/err")"
    exit 1
}

# The program works inside the save's folder, held open: names appear alone,
# relative to that folder (openat, linkat, renameat), so they are matched as
# whole quoted names. An O_PATH open reads a name's details and cannot read
# or write the file, so it is no reopening. The folder is flushed through
# "." opened from the descriptor held (O_PATH), never reopened by its path.
awk -v save="\"${save##*/}\"" -v backup="\"${save##*/}.bak\"" -v folder="\"$sav\"" \
    -v run_name="\"${save##*/}[.]kolvetx-[0-9a-f]+-[0-9a-f]+[.]" '
function call(line) { sub(/^[0-9]+ +/, "", line); return substr(line, 1, index(line, "(") - 1) }
function first_arg(line) { sub(/^[0-9]+ +[a-z0-9_]+\(/, "", line); sub(/[,)].*/, "", line); return line }
function result(line) { return $NF }
function has(line, kind) { return line ~ (run_name kind "\"") }
{
    name = call($0)
    if (name ~ /^(open|openat|openat2|creat)$/) {
        kind = has($0, "bak") ? "copy" : has($0, "new") ? "new" : has($0, "old") ? "old" : ""
        if (kind != "") {
            if (!(kind in created) && index($0, "O_CREAT") && index($0, "O_EXCL") && result($0) >= 0) {
                created[kind] = NR; fd[result($0)] = kind
            } else if (!index($0, "O_PATH") && kind != "old") {
                reopened = reopened "\n    " $0
            }
        } else if (index($0, folder) && index($0, "O_DIRECTORY") && result($0) >= 0) {
            if (index($0, "O_PATH")) held[result($0)] = 1; else folder_fd[result($0)] = 1
        } else if ((first_arg($0) in held) && index($0, "\".\"") && index($0, "O_DIRECTORY") && result($0) >= 0) {
            folder_fd[result($0)] = 1
        }
    } else if ((first_arg($0) in fd) && name ~ /^(write|pwrite64|writev|pwritev)$/) {
        last_write[fd[first_arg($0)]] = NR; written[fd[first_arg($0)]] += result($0)
    } else if ((first_arg($0) in fd) && name ~ /^(fsync|fdatasync)$/ && result($0) == 0) {
        flushed[fd[first_arg($0)]] = NR
    } else if ((first_arg($0) in fd) && name == "close") {
        closed[fd[first_arg($0)]] = NR; delete fd[first_arg($0)]
    } else if (name ~ /^(fsync|fdatasync)$/ && (first_arg($0) in folder_fd) && result($0) == 0) {
        if (backup_named && !after_backup) after_backup = NR
        if (kept_old && !after_replace) after_replace = NR
        if (removed_old && !after_removal) after_removal = NR
    } else if (name ~ /^rename/ && has($0, "bak") && index($0, backup) && result($0) == 0) {
        backup_named = NR
    } else if (name ~ /^rename/ && has($0, "new") && index($0, save) && index($0, "RENAME_EXCHANGE") && result($0) == 0) {
        exchanged = NR
    } else if (name ~ /^rename/ && has($0, "new") && has($0, "old") && result($0) == 0) {
        kept_old = NR
    } else if (name ~ /^unlink/ && has($0, "old") && result($0) == 0) {
        removed_old = NR
    }
    if (name == "close" && (first_arg($0) in folder_fd)) delete folder_fd[first_arg($0)]
    if (name == "close" && (first_arg($0) in held)) delete held[first_arg($0)]
}
END {
    printf "%-56s %s\n", "step (line of the trace)", "line"
    for (k = 1; k <= 2; k++) {
        kind = k == 1 ? "copy" : "new"
        label = k == 1 ? "copy of the original" : "new file"
        printf "%-56s %d\n", label " created O_CREAT|O_EXCL", created[kind]
        printf "%-56s %d (%d bytes through that descriptor)\n", "  last write", last_write[kind], written[kind]
        printf "%-56s %d\n", "  flushed (fsync)", flushed[kind]
        printf "%-56s %d\n", "  closed", closed[kind]
        if (!created[kind]) bad = bad "\n  the " label " was not created with O_CREAT|O_EXCL"
        if (!(created[kind] < last_write[kind] && last_write[kind] < flushed[kind] && flushed[kind] < closed[kind]))
            bad = bad "\n  the " label " was not written, then flushed, then closed"
    }
    printf "%-56s %d\n", "copy takes the backup name", backup_named
    printf "%-56s %d\n", "folder flushed after that", after_backup
    printf "%-56s %d\n", "new file and save trade names (RENAME_EXCHANGE)", exchanged
    printf "%-56s %d\n", "old file takes a name of the run", kept_old
    printf "%-56s %d\n", "folder flushed after that", after_replace
    printf "%-56s %d\n", "old file removed", removed_old
    printf "%-56s %d\n", "folder flushed after that", after_removal
    if (!(closed["copy"] < backup_named && closed["new"] < backup_named)) bad = bad "\n  the backup was named before both files were flushed"
    if (!(backup_named < after_backup && after_backup < exchanged)) bad = bad "\n  the backup was not flushed in place before the save changed"
    if (!(exchanged < kept_old && kept_old < after_replace && after_replace < removed_old)) bad = bad "\n  the replace, its flush and the old file'"'"'s removal are out of order"
    if (!(removed_old < after_removal)) bad = bad "\n  the folder was not flushed after the old file'"'"'s removal"
    if (reopened != "") bad = bad "\n  a name of the run was opened by name after it was made:" reopened
    if (bad != "") { print "FAIL:" bad; exit 1 }
    print "order: PASS"
}' "$work/trace"
