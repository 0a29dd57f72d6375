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

# The Windows tests run under a Japanese locale (code page 932 in Wine).
if ! grep -qi '^ja_JP\.utf8$' <<<"$(locale -a 2>/dev/null)"; then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    "${sudo_cmd[@]}" locale-gen >/dev/null
fi
