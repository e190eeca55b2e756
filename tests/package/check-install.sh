#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks it as a user takes it: the library under its soname
# with its links, and the example built against it with pkg-config and with CMake's find_package, run
# without LD_LIBRARY_PATH:
#   check-install.sh BUILD_DIR SOURCE_DIR CMAKE C_COMPILER GENERATOR LIBRARY_VERSION ARCH_LIBDIR
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cmake=$3 cc=$4 generator=$5 version=$6 archlibdir=$7
work=$(mktemp -d /tmp/vexolift-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

failed=0
fail() { echo "$*"; failed=1; }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

# The real file, the soname link, the link the program loads and the other brandings' name.
IFS=. read -r major minor patch _ <<<"$version"
lib=$prefix/lib/vexolift
real=libVexowireWinsock.so.$major.$minor.$patch
[ -f "$lib/$real" ] && [ ! -L "$lib/$real" ] || fail "no library file $real in $lib: $(ls "$lib")"
for pair in "libVexowireWinsock.so.$major:$real" "libVexowireWinsock.so:libVexowireWinsock.so.$major" \
            "libOstrawireWinsock.so:libVexowireWinsock.so.$major"; do
  link=${pair%%:*} target=${pair#*:}
  [ "$(readlink "$lib/$link")" = "$target" ] || fail "$link leads to \"$(readlink "$lib/$link")\", not $target"
done
soname=$(readelf -d "$lib/$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libVexowireWinsock.so.$major" ] || fail "the library's soname is \"$soname\""

# pkg-config, from the file the install wrote with its own prefix, and find_package from the prefix.
pc=$prefix/$archlibdir/pkgconfig/VexowireWinsock.pc
grep -qx "prefix=$prefix" "$pc" || fail "the pkg-config file names another prefix: $(grep '^prefix=' "$pc")"
PKG_CONFIG_PATH=$prefix/$archlibdir/pkgconfig CMAKE_PREFIX_PATH=$prefix \
  "$source/tests/package/build-as-user.sh" "$work" "$source" "$cmake" "$cc" "$generator" "$lib" "$version" || failed=1

[ $failed -eq 0 ] && echo "passed: $real with its links, pkg-config and find_package against $prefix"
exit $failed
