# Shared by the evidence scripts: building what they run and making a Wine
# prefix whose registry names the game folder. Source it; do not run it.

EVIDENCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_ROOT=$(cd "$EVIDENCE_DIR/../.." && pwd)
# Our own build folder, so a build in the tree is never disturbed.
EVIDENCE_BUILD=${KOLVETX_EVIDENCE_BUILD:-/tmp/kolvetx-evidence}
EVIDENCE_JOBS=${KOLVETX_EVIDENCE_JOBS:-2}

# Builds the Linux program in our own folder (or takes KOLVETX_PROGRAM); prints its path.
build_program() {
    if [[ -n ${KOLVETX_PROGRAM:-} ]]; then
        echo "$KOLVETX_PROGRAM"
        return
    fi
    local dir=$EVIDENCE_BUILD/linux
    if [[ ! -f $dir/build.ninja ]]; then
        cmake --preset linux -S "$REPO_ROOT" -B "$dir" >/dev/null
    fi
    cmake --build "$dir" --target kolvetx -j "$EVIDENCE_JOBS" >/dev/null
    echo "$dir/kolvetx"
}

# Builds one of the small helper programs in this folder; prints its path.
# Extra arguments are passed to the compiler (libraries, include folders).
build_helper() {
    local name=$1
    shift
    local out=$EVIDENCE_BUILD/helpers/$name
    mkdir -p "$EVIDENCE_BUILD/helpers"
    if (($#)) || [[ ! -x $out || $EVIDENCE_DIR/$name.cpp -nt $out ]]; then
        c++ -std=c++20 -O2 -Wall -Wextra -o "$out" "$EVIDENCE_DIR/$name.cpp" "$@"
    fi
    echo "$out"
}

# Builds a helper program over the core library of the program's build.
build_core_helper() {
    local name=$1 program
    program=$(build_program)
    local dir
    dir=$(dirname "$program")
    [[ -f $dir/libkolvetx_core.a ]] || cmake --build "$dir" --target kolvetx_core -j "$EVIDENCE_JOBS" >/dev/null
    build_helper "$name" -I"$REPO_ROOT/common" -I"$REPO_ROOT/app" -I"$REPO_ROOT/platform/linux" \
        "$dir/libkolvetx_core.a"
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

# A table row of fixed-width columns.
table_row() { printf '%-34s %-8s %-8s %-7s %s\n' "$@"; }
