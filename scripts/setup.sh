#!/usr/bin/env bash
# Installs the Debian packages the toolchain needs to build and test, and only
# those that are missing, so a second run costs nothing.
set -euo pipefail

packages=(clang lld llvm cmake ninja-build bison zlib1g-dev libgtest-dev libgmock-dev
          libbenchmark-dev qemu-user libc6-dev-armhf-cross libgcc-12-dev-armhf-cross
          libstdc++-12-dev-armhf-cross libc6-dev-arm64-cross
          libgcc-12-dev-arm64-cross libstdc++-12-dev-arm64-cross xxd libc6-dev libgcc-12-dev libstdc++-12-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
