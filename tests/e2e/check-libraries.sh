#!/usr/bin/env bash
# The Linux program is one file: besides the C and C++ runtime (and a
# sanitizer build's runtime) it loads no shared library, libyaml included.
#   check-libraries.sh PROGRAM
set -euo pipefail
libraries=$(ldd "$1")
others=$(grep -v -E 'linux-vdso|ld-linux|/lib(c|m|stdc\+\+|gcc_s|asan|ubsan|dl|pthread|rt)\.so' <<<"$libraries" || true)
if [[ -n $others ]]; then
    echo "$1 loads more than the system's runtime:" >&2
    echo "$others" >&2
    exit 1
fi
echo "$1 loads only the system's runtime:"
echo "$libraries"
