#!/usr/bin/env bash
# Builds the Windows release of both widths and puts each into dist/ as it ships: the program, its three
# other names and both DLL names side by side, with the README; and a zip of each folder.
#
#   scripts/package-windows.sh            dist/vexolift-VERSION-windows-x86_64/ and -i686/, and their zips
#
# Uses the build folders of the test command (build-win64, build-win32) and builds only what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
# The program's version names the release; the DLLs carry the library's own in their version resource.
version=$(cmake -P cmake/Versions.cmake | awk '$1 == "vexolift" { print $2 }')

for width in x86_64 i686; do
  case $width in
    x86_64) build=build-win64 ;;
    i686) build=build-win32 ;;
  esac
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-$width.cmake >/dev/null
  cmake --build "$build" -j "$jobs" --target vexolift VexowireWinsock

  name=vexolift-$version-windows-$width
  dist=dist/$name
  rm -rf "$dist" "dist/$name.zip"
  mkdir -p "$dist"
  for file in vexolift.exe omrelift.exe quaslift.exe vexocheck.exe VexowireWinsock.dll OstrawireWinsock.dll; do
    # Shipped without the debugging information the build keeps.
    $width-w64-mingw32-strip -o "$dist/$file" "$build/bin/$file"
  done
  # Windows editors want CR LF.
  sed 's/$/\r/' README.md >"$dist/README.txt"
  (cd dist && cmake -E tar cf "$name.zip" --format=zip "$name")
  echo "dist/$name: $(ls "$dist" | tr '\n' ' ')"
done
