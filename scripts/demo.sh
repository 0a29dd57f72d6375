#!/usr/bin/env bash
# Builds the Linux program and runs it on a throwaway demo: a temporary Wine
# prefix whose registry names the install folder, and a sample save of 4 KiB.
# Shows the patched bytes before and after.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target kolvetx -j "$(nproc)"

demo=$(mktemp -d /tmp/kolvetx-demo-XXXXXX)
trap 'rm -rf "$demo"' EXIT
prefix=$demo/prefix
game=$prefix/drive_c/Games/KOLVET
mkdir -p "$prefix/dosdevices" "$game/sav"
ln -s ../drive_c "$prefix/dosdevices/c:"

# The registry as Wine writes it; a 32-bit installer's keys live below Wow6432Node.
cat >"$prefix/system.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Wow6432Node\\Pelquin\\KOLVET] 1765584000
#time=1dc6b9a2f5c3e00
"FOLDER"="C:\\Games\\KOLVET"
REG

# A sample save: 4 KiB of counting bytes.
save=$game/sav/sav0100.bin
block=$(for ((i = 0; i < 256; i++)); do printf '\\x%02x' "$i"; done)
for ((i = 0; i < 16; i++)); do printf "$block"; done >"$save"

echo "Registry: HKEY_LOCAL_MACHINE\\Software\\Pelquin\\KOLVET  FOLDER = C:\\Games\\KOLVET"
echo "Save:     $save ($(stat -c %s "$save") bytes)"
echo
echo "Before, offsets 0x250-0x3ef:"
xxd -s 0x250 -l 0x1a0 "$save"
echo
status=0
WINEPREFIX=$prefix ./build/linux/kolvetx </dev/null || status=$?
echo "Exit status: $status"
echo
echo "After, offsets 0x250-0x3ef (0x260-0x3df now 0xff):"
xxd -s 0x250 -l 0x1a0 "$save"
echo
echo "Files in the save folder: $(ls "$game/sav" | tr '\n' ' ')(the .bak holds the original)"
exit "$status"
