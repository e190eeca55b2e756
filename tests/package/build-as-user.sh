#!/usr/bin/env bash
# Builds the example and a version report against an installed library as a user would, once with
# pkg-config and once with CMake's find_package, runs them, and checks that the loader takes the library
# from its folder by the run path alone and that every version agrees:
#   build-as-user.sh WORK SOURCE_DIR CMAKE C_COMPILER GENERATOR LIBRARY_DIR VERSION
# pkg-config and find_package search where the environment says (PKG_CONFIG_PATH, CMAKE_PREFIX_PATH), or
# their default paths. Prints what is wrong and exits 1, or exits 0.
set -uo pipefail
work=$1 source=$2 cmake=$3 cc=$4 generator=$5 libdir=$6 version=$7
unset LD_LIBRARY_PATH
failed=0
fail() { echo "$*"; failed=1; }

# The user's copies lie away from the sources, so only the installed header can be found.
user=$work/user
mkdir -p "$user"
cp "$source/examples/grab_frames.c" "$source/tests/package/report_version.c" "$user/"

# pkgconf ends its answers with a blank.
cflags=$(pkg-config --cflags VexowireWinsock | sed 's/ *$//') || fail "pkg-config does not know VexowireWinsock"
libs=$(pkg-config --libs VexowireWinsock | sed 's/ *$//')
[ "$libs" = "-L$libdir -Wl,-rpath,$libdir -lVexowireWinsock" ] || fail "pkg-config --libs gives \"$libs\""
[ "$(pkg-config --modversion VexowireWinsock)" = "$version" ] ||
  fail "pkg-config gives version $(pkg-config --modversion VexowireWinsock), the library is $version"
for program in grab_frames report_version; do
  # shellcheck disable=SC2086 # the flags are words
  "$cc" -std=c11 -o "$work/$program.pkgconfig" "$user/$program.c" $cflags $libs >"$work/cc.log" 2>&1 ||
    { fail "$program does not build with pkg-config's flags:"; cat "$work/cc.log"; }
done

# find_package; the build tree's own run path is switched off, so only the package's one can find the library.
cat >"$user/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.16)
project(user_of_vexowire LANGUAGES C)
set(CMAKE_SKIP_BUILD_RPATH ON)
find_package(VexowireWinsock 1 REQUIRED)
file(WRITE ${CMAKE_BINARY_DIR}/package-version "${VexowireWinsock_VERSION}")
foreach(program grab_frames report_version)
  add_executable(${program} ${program}.c)
  set_target_properties(${program} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
  target_link_libraries(${program} PRIVATE VexowireWinsock::VexowireWinsock)
endforeach()
PROJECT
{ "$cmake" -S "$user" -B "$work/user-build" -G "$generator" -DCMAKE_C_COMPILER="$cc" &&
    "$cmake" --build "$work/user-build"; } >"$work/user.log" 2>&1 ||
  { fail "the example does not build with find_package:"; cat "$work/user.log"; }
cmake_version=$(cat "$work/user-build/package-version" 2>/dev/null)
[ "$cmake_version" = "$version" ] || fail "the CMake package gives version \"$cmake_version\", the library is $version"
for program in grab_frames report_version; do
  cp "$work/user-build/$program" "$work/$program.cmake" 2>/dev/null
done

# The version as the header states it (text and combined number) and as the library reports it.
IFS=. read -r major minor patch build <<<"$version"
number=$(printf '%02x%02x%02x%02x' "$major" "$minor" "$patch" "$build")
for way in pkgconfig cmake; do
  [ -x "$work/report_version.$way" ] || continue
  report=$("$work/report_version.$way")
  [ "$report" = "$(printf 'header %s %s\nlibrary %s' "$version" "$number" "$version")" ] ||
    fail "built with $way, header and library report \"$report\", expected $version"
done

for binary in grab_frames.pkgconfig grab_frames.cmake; do
  [ -x "$work/$binary" ] || continue
  # The loader takes the installed library by its soname, through the run path alone.
  found=$(ldd "$work/$binary" | awk '$1 == "libVexowireWinsock.so.'"$major"'" { print $3 }')
  [ "$found" = "$libdir/libVexowireWinsock.so.$major" ] || fail "$binary finds the library at \"$found\""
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
exit $failed
