#!/usr/bin/env bash
# Installs the Linux build into a throwaway prefix (one with a space in its
# name) and checks what a desktop needs to start it.
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kolvetx install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/kolvetx.desktop

fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x $prefix/bin/kolvetx ]] || fail "no bin/kolvetx"
[[ -f $prefix/share/icons/hicolor/scalable/apps/kolvetx.svg ]] || fail "no icon"
[[ -f $entry ]] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx 'Terminal=false' "$entry" || fail "Terminal is not false"
grep -qx "Exec=\"$prefix/bin/kolvetx\"" "$entry" || fail "Exec does not name the installed program: $(grep Exec= "$entry")"
grep -qx 'Icon=kolvetx' "$entry" || fail "Icon is not kolvetx"
"$prefix/bin/kolvetx" --version | grep -q '^kolvetx ' || fail "the installed program does not run"
echo "installed and valid: $entry"
