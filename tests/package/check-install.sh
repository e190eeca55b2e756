#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds the example against it as a user would, once with
# pkg-config and once with CMake's find_package, then runs both without LD_LIBRARY_PATH:
#   check-install.sh BUILD_DIR SOURCE_DIR CMAKE C_COMPILER GENERATOR VERSION
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cmake=$3
cc=$4
generator=$5
version=$6
work=$(mktemp -d /tmp/vexolift-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH

failed=0
fail() { echo "$*"; failed=1; }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
# The user's copy of the example lies away from the sources, so only the installed header can be found.
mkdir -p "$work/user"
cp "$source/examples/grab_frames.c" "$work/user/"

# pkg-config, from the file the install wrote with its own prefix.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# pkgconf ends its answers with a blank.
cflags=$(pkg-config --cflags VexowireWinsock | sed 's/ *$//') || fail "pkg-config does not know VexowireWinsock"
libs=$(pkg-config --libs VexowireWinsock | sed 's/ *$//')
[ "$cflags" = "-I$prefix/include" ] || fail "pkg-config --cflags gives \"$cflags\""
[ "$libs" = "-L$prefix/lib/vexolift -Wl,-rpath,$prefix/lib/vexolift -lVexowireWinsock" ] ||
  fail "pkg-config --libs gives \"$libs\""
[ "$(pkg-config --modversion VexowireWinsock)" = "$version" ] ||
  fail "pkg-config gives version $(pkg-config --modversion VexowireWinsock)"
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c11 -o "$work/grab_pkgconfig" "$work/user/grab_frames.c" $cflags $libs >"$work/cc.log" 2>&1 ||
  { fail "the example does not build with pkg-config's flags:"; cat "$work/cc.log"; }

# find_package; the build tree's own run path is switched off, so only the package's one can find the library.
cat >"$work/user/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.16)
project(user_of_vexowire LANGUAGES C)
set(CMAKE_SKIP_BUILD_RPATH ON)
find_package(VexowireWinsock 1 REQUIRED)
add_executable(grab_frames grab_frames.c)
set_target_properties(grab_frames PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_link_libraries(grab_frames PRIVATE VexowireWinsock::VexowireWinsock)
PROJECT
{ "$cmake" -S "$work/user" -B "$work/user-build" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$prefix" && "$cmake" --build "$work/user-build"; } >"$work/user.log" 2>&1 ||
  { fail "the example does not build with find_package:"; cat "$work/user.log"; }
cp "$work/user-build/grab_frames" "$work/grab_cmake" 2>/dev/null

for binary in grab_pkgconfig grab_cmake; do
  [ -x "$work/$binary" ] || continue
  # The loader takes the installed library, by the run path alone.
  found=$(ldd "$work/$binary" | awk '$1 == "libVexowireWinsock.so" { print $3 }')
  [ "$found" = "$prefix/lib/vexolift/libVexowireWinsock.so" ] || fail "$binary finds the library at \"$found\""
  # Without arguments it starts, says how it is used and exits 2.
  "$work/$binary" >"$work/out" 2>"$work/err"
  code=$?
  [ $code -eq 2 ] && grep -q '^usage: grab_frames CAMERA_IP' "$work/err" ||
    { fail "$binary without arguments exits $code:"; cat "$work/out" "$work/err"; }
  # Asked for a camera on a loopback where none answers, the library checks its version, opens the
  # control channel and the first request goes unanswered.
  "$source/tests/shared/in-private-network.sh" "$work/$binary" 127.0.0.1 127.0.0.1 1 "$work/last.pgm" >"$work/out" 2>"$work/err"
  code=$?
  if [ $code -ne 77 ]; then
    [ $code -eq 1 ] && grep -q '^the camera did not tell its image size' "$work/err" && [ ! -e "$work/last.pgm" ] ||
      { fail "$binary without a camera exits $code:"; cat "$work/out" "$work/err"; }
  fi
done

[ $failed -eq 0 ] && echo "passed: pkg-config and find_package against $prefix"
exit $failed
