#!/usr/bin/env bash
# Installs the Debian packages that are missing: with --demo only what building the door
# needs (a C++ compiler and CMake), otherwise also what the tests need.
set -euo pipefail
demo_packages=(build-essential cmake)
test_packages=(pkg-config libgtest-dev libvterm-dev clang libclang-rt-dev socat man-db
               inetutils-telnet picocom ninja-build strace systemd tmux iproute2 ripgrep
               util-linux)
case "${1:-}" in
  --demo) packages=("${demo_packages[@]}") ;;
  "") packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: tools/deps.sh [--demo]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
