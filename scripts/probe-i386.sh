#!/usr/bin/env bash
# Says whether this kernel runs 32-bit x86 programs: assembles a static i386
# program that exits with 42 through the old system call gate and runs it.
# Prints "yes" or "no"; exits 0 either way, 2 when it could not even build it.
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/exit42.s" <<'ASM'
    .globl _start
_start:
    movl $1, %eax      # exit
    movl $42, %ebx
    int $0x80
ASM
if ! as --32 -o "$work/exit42.o" "$work/exit42.s" || ! ld -m elf_i386 -o "$work/exit42" "$work/exit42.o"; then
    echo "probe-i386: cannot assemble the i386 probe" >&2
    exit 2
fi
# A kernel without 32-bit support refuses the file (exec format error).
"$work/exit42" 2>/dev/null
if (($? == 42)); then echo yes; else echo no; fi
