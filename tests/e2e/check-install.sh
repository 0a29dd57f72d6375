#!/usr/bin/env bash
# Installs the Linux build into a throwaway prefix (one with a space in its
# name), stripped as a player's install is, and checks what a desktop needs
# to start it and that the install manifest names every installed file.
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --strip --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/kolvetx.desktop

fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x $prefix/bin/kolvetx ]] || fail "no bin/kolvetx"
[[ -f $prefix/share/icons/hicolor/scalable/apps/kolvetx.svg ]] || fail "no icon"
[[ -f $entry ]] || fail "no desktop entry"
# Hints too (two main categories make a menu show the entry twice).
validation=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects $entry: $validation"
[[ -z $validation ]] || fail "desktop-file-validate says: $validation"
main='^(AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility)$'
categories=$(sed -n 's/^Categories=//p' "$entry" | tr ';' '\n' | grep -cE "$main" || true)
((categories == 1)) || fail "$categories main categories: $(grep Categories= "$entry")"
grep -q '^Name\[ja\]=.' "$entry" || fail "no Name[ja]"
[[ -f $prefix/share/man/man1/kolvetx.1.gz ]] || fail "no manual page"
grep -qx 'Terminal=false' "$entry" || fail "Terminal is not false"
grep -qx "Exec=\"$prefix/bin/kolvetx\"" "$entry" || fail "Exec does not name the installed program: $(grep Exec= "$entry")"
grep -qx 'Icon=kolvetx' "$entry" || fail "Icon is not kolvetx"
! readelf -S "$prefix/bin/kolvetx" | grep -q '\.symtab' || fail "bin/kolvetx is not stripped"
installed=$(cd / && find "$prefix" ! -type d | sort)
listed=$(sort "$build/install_manifest.txt")
[[ $installed == "$listed" ]] || fail "the install manifest differs from what is installed: $(diff <(echo "$listed") <(echo "$installed"))"
"$prefix/bin/kolvetx" --version | grep -q '^kolvetx ' || fail "the installed program does not run"
echo "installed and valid: $entry"
