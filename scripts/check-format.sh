#!/usr/bin/env bash
# Checks that every C++ source is as clang-format 14 writes it (.clang-format);
# names each file that is not. Another clang-format version formats some
# constructs differently, so the version is fixed.
#   scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

format=clang-format-14
fix=0
[[ ${1:-} == --fix ]] && fix=1

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ((fix)); then
    "$format" -i "${files[@]}"
    exit 0
fi
unformatted=()
for file in "${files[@]}"; do
    "$format" "$file" | cmp -s - "$file" || unformatted+=("$file")
done
if ((${#unformatted[@]})); then
    printf 'not formatted (scripts/check-format.sh --fix): %s\n' "${unformatted[@]}"
    exit 1
fi
echo "format: ${#files[@]} files as $format writes them"
