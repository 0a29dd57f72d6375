#!/usr/bin/env bash
# Builds what players get on Linux (the linux-release preset: the Debian
# package and the portable archive), checks both, runs lintian on the
# package, installs it with dpkg, runs the installed program on a demo
# prefix and removes the package again, so the machine is as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
# make_prefix: a Wine prefix whose registry names the game's folder.
source tests/evidence/lib.sh

build=build/linux-release
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target package -j "$(nproc)"

version=$(sed -nE 's/^project\(KolvetX VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
deb=$build/kolvetx_${version}_$(dpkg --print-architecture).deb
portable=KolvetX-$version-linux-$(uname -m)
archive=$build/$portable.tar.gz

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx-packages.XXXXXX")
installed_here=false
cleanup() {
    if $installed_here; then dpkg -r kolvetx >/dev/null || echo "could not remove the kolvetx package" >&2; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A demo prefix as scripts/demo.sh makes it: the game in C:\Games\KOLVET and a
# 4 KiB save; what a run must leave is written beside it.
demo_prefix() {
    local dir=$1 block
    make_prefix "$dir/prefix" 'C:\Games\KOLVET'
    mkdir -p "$dir/prefix/drive_c/Games/KOLVET/sav"
    block=$(for ((i = 0; i < 256; i++)); do printf '\\x%02x' "$i"; done)
    for ((i = 0; i < 16; i++)); do printf '%b' "$block"; done >"$dir/original"
    cp "$dir/original" "$dir/prefix/drive_c/Games/KOLVET/sav/sav0100.bin"
    { head -c 608 "$dir/original"; head -c 384 /dev/zero | tr '\0' '\377'; tail -c +993 "$dir/original"; } \
        >"$dir/patched"
}

# run_on_demo PROGRAM NAME: PROGRAM patches a fresh demo save: exit 0, the
# save patched, the original in .bak.
run_on_demo() {
    local program=$1 dir=$work/$2 status=0
    mkdir -p "$dir"
    demo_prefix "$dir"
    local sav=$dir/prefix/drive_c/Games/KOLVET/sav
    WINEPREFIX=$dir/prefix KOLVETX_UI=terminal "$program" </dev/null >"$dir/output" 2>&1 || status=$?
    ((status == 0)) || fail "$program ended $status: $(cat "$dir/output")"
    cmp -s "$sav/sav0100.bin" "$dir/patched" || fail "$program did not patch the demo save"
    cmp -s "$sav/sav0100.bin.bak" "$dir/original" || fail "$program left no backup of the original"
    echo "$program patched the demo save ($(tr '\n' ' ' <"$dir/output"))"
}

stripped() { ! readelf -S "$1" | grep -q '\.symtab'; }

echo "== the portable archive: $archive"
tar -xzf "$archive" -C "$work"
contents=$(cd "$work/$portable" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ $contents == "./README.txt ./kolvetx ./kolvetx.desktop ./kolvetx.svg " ]] || fail "the archive holds: $contents"
program=$work/$portable/kolvetx
stripped "$program" || fail "the portable program is not stripped"
needed=$(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')
[[ $needed != *libstdc++* && $needed != *libgcc_s* ]] || fail "the portable program needs $needed"
echo "the portable program needs only: $needed"
validation=$(desktop-file-validate "$work/$portable/kolvetx.desktop" 2>&1) || fail "$validation"
[[ -z $validation ]] || fail "desktop-file-validate says: $validation"
run_on_demo "$program" portable

# The manual page is written by hand: each option --help lists must be in it.
manual=$build/package/kolvetx.1
while read -r option; do
    grep -qwF -- "${option//-/\\-}" "$manual" || fail "kolvetx --help lists $option, the manual page does not"
done < <("$program" --help | grep -E '^  -' | grep -oE -- '-{1,2}[a-z][a-z-]*')
echo "the manual page names every option of --help"

echo "== the Debian package: $deb"
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Architecture|Depends):'
# Computed by dpkg-shlibdeps from the program: the C library, the C++
# runtime and Debian's libyaml, nothing else (and never nothing: that would
# be no computation).
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}' | sort | tr '\n' ' ')
{ [[ $names == libc6\ * && " $names" == *" libyaml-0-2 "* ]] &&
    ! tr ' ' '\n' <<<"$names" | grep -qvxE 'libc6|libgcc-s1|libstdc\+\+6|libyaml-0-2|'; } ||
    fail "the package depends on: $depends"
files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sort | tr '\n' ' ')
expected="./usr/bin/kolvetx ./usr/share/applications/kolvetx.desktop ./usr/share/doc/kolvetx/changelog.gz "
expected+="./usr/share/doc/kolvetx/copyright ./usr/share/icons/hicolor/scalable/apps/kolvetx.svg "
expected+="./usr/share/man/man1/kolvetx.1.gz "
[[ $files == "$expected" ]] || fail "the package holds: $files"
# Errors fail the step; warnings and notes are shown.
status=0
report=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$report" || true
((status == 0)) || fail "lintian reports errors (exit $status)"
echo "lintian: no errors"

if (($(id -u) != 0)); then
    echo "SKIPPED: installing the package (dpkg -i needs root; CI runs as root)"
    exit 0
fi
if dpkg-query -W -f='${Status}' kolvetx 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIPPED: installing the package (a kolvetx package is installed on this machine; it is left alone)"
    exit 0
fi
dpkg -i "$deb"
installed_here=true
[[ $(command -v kolvetx) == /usr/bin/kolvetx ]] || fail "the installed program is not /usr/bin/kolvetx"
stripped /usr/bin/kolvetx || fail "the installed program is not stripped"
validation=$(desktop-file-validate /usr/share/applications/kolvetx.desktop 2>&1) || fail "$validation"
[[ -z $validation ]] || fail "desktop-file-validate says: $validation"
grep -qx 'Exec="/usr/bin/kolvetx"' /usr/share/applications/kolvetx.desktop || fail "the entry does not start /usr/bin/kolvetx"
man -w kolvetx >/dev/null || fail "man does not find kolvetx(1)"
run_on_demo /usr/bin/kolvetx installed
dpkg -r kolvetx
installed_here=false
! dpkg-query -W -f='${Status}' kolvetx 2>/dev/null | grep -q 'ok installed' || fail "kolvetx is still installed"
[[ ! -e /usr/bin/kolvetx && ! -e /usr/share/applications/kolvetx.desktop ]] || fail "dpkg -r left files"
echo "installed, ran and removed: $deb"
