#!/usr/bin/env bash
# Installs the Debian packages the toolchain needs to build and test, and only
# those that are missing, so a second run costs nothing.
set -euo pipefail

packages=(clang lld llvm cmake ninja-build bison zlib1g-dev libgtest-dev libgmock-dev
          libbenchmark-dev qemu-user libc6-dev-armhf-cross libgcc-12-dev-armhf-cross
          libstdc++-12-dev-armhf-cross libc6-dev-arm64-cross
          libgcc-12-dev-arm64-cross libstdc++-12-dev-arm64-cross xxd libc6-dev libgcc-12-dev
          libstdc++-12-dev libc6-dev-i386 lib32gcc-12-dev lib32stdc++-12-dev
          gcc-multilib
          libc6-dev-ppc64el-cross libgcc-12-dev-ppc64el-cross libstdc++-12-dev-ppc64el-cross
          libc6-dev-ppc64-cross libgcc-12-dev-ppc64-cross libstdc++-12-dev-ppc64-cross
          libc6-dev-powerpc-cross libgcc-12-dev-powerpc-cross libstdc++-12-dev-powerpc-cross
          libc6-dev-mips-cross libgcc-12-dev-mips-cross libstdc++-12-dev-mips-cross
          libc6-dev-mipsel-cross libgcc-12-dev-mipsel-cross libstdc++-12-dev-mipsel-cross
          libc6-dev-mips64el-cross libgcc-12-dev-mips64el-cross libstdc++-12-dev-mips64el-cross
          libc6-dev-mipsn32el-cross
          libc6-dev-sparc64-cross libgcc-12-dev-sparc64-cross libstdc++-12-dev-sparc64-cross
          libc6-dev-s390x-cross libgcc-12-dev-s390x-cross libstdc++-12-dev-s390x-cross)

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
