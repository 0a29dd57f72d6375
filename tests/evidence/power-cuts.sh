#!/usr/bin/env bash
# Power cuts at every system call of a run: the Linux program patches a save
# given by its path (kolvetx SAVE) in a folder served by cutfs, our FUSE file
# system that holds file data until the file's fsync and names until the
# folder's, and forgets the rest on a cut. For each call NAME:K of a clean run
# the run is killed at that call's entry (strace's injection), the power cut,
# and each disk the cut may leave is checked, then a later run on it. The
# finished run is cut too, right after it ends (the point "end").
#
# Two models:
#   strict  the save's folder is the cutfs mount: every unflushed operation
#           may be lost on its own; the disks tried are all lost, all kept,
#           each prefix kept in order, each one alone kept, each one alone
#           lost, and each unflushed write torn (its length kept, zeros for
#           its bytes, as where data is not ordered before sizes)
#   ext4    the save's folder is on ext4 on a loop device whose image lives
#           on cutfs: what ext4 had not written and flushed to its disk is
#           lost (all of it, or none of what reached the disk), then e2fsck
#           -p and a mount replay the journal, as a boot does
#
# After the cut: the save the original or the patched bytes, whole; .bak
# absent, the older backup (--backup-first) or the original; the cut run
# ended 0 only if the save is patched and .bak the original. After the later
# run: exit 0, the save patched, .bak the original, nothing else beside them.
# Disks already seen are not tried again (their result is counted).
#
# Known faults of today's program are listed in power-cuts.known, each as
# the model, what the cut lost and what it left, the run's token written as
# kolvetx-* (a fault seen at several calls is one line; which calls those are
# moves with the run's other calls). Found again they are printed KNOWN and
# do not fail the script; in a whole run (no --shard, --every or --point) one
# no longer found fails it, so the list stays true.
#   power-cuts.sh [--models "strict ext4"] [--point NAME:K|end] [--every N]
#                 [--backup-first] [--shard K/N] [--list-known] [--keep]
#                 [--skip-flushes] [--verbose]
# --shard K/N takes the points that fall to copy K of N side by side (K from
# 0); --every N one point in N; --point replays one; --verbose prints what
# every disk held after the cut; --keep leaves each bad disk in $TMPDIR
# (kolvetx-power-cut-MODEL-POINT-DISK).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

models="strict ext4"
only=""
every=1
backup_first=0
shard=0 shards=1
keep=0
known_file=$EVIDENCE_DIR/power-cuts.known
skip_flushes=0
verbose=0
while (($#)); do
    case $1 in
        --models) models=$2; shift 2 ;;
        --point) only=$2; shift 2 ;;
        --every) every=$2; shift 2 ;;
        --backup-first) backup_first=1; shift ;;
        --shard) IFS=/ read -r shard shards <<<"$2"; shift 2 ;;
        --list-known) grep -v '^#' "$known_file" | sed '/^$/d'; exit 0 ;;
        --keep) keep=1; shift ;;
        --skip-flushes) skip_flushes=1; shift ;;
        --verbose) verbose=1; shift ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

if [[ $(id -u) -ne 0 ]]; then
    echo "power cuts: needs root (FUSE and loop mounts); SKIPPED"
    exit 0
fi
if [[ ! -c /dev/fuse ]]; then
    echo "power cuts: no /dev/fuse in this kernel or sandbox; SKIPPED"
    exit 0
fi

program=$(build_program) || exit 1
cutfs=${KOLVETX_CUTFS:-$(build_helper cutfs)} || exit 1
[[ -x $cutfs ]] || { echo "cutfs was not built: install libfuse3-dev (scripts/setup.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-power-cuts.XXXXXX")
daemons=() mounts=() loops=()
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null; done
    for i in "${loops[@]}"; do losetup -d "$i" 2>/dev/null; done
    for i in "${daemons[@]}"; do kill "$i" 2>/dev/null; done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

RUN_GUARD=30
# --skip-flushes: every fsync and fdatasync of the runs at fault made to do
# nothing and return 0, which these checks must find (they can fail).
no_flush=() no_flush_end=()
if ((skip_flushes)); then
    no_flush=(-e inject=fsync,fdatasync:retval=0)
    no_flush_end=(strace -f -qq -o /dev/null "${no_flush[@]}")
fi
head -c 4096 /dev/urandom >"$work/original"
patched_copy "$program" "$work/original" "$work/patched" || exit 1
head -c 1000 /dev/urandom >"$work/older"
sum_original=$(md5sum <"$work/original") sum_patched=$(md5sum <"$work/patched") sum_older=$(md5sum <"$work/older")

# The save's folder as every run starts from it.
mkdir -p "$work/initial"
cp "$work/original" "$work/initial/sav0100.bin"
((backup_first)) && cp "$work/older" "$work/initial/sav0100.bin.bak"

# cutfs_up BACKING MOUNT [ARGS...]: sets daemon once it serves MOUNT.
cutfs_up() {
    local backing=$1 mnt=$2 i
    shift 2
    rm -f "$work/ready"
    mkdir -p "$mnt"
    "$cutfs" "$backing" "$mnt" -f --ready "$work/ready" "$@" 2>>"$work/cutfs.log" &
    daemon=$!
    daemons+=("$daemon")
    for ((i = 0; i < 1000; i++)); do
        if [[ -e $work/ready ]] && mountpoint -q "$mnt"; then
            mounts+=("$mnt")
            return 0
        fi
        sleep 0.005
    done
    disk_note="cutfs did not mount $mnt within 5 s: $(tail -n1 "$work/cutfs.log" 2>/dev/null)"
    echo "$disk_note" >&2
    return 1
}

# cutfs_down MOUNT: unmounts and waits for the daemon.
cutfs_down() {
    umount "$1" 2>/dev/null || umount -l "$1"
    wait "$daemon" 2>/dev/null
    unset 'mounts[${#mounts[@]}-1]'
    unset 'daemons[${#daemons[@]}-1]'
}

# cut_power INTO: the cut, and what the disk may hold written below INTO.
cut_power() {
    local i
    kill -USR1 "$daemon"
    for ((i = 0; i < 2000; i++)); do
        [[ -e $1/done ]] && return
        sleep 0.005
    done
    echo "cutfs wrote nothing into $1 within 10 s" >&2
    return 1
}

# describe DIR: what each name holds (original, patched, older or bytes of
# its own), with its link count; the names in order.
describe() {
    local dir=$1 line name links sum what out=""
    [[ -n $(ls -A "$dir") ]] || { echo "(empty)"; return; }
    while read -r links name; do
        sum=$(md5sum <"$dir/$name")
        case $sum in
            "$sum_original") what=original ;;
            "$sum_patched") what=patched ;;
            "$sum_older") what=older ;;
            *)
                what="$(stat -c %s "$dir/$name") bytes"
                if [[ -s $dir/$name ]] && cmp -s -n "$(stat -c %s "$dir/$name")" "$dir/$name" /dev/zero; then
                    what+=" of zeros"
                else
                    what+=" ${sum:0:8}"
                fi
                ;;
        esac
        ((links == 1)) || what+=", $links links"
        out+="${out:+; }$name=$what"
    done < <(cd "$dir" && stat -c '%h %n' -- * .[!.]* 2>/dev/null | sort -k2)
    echo "$out"
}

# cut_problem DESCRIPTION STATUS: what is wrong with a disk after a cut of a
# run that ended STATUS.
cut_problem() {
    local d="; $1;" problem=""
    case $d in
        *"; sav0100.bin=original;"* | *"; sav0100.bin=original, "*) save=original ;;
        *"; sav0100.bin=patched;"* | *"; sav0100.bin=patched, "*) save=patched ;;
        *"; sav0100.bin="*) save=other ;;
        *) save=missing ;;
    esac
    case $d in
        *"; sav0100.bin.bak=original"[,\;]*) bak=original ;;
        *"; sav0100.bin.bak=older"[,\;]*) bak=older ;;
        *"; sav0100.bin.bak="*) bak=other ;;
        *) bak=absent ;;
    esac
    [[ $save == original || $save == patched ]] || problem="the save is $save"
    if [[ $bak == other || ($bak == absent && $backup_first == 1) || ($bak == older && $backup_first == 0) ]]; then
        problem+="${problem:+; }sav0100.bin.bak is neither the older one nor the original"
    fi
    if [[ $2 == 0 && ($save != patched || $bak != original) ]]; then
        problem+="${problem:+; }the run ended 0 but after the cut the save is $save and the backup $bak"
    fi
    echo "$problem"
}

# later_problem DIR: a plain run on the disk at DIR (the save's folder as
# mounted), then what is wrong.
later_problem() {
    local dir=$1 status after problem=""
    timeout -k 5 "$RUN_GUARD" env LANG=C LC_ALL=C KOLVETX_UI=terminal "$program" "$dir/sav0100.bin" \
        </dev/null >/dev/null 2>"$work/later.err"
    status=$?
    after=$(describe "$dir")
    ((status == 0)) || problem="the later run ended $status: $(head -c 240 "$work/later.err" | tr '\n' ' ')"
    if [[ $after != "sav0100.bin=patched; sav0100.bin.bak=original" ]]; then
        problem+="${problem:+; }after the later run: $after"
        ((status != 0)) || problem+=" (it said: $(tr '\n' ' ' <"$work/later.err"))"
    fi
    echo "$problem"
}

# The disks a cut leaves are judged once each, by what cutfs says they hold.
declare -A judged_cut=() judged_later=() judged_found=()

# The known faults: "MODEL | lost: ...| found: ...".
declare -A known=() known_seen=()
while IFS= read -r line; do
    [[ -z $line || $line == \#* ]] && continue
    known["$line"]=1
done <"$known_file"

# fault MODEL INTO LABEL FOUND: the fault as power-cuts.known writes it.
# With --backup-first the model is written MODEL+older-backup.
with_older=""
((backup_first)) && with_older=+older-backup
fault() {
    sed -E 's/kolvetx-[0-9a-f]+-[0-9a-f]+/kolvetx-*/g' <<<"$1$with_older | lost: $(lost "$2" "$3")| found: $4"
}

declare -A points_tried=() tried=() bad=() known_bad=() disks=() tried_point=() notes=()

# lost INTO LABEL: the unflushed operations LABEL did not keep.
lost() {
    local into=$1 label=$2 n k what
    n=$(wc -l <"$into/pending")
    while IFS=$'\t' read -r k _ what; do
        case $label in
            none) ;;
            all) continue ;;
            prefix-*) ((k > ${label#prefix-})) || continue ;;
            only-*) ((k != ${label#only-})) || continue ;;
            without-*) ((k == ${label#without-})) || continue ;;
            torn-*) ((k == ${label#torn-})) || continue; what+=" (its length kept, zeros for its bytes)" ;;
        esac
        printf '%s; ' "$what"
    done <"$into/pending"
    if ((n == 0)); then
        if [[ $model == ext4 ]]; then
            printf 'only what ext4 still held in memory; none of the disk'\''s writes; '
        else
            printf 'nothing: all was flushed; '
        fi
    fi
}

# judge MODEL POINT STATUS INTO: each disk below INTO, opened by open_disk.
judge() {
    local model=$1 point=$2 status=$3 into=$4 label signature problem found key
    while IFS=$'\t' read -r label signature; do
        tried[$model]=$((${tried[$model]:-0} + 1))
        if [[ -z ${judged_later[$signature]+set} ]]; then
            disks[$model]=$((${disks[$model]:-0} + 1))
            if open_disk "$into/$label"; then
                judged_found[$signature]=$(describe "$disk_dir")
                judged_later[$signature]=$(later_problem "$disk_dir")
                close_disk
            else
                judged_found[$signature]="(cannot be mounted)"
                judged_later[$signature]="the disk cannot be mounted after the cut: $disk_note"
            fi
        fi
        found=${judged_found[$signature]}
        ((!verbose)) || echo "DISK $model $point $label (exit $status): $found; lost: $(lost "$into" "$label")"
        problem=$(cut_problem "$found" "$status")
        [[ -z ${judged_later[$signature]} ]] || problem+="${problem:+; }${judged_later[$signature]}"
        # Not a loss (the later run clears it), but what a finished run leaves is worth a line.
        if [[ -z $problem && $status == 0 && $found != "sav0100.bin=patched; sav0100.bin.bak=original" ]]; then
            notes[$model]=$((${notes[$model]:-0} + 1))
            echo "NOTE $model $point $label: the run ended 0, and after the cut the folder holds: $found (lost: $(lost "$into" "$label"))"
        fi
        [[ -n $problem ]] || continue
        key=$(fault "$model" "$into" "$label" "$found")
        if [[ -n ${known[$key]+set} ]]; then
            known_seen[$key]=1
            known_bad[$model]=$((${known_bad[$model]:-0} + 1))
            echo "KNOWN $model $point $label (exit $status): $problem | lost: $(lost "$into" "$label")| found after the cut: $found"
        else
            bad[$model]=$((${bad[$model]:-0} + 1))
            echo "BAD $model $point $label (exit $status): $problem | lost: $(lost "$into" "$label")| found after the cut: $found"
            echo "    as power-cuts.known would list it: $key"
        fi
        if ((keep)); then cp -a "$into/$label" "${TMPDIR:-/tmp}/kolvetx-power-cut-$model-${point//:/-}-$label"; fi
    done <"$into/variants"
}

# --- the strict model: the save's folder is the cutfs mount.

strict_start() {
    save_dir=$work/mnt
    cutfs_up "$work/initial" "$save_dir" --variants strict --cut-into "$1"
}
strict_stop() { cutfs_down "$save_dir"; }
strict_open() {
    disk_dir=$work/later-mnt
    cutfs_up "$1" "$disk_dir"
}
strict_close() { cutfs_down "$disk_dir"; }

# --- the ext4 model: ext4 on a loop device over an image on cutfs.

# attach IMAGE: sets device; tried again when a shard beside took the same free device.
attach() {
    local i
    for ((i = 0; i < 5; i++)); do
        device=$(losetup --find --show "$1" 2>/dev/null) && { loops+=("$device"); return 0; }
        sleep 0.05
    done
    disk_note="losetup: cannot attach $1"
    return 1
}
detach() {
    losetup -d "$device"
    unset 'loops[${#loops[@]}-1]'
}

ext4_prepare() {
    mkdir -p "$work/ext4-initial" "$work/ext4-mnt"
    truncate -s 8M "$work/ext4-initial/disk.img"
    mkfs.ext4 -q -F "$work/ext4-initial/disk.img" || return 1
    mount -o loop "$work/ext4-initial/disk.img" "$work/ext4-mnt" || return 1
    mkdir "$work/ext4-mnt/sav"
    cp -a "$work/initial/." "$work/ext4-mnt/sav/"
    umount "$work/ext4-mnt"
}
ext4_start() {
    local out
    cutfs_up "$work/ext4-initial" "$work/image-mnt" --variants ends --cut-into "$1" || return 1
    if ! attach "$work/image-mnt/disk.img"; then
        cutfs_down "$work/image-mnt"
        return 1
    fi
    if ! out=$(mount -t ext4 "$device" "$work/ext4-mnt" 2>&1); then
        disk_note="mount: $out"
        detach
        cutfs_down "$work/image-mnt"
        return 1
    fi
    mounts+=("$work/ext4-mnt")
    save_dir=$work/ext4-mnt/sav
}
# After the cut: what ext4 writes as it unmounts never reaches the disk.
ext4_stop() {
    umount "$work/ext4-mnt"
    unset 'mounts[${#mounts[@]}-1]'
    detach
    cutfs_down "$work/image-mnt"
}
ext4_open() {
    local out fsck
    # As at boot: 1 is "errors corrected", 4 and up is a file system left broken.
    out=$(e2fsck -p "$1/disk.img" 2>&1)
    fsck=$?
    if ((fsck >= 4)); then
        disk_note="e2fsck -p ended $fsck: $(tail -n1 <<<"$out")"
        return 1
    fi
    mkdir -p "$work/later-mnt"
    attach "$1/disk.img" || return 1
    if ! out=$(mount -t ext4 "$device" "$work/later-mnt" 2>&1); then
        disk_note="mount: $out"
        detach
        return 1
    fi
    mounts+=("$work/later-mnt")
    disk_dir=$work/later-mnt/sav
}
ext4_close() {
    umount "$work/later-mnt"
    unset 'mounts[${#mounts[@]}-1]'
    detach
}

# try_point MODEL POINT: the run killed at POINT (NAME:K) or, for "end",
# finished; the cut; each disk judged.
try_point() {
    local model=$1 point=$2 into status name k
    into=$work/cut.$model
    rm -rf "$into"
    tried_point["$model $point"]=1
    points_tried[$model]=$((${points_tried[$model]:-0} + 1))
    if ! "${model}_start" "$into"; then
        echo "BAD $model $point: the model could not be set up: ${disk_note:-}"
        bad[$model]=$((${bad[$model]:-0} + 1))
        return
    fi
    if [[ $point == end ]]; then
        timeout -k 5 "$RUN_GUARD" env LANG=C LC_ALL=C KOLVETX_UI=terminal "${no_flush_end[@]}" \
            "$program" "$save_dir/sav0100.bin" </dev/null >/dev/null 2>&1
        status=$?
    else
        IFS=: read -r name k <<<"$point"
        # In a subshell of its own, so the shell's note of a killed run stays out of the report.
        (timeout -k 5 "$RUN_GUARD" env LANG=C LC_ALL=C KOLVETX_UI=terminal \
            strace -f -qq -o /dev/null -e trace="$name${no_flush[*]:+,fsync,fdatasync}" -e inject="$name:signal=KILL:when=$k" "${no_flush[@]}" \
            "$program" "$save_dir/sav0100.bin" </dev/null >/dev/null 2>&1
            exit $?) 2>/dev/null
        status=$?
    fi
    cut_power "$into"
    "${model}_stop"
    open_disk() { "${model}_open" "$@"; }
    close_disk() { "${model}_close"; }
    judge "$model" "$point" "$status" "$into"
    rm -rf "$into"
}

# The calls of a clean run in the order made, as NAME:K (the calls a
# process cannot be stopped at left out).
points_of() {
    local model=$1 trace=$work/trace
    "${model}_start" "$work/cut.clean" || return 1
    LANG=C LC_ALL=C KOLVETX_UI=terminal strace -f -qq -o "$trace" "$program" "$save_dir/sav0100.bin" \
        </dev/null >/dev/null 2>&1
    cut_power "$work/cut.clean"
    "${model}_stop"
    rm -rf "$work/cut.clean"
    sed -nE 's/^([0-9]+ +)?([a-z0-9_]+)\(.*/\2/p' "$trace" |
        grep -vxE 'execve|exit_group|exit|rt_sigreturn' | awk '{print $1 ":" ++n[$1]}'
}

status=0
for model in $models; do
    if [[ $model == ext4 ]] && ! ext4_prepare; then
        echo "power cuts, ext4: cannot make or mount an ext4 image here; SKIPPED"
        continue
    fi
    if [[ -n $only ]]; then
        points=$only
    else
        points=$(points_of "$model") || { echo "power cuts, $model: the clean run could not be traced"; status=1; continue; }
        points+=$'\nend'
    fi
    calls=$(grep -vcx end <<<"$points")
    # Shared out by the point's own name, not its place in the list: a clean
    # run here may make a few calls more than one beside (a lease tried
    # again), and every copy must still take each point the others leave.
    while IFS=: read -r name k; do
        index=$((${k:-0} + ${#name}))
        ((index % every == 0)) || continue
        ((index / every % shards == shard)) || continue
        try_point "$model" "$name${k:+:$k}"
    done <<<"$points"
    label="power cuts, $model model"
    ((backup_first)) && label+=", older backup present"
    ((shards > 1)) && label+=", shard $shard/$shards"
    if [[ -n $only ]]; then what_ran="the point $only replayed"; else what_ran="$calls calls in a clean run"; fi
    printf '%s: %s, %d points (each call and the end); disks tried %d (%d told apart), bad %d, known bad %d, notes %d\n' \
        "$label" "$what_ran" "${points_tried[$model]:-0}" "${tried[$model]:-0}" "${disks[$model]:-0}" "${bad[$model]:-0}" \
        "${known_bad[$model]:-0}" "${notes[$model]:-0}"
    ((${bad[$model]:-0} == 0)) || status=1
done

# A known fault of a model tried whole and not found: the list is out of date.
for key in "${!known[@]}"; do
    model_=${key%% *}
    if [[ -n ${known_seen[$key]+set} ]]; then
        continue
    elif [[ $model_ != *"$with_older" || ($model_ == *+older-backup && -z $with_older) ||
        " $models " != *" ${model_%+older-backup} "* ]]; then
        continue
    elif ((shards == 1 && every == 1)) && [[ -z $only ]]; then
        echo "MENDED $key: no longer found; take it out of $(basename "$known_file")"
        status=1
    else
        echo "known fault not met in this part of the set: $key"
    fi
done
exit $status
