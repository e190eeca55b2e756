#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the lab need, when they are missing: the
# Linux tool chain (with pkg-config, which the check of the installed library uses), Expat and Nettle (the
# program checks descriptor files and hashes firmware files with them), the MinGW-w64 cross compilers (the -posix ones, which have std::thread) and Wine
# for the Windows builds, and the 32-bit Wine where the machine runs 32-bit programs.
# Further package names given as arguments are installed too (scripts/fuzz.sh adds clang's).
set -euo pipefail

packages=(build-essential cmake ninja-build pkgconf libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev nettle-dev
          iproute2 iputils-ping procps ethtool tshark aravis-tools-cli gir1.2-aravis-0.8 python3-gi
          g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 "$@")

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
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get "${lock[@]}" update -qq
  "${sudo_cmd[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# wine32 needs the i386 architecture of the archive and a kernel that runs 32-bit programs. We try
# once; when it cannot be had, the 32-bit Windows build is still built and checked, only not run, and
# a failed attempt leaves the machine as it was. VEXO_NO_WINE32=1 skips the attempt.
if [ "${VEXO_NO_WINE32:-0}" != 1 ] && ! installed wine32:i386 && [ ! -e /var/lib/vexolift-no-wine32 ]; then
  added_i386=no
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    added_i386=yes
  fi
  echo "installing: wine32:i386"
  if ! { "${sudo_cmd[@]}" apt-get "${lock[@]}" update -qq &&
          "${sudo_cmd[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends wine32:i386; }; then
    echo "wine32 cannot be installed or run here: the 32-bit Windows tests are skipped"
    if [ $added_i386 = yes ] && ! installed wine32:i386; then
      "${sudo_cmd[@]}" dpkg --remove-architecture i386 || true
    fi
    "${sudo_cmd[@]}" touch /var/lib/vexolift-no-wine32 || true
  fi
fi
exit 0
