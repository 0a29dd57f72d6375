# Shared by the evidence scripts: building what they run and making a Wine
# prefix whose registry names the game folder. Source it; do not run it.

EVIDENCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_ROOT=$(cd "$EVIDENCE_DIR/../.." && pwd)
# Our own build folder inside this checkout, so a build in the tree is never
# disturbed and two clones never share one. Configured once per run of a
# script (the flag is passed on to the scripts it starts).
EVIDENCE_BUILD=${KOLVETX_EVIDENCE_BUILD:-$REPO_ROOT/build/evidence}
EVIDENCE_JOBS=${KOLVETX_EVIDENCE_JOBS:-2}

configure_evidence_build() {
    local dir=$EVIDENCE_BUILD/linux
    [[ ${KOLVETX_EVIDENCE_CONFIGURED:-} == "$dir" ]] && return
    cmake --preset linux -S "$REPO_ROOT" -B "$dir" >/dev/null || return 1
    export KOLVETX_EVIDENCE_CONFIGURED=$dir
}

# Builds the Linux program in our own folder (or takes KOLVETX_PROGRAM); prints its path.
build_program() {
    if [[ -n ${KOLVETX_PROGRAM:-} ]]; then
        echo "$KOLVETX_PROGRAM"
        return
    fi
    configure_evidence_build || return 1
    cmake --build "$EVIDENCE_BUILD/linux" --target kolvetx -j "$EVIDENCE_JOBS" >/dev/null || return 1
    echo "$EVIDENCE_BUILD/linux/kolvetx"
}

# Builds one of the small programs the evidence and the benchmark run (a
# CMake target of tests/evidence or bench); prints its path.
build_helper() {
    local name=$1 target=${2:-kolvetx_helper_$1}
    configure_evidence_build || return 1
    cmake --build "$EVIDENCE_BUILD/linux" --target "$target" -j "$EVIDENCE_JOBS" >/dev/null || return 1
    echo "$EVIDENCE_BUILD/linux/helpers/$name"
}

# Text as Wine writes it between quotes in a registry file.
wine_reg_escape() {
    local text=$1
    text=${text//\\/\\\\}
    text=${text//\"/\\\"}
    printf '%s' "$text"
}

# make_prefix PREFIX FOLDER: a 64-bit Wine prefix (drive C: and system.reg in
# Wine's own format) whose registry holds FOLDER for the game, where a 32-bit
# installer writes it on a 64-bit prefix.
make_prefix() {
    local prefix=$1 folder=$2
    mkdir -p "$prefix/drive_c" "$prefix/dosdevices"
    ln -sfn ../drive_c "$prefix/dosdevices/c:"
    {
        printf 'WINE REGISTRY Version 2\n'
        printf ';; All keys relative to \\\\Machine\n\n'
        printf '#arch=win64\n\n'
        printf '[Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET] 1765620000\n'
        printf '#time=1dc6c1f3a5b1e2c\n'
        printf '"FOLDER"="%s"\n\n' "$(wine_reg_escape "$folder")"
    } >"$prefix/system.reg"
}

# game_scratch NAME: a scratch folder removed at exit, holding a prefix whose
# game folder has sav/; sets work, sav and save (sav/sav0100.bin, not made).
game_scratch() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    sav=$work/game/sav
    save=$sav/sav0100.bin
    mkdir -p "$sav"
    make_prefix "$work/prefix" "$work/game"
}

# account NAME: a system account that cannot log in, made if missing.
account() {
    id -u "$1" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$1"
}

# player_scratch NAME PROGRAM: for a run of root on another account's save:
# the account kolvetx-player, a scratch folder removed at exit holding its
# prefix and game under home/ and an empty folder of root's, root-only/; sets
# player, work, sav and save, and writes a save's bytes to $work/original and
# what PROGRAM makes of them to $work/patched.
player_scratch() {
    player=kolvetx-player
    account "$player"
    work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    chmod 0755 "$work"
    sav=$work/home/game/sav
    save=$sav/sav0100.bin
    mkdir -p "$sav" "$work/root-only"
    make_prefix "$work/home/prefix" "$work/home/game"
    head -c 4096 /dev/urandom >"$work/original"
    patched_copy "$2" "$work/original" "$work/patched"
}

# A table row of fixed-width columns.
table_row() { printf '%-34s %-8s %-8s %-7s %s\n' "$@"; }

# patched_copy PROGRAM ORIGINAL OUT: what a lone run makes of ORIGINAL, in a
# scratch prefix of its own, so a race's outcome can be compared with it.
patched_copy() {
    local program=$1 original=$2 out=$3 scratch
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-reference.XXXXXX")
    mkdir -p "$scratch/game/sav"
    make_prefix "$scratch/prefix" "$scratch/game"
    cp "$original" "$scratch/game/sav/sav0100.bin"
    if ! WINEPREFIX=$scratch/prefix "$program" </dev/null >/dev/null 2>&1; then
        echo "a lone run on a copy of $original failed" >&2
        rm -rf "$scratch"
        return 1
    fi
    if cmp -s "$original" "$scratch/game/sav/sav0100.bin"; then
        echo "a lone run left $original unchanged, so a race could not be told from no run" >&2
        rm -rf "$scratch"
        return 1
    fi
    mv "$scratch/game/sav/sav0100.bin" "$out"
    rm -rf "$scratch"
}

# The nanosecond clock and a random whole number below $1 (two bash draws, so
# ranges past 32767 are covered).
now_ns() { date +%s%N; }
random_below() { echo $(((RANDOM << 15 | RANDOM) % $1)); }

# A size as 4K, 8M or 1G, in bytes.
bytes_of() {
    local n=${1%[KMG]}
    case $1 in
        *K) echo $((n << 10)) ;;
        *M) echo $((n << 20)) ;;
        *G) echo $((n << 30)) ;;
        *) echo "$n" ;;
    esac
}

# traced_calls PREFIX PROGRAM [ARGUMENT...]: the system calls a clean run makes, as lines
# of NAME COUNT (the calls a process cannot be stopped at left out).
traced_calls() {
    local prefix=$1 program=$2 trace
    shift 2
    trace=$(mktemp "${TMPDIR:-/tmp}/kolvetx-trace.XXXXXX")
    WINEPREFIX=$prefix LANG=C LC_ALL=C KOLVETX_UI=terminal \
        strace -f -qq -o "$trace" "$program" "$@" </dev/null >/dev/null 2>&1 || true
    sed -nE 's/^([0-9]+ +)?([a-z0-9_]+)\(.*/\2/p' "$trace" |
        grep -vxE 'execve|exit_group|exit|rt_sigreturn' | sort | uniq -c | awk '{print $2, $1}'
    rm -f "$trace"
}
