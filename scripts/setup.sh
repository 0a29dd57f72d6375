#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests use.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    wine64 xvfb x11-apps imagemagick fonts-noto-cjk locales
    xxd zip unzip time util-linux acl attr strace passwd git clang-format-14
    nlohmann-json3-dev libyaml-dev
    zenity xdotool xclip desktop-file-utils x11-utils lintian dpkg-dev file
    ntfs-3g exfat-fuse exfatprogs bindfs fusefat xfsprogs btrfs-progs dosfstools
    fuse3 libfuse3-dev pkg-config e2fsprogs
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == *"install ok installed"* ]] || missing+=("$package")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
        "${missing[@]}" </dev/null
fi

# Where the kernel runs i386 programs, 32-bit Wine runs the players' 32-bit
# program and its test suite; wine64 hands a 32-bit program over to it.
if [[ $("$(dirname "$0")/probe-i386.sh") == yes ]]; then
    status=$(dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null || true)
    if [[ $status != *"install ok installed"* ]]; then
        echo "Installing: wine32:i386"
        sudo_cmd=()
        [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
        dpkg --print-foreign-architectures | grep -qx i386 || "${sudo_cmd[@]}" dpkg --add-architecture i386
        "${sudo_cmd[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq wine32:i386 </dev/null
    fi
fi

# The Windows tests run under a Japanese locale (code page 932 in Wine).
if ! grep -qi '^ja_JP\.utf8$' <<<"$(locale -a 2>/dev/null)"; then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    "${sudo_cmd[@]}" locale-gen >/dev/null
fi
