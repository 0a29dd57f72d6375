#!/usr/bin/env bash
# Whose the save is after a run, case by case, with real accounts: root on a
# player's save (owner, group, mode, ACL and user.DOSATTRIB kept, the player
# can still write it), another account's group-writable save run by a member
# of the group (refused, nothing written), a run under umask 077 (mode kept),
# a save reached through a symbolic link (the link stays, the real file is
# patched, the backup is a real file beside it), a sticky folder holding a
# temporary name another account left (kept, named), or another account's
# copy of the original as the backup (refused, nothing changed).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if [[ $(id -u) -ne 0 ]]; then
    echo "ownership: needs root (accounts, chown); SKIPPED"
    exit 0
fi
program=$(build_program)
player=kolvetx-player member=kolvetx-member group=kolvetx-group
getent group "$group" >/dev/null || groupadd --system "$group"
for name in "$player" "$member"; do
    account "$name"
done
usermod -a -G "$group" "$member"
as() {
    local account=$1
    shift
    setpriv --reuid="$account" --regid="$account" --init-groups "$@"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-ownership.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
head -c 4096 /dev/urandom >"$work/original"
patched_copy "$program" "$work/original" "$work/patched"

failures=0
printf '%-38s %-5s %-9s %-24s %s\n' case exit save "owner group mode" "checks"
# new_case NAME: a prefix and a game folder of its own; $sav, $save.
new_case() {
    case_dir=$work/$1
    sav=$case_dir/game/sav
    save=$sav/sav0100.bin
    mkdir -p "$sav"
    make_prefix "$case_dir/prefix" "$case_dir/game"
    chmod -R a+rX "$case_dir"
    cp "$work/original" "$save"
}
# run_as ACCOUNT [umask]: runs the program; sets $status and $message.
run_as() {
    local account=$1 mask=${2:-022}
    set +e
    if [[ $account == root ]]; then
        (umask "$mask" && WINEPREFIX=$case_dir/prefix exec "$program") </dev/null >/dev/null 2>"$case_dir/err"
    else
        (umask "$mask" && WINEPREFIX=$case_dir/prefix exec setpriv --reuid="$account" --regid="$account" \
            --init-groups "$program") </dev/null >/dev/null 2>"$case_dir/err"
    fi
    status=$?
    set -e
    message=$(grep -m1 '^KolvetX: ' "$case_dir/err" | cut -c10- || true)
}
state() {
    if cmp -s "$work/patched" "$1"; then echo patched; elif cmp -s "$work/original" "$1"; then echo original; else echo OTHER; fi
}
acl_of() { getfacl --absolute-names --omit-header "$1" 2>/dev/null | sed "s|$1||"; }
attr_of() { getfattr --absolute-names -d -m - "$1" 2>/dev/null | grep -v '^#' | sort; }
report() {
    local name=$1 problems=$2 file=${3:-$save}
    printf '%-38s %-5s %-9s %-24s %s\n' "$name" "$status" "$(state "$file")" "$(stat -c '%U %G %a' "$file")" \
        "${problems:-all kept}"
    if [[ -n $problems ]]; then
        failures=$((failures + 1))
        echo "    message: $message"
        sed 's/^/    stderr: /' "$case_dir/err" | head -5
    fi
}

# 1. root patches a player's save that carries an ACL and Wine's DOS attributes.
new_case root-on-player
chown -R "$player:$player" "$case_dir/game"
chmod 0640 "$save"
setfacl -m "u:$member:rw" "$save"
setfattr -n user.DOSATTRIB -v 0x20 "$save"
before_acl=$(acl_of "$save") before_attr=$(attr_of "$save") before_mode=$(stat -c %a "$save")
run_as root
p=""
[[ $status -eq 0 ]] || p+="exit $status; "
[[ $(state "$save") == patched ]] || p+="not patched; "
[[ $(stat -c '%U %G %a' "$save") == "$player $player $before_mode" ]] || p+="owner, group or mode changed; "
[[ $(acl_of "$save") == "$before_acl" ]] || p+="ACL changed: $(acl_of "$save" | tr '\n' ' '); "
[[ $(attr_of "$save") == "$before_attr" && $before_attr == *DOSATTRIB* ]] || p+="attributes changed: $(attr_of "$save" | tr '\n' ' '); "
as "$player" sh -c ': >>"$1"' sh "$save" 2>/dev/null || p+="the player can no longer write the save; "
[[ -f $save.bak && ! -L $save.bak ]] && cmp -s "$work/original" "$save.bak" || p+="no backup of the original bytes; "
report "root on a player's save (ACL, xattr)" "$p"

# 2. A member of the group runs, from a prefix of its own, on another
# account's group-writable save.
new_case group-writable
chown -R "$member:$member" "$case_dir/prefix"
chown -R "$player:$group" "$case_dir/game"
chmod 0775 "$sav"
chmod 0664 "$save"
listing=$(ls -A "$sav")
run_as "$member"
p=""
[[ $status -eq 1 ]] || p+="exit $status, not 1; "
[[ $message == *"without taking it from its owner"* ]] || p+="no message naming the owner; "
[[ $(state "$save") == original ]] || p+="the save changed; "
[[ $(stat -c '%U %G %a' "$save") == "$player $group 664" ]] || p+="owner, group or mode changed; "
[[ $(ls -A "$sav") == "$listing" ]] || p+="left in the folder: $(ls -A "$sav" | tr '\n' ' '); "
report "group member on another's save" "$p"
echo "    message: $message"

# 3. umask 077 leaves the save's mode alone.
new_case umask-077
chmod 0644 "$save"
run_as root 077
p=""
[[ $status -eq 0 && $(state "$save") == patched ]] || p+="exit $status, $(state "$save"); "
[[ $(stat -c %a "$save") == 644 ]] || p+="mode $(stat -c %a "$save"), not 644; "
[[ $(stat -c %a "$save.bak" 2>/dev/null) == 644 ]] || p+="backup mode $(stat -c %a "$save.bak" 2>/dev/null); "
report "umask 077" "$p"

# 4. The save is a symbolic link to a file in another folder.
new_case symlinked
mkdir -p "$case_dir/real"
mv "$save" "$case_dir/real/sav0100.bin"
ln -s ../../real/sav0100.bin "$save"
run_as root
p=""
[[ $status -eq 0 ]] || p+="exit $status; "
[[ -L $save && $(readlink "$save") == ../../real/sav0100.bin ]] || p+="the link is gone; "
[[ $(state "$case_dir/real/sav0100.bin") == patched ]] || p+="the real file is not patched; "
[[ -f $case_dir/real/sav0100.bin.bak && ! -L $case_dir/real/sav0100.bin.bak ]] &&
    cmp -s "$work/original" "$case_dir/real/sav0100.bin.bak" || p+="no real backup beside the real file; "
[[ ! -e $save.bak && ! -L $save.bak ]] || p+="a backup beside the link; "
report "symlinked save" "$p" "$case_dir/real/sav0100.bin"

# 5. A sticky folder where another account left a file by a name like the
# run's own: it cannot be removed, so it stays, named, and the run goes on.
new_case sticky
chown -R "$member:$member" "$case_dir/prefix"
chmod 1777 "$sav"
chown "$member:$member" "$save"
: >"$save.kolvetx-new"
chown "$player:$player" "$save.kolvetx-new"
run_as "$member"
p=""
[[ $status -eq 0 ]] || p+="exit $status, not 0; "
grep -q 'sav0100.bin.kolvetx-new' "$case_dir/err" || p+="nothing names the file left there; "
[[ $(state "$save") == patched ]] || p+="the save is not patched; "
[[ $(stat -c '%U' "$save.kolvetx-new") == "$player" ]] || p+="the other account's file changed hands; "
report "sticky folder, another's leftover" "$p"

# 5b. The same folder where another account put its own copy of the
# original, writable by anyone, as the backup: it is no backup of the
# player's, and it cannot be replaced there, so nothing changes.
new_case sticky-backup
chown -R "$member:$member" "$case_dir/prefix"
chmod 1777 "$sav"
chown "$member:$member" "$save"
cp "$work/original" "$save.bak"
chown "$player:$player" "$save.bak"
chmod 0666 "$save.bak"
run_as "$member"
p=""
[[ $status -eq 1 ]] || p+="exit $status, not 1; "
[[ $(state "$save") == original ]] || p+="the save is not the original; "
[[ $(stat -c '%U' "$save.bak") == "$player" ]] || p+="the other account's backup changed hands; "
cmp -s "$work/original" "$save.bak" || p+="the other account's backup changed; "
[[ $(ls -A "$sav" | tr '\n' ' ') == "sav0100.bin sav0100.bin.bak " ]] || p+="the folder holds: $(ls -A "$sav" | tr '\n' ' '); "
report "sticky folder, another's backup" "$p"

# 6. The player's own save whose group the player is not in (what a root
# cp -a leaves): refused before anything is written, naming the group.
new_case foreign-group
chown -R "$player:$player" "$case_dir/prefix" "$sav"
chown "$player:$group" "$save"
run_as "$player"
p=""
[[ $status -eq 1 ]] || p+="exit $status, not 1; "
[[ $message == *"$group"* ]] || p+="the message does not name the group; "
[[ $message == *chgrp* ]] || p+="the message does not say what to do; "
[[ $(state "$save") == original ]] || p+="the save changed; "
[[ $(ls -A "$sav") == sav0100.bin ]] || p+="left beside the save: $(ls -A "$sav" | tr '\n' ' '); "
report "own save, another group" "$p"
echo "    message: $message"

# 7. A folder the player may write to but not list, three runs in a row:
# each message true, the original never lost.
new_case unlistable
chown -R "$player:$player" "$case_dir/prefix" "$sav"
chmod 0300 "$sav"
p=""
for run in 1 2 3; do
    run_as "$player"
    [[ $status -eq 0 ]] || p+="run $run: exit $status ($message); "
    [[ $(state "$save") == patched ]] || p+="run $run: the save is $(state "$save"); "
    cmp -s "$work/original" "$save.bak" || p+="run $run: the backup is not the original; "
done
chmod 0700 "$sav"
[[ $(ls -A "$sav" | tr '\n' ' ') == "sav0100.bin sav0100.bin.bak " ]] || p+="left beside the save: $(ls -A "$sav" | tr '\n' ' '); "
report "folder without the right to list, 3 runs" "$p"

if ((failures)); then
    echo "ownership: FAIL ($failures cases)"
    exit 1
fi
echo "ownership: PASS"
