#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the lab need, when they are missing: the
# Linux tool chain (with pkg-config, which the check of the installed library uses), Expat and Nettle (the
# program checks descriptor files and hashes firmware files with them), the MinGW-w64 cross compilers (the -posix ones, which have std::thread) and Wine
# for the Windows builds, and the 32-bit Wine where the machine runs 32-bit programs.
#
#   scripts/install-deps.sh [--build] [PACKAGE...]
#
# --build installs only what the Linux builds need (the tool chain and the test libraries), so that the test
# command can start building while the rest comes in. Further package names given as arguments are installed
# too (scripts/fuzz.sh adds clang's).
set -euo pipefail

build_only=no
if [ "${1:-}" = --build ]; then build_only=yes; shift; fi

build_packages=(build-essential cmake ninja-build pkgconf libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev nettle-dev)
packages=("${build_packages[@]}"
          iproute2 iputils-ping procps ethtool tshark aravis-tools-cli gir1.2-aravis-0.8 python3-gi
          g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 lintian)
[ $build_only = yes ] && packages=("${build_packages[@]}")
packages+=("$@")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock (a second build of this project on the same machine): wait for it.
lock=(-o DPkg::Lock::Timeout=900)

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

# wine32 needs the i386 architecture of the archive and a kernel that runs 32-bit programs. We try
# once; when it cannot be had, the 32-bit Windows build is still built and checked, only not run, and
# a failed attempt leaves the machine as it was. VEXO_NO_WINE32=1 skips the attempt.
want_wine32=no
if [ $build_only = no ] && [ "${VEXO_NO_WINE32:-0}" != 1 ] && ! installed wine32:i386 &&
   [ ! -e /var/lib/vexolift-no-wine32 ]; then
  want_wine32=yes
fi
added_i386=no
give_up_wine32() {
  echo "wine32 cannot be installed or run here: the 32-bit Windows tests are skipped"
  if [ $added_i386 = yes ] && ! installed wine32:i386; then
    "${sudo_cmd[@]}" dpkg --remove-architecture i386 || true
  fi
  "${sudo_cmd[@]}" touch /var/lib/vexolift-no-wine32 || true
}
# The architecture is added before the one index update, which then fetches its lists too.
if [ $want_wine32 = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  added_i386=yes
fi

if [ ${#missing[@]} -gt 0 ] || [ $want_wine32 = yes ]; then
  if ! "${sudo_cmd[@]}" apt-get "${lock[@]}" update -qq; then
    # An archive without i386 lists must not stop the rest.
    [ $added_i386 = yes ] || exit 1
    give_up_wine32
    want_wine32=no
    "${sudo_cmd[@]}" apt-get "${lock[@]}" update -qq
  fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ $want_wine32 = yes ]; then
  echo "installing: wine32:i386"
  "${sudo_cmd[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends wine32:i386 || give_up_wine32
fi
exit 0
