#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks what it holds:
#   check-deb.sh BUILD_DIR CPACK
set -u
build=$(cd "$1" && pwd)
cpack=$2
work=$(mktemp -d /tmp/vexolift-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/vexolift_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "no package was made"; cat "$work/cpack.log"; exit 1; }

failed=0
fail() { echo "$*"; failed=1; }

# Every file and link, with the link's target; directories left out. The CMake package's file for the
# targets of one configuration is named after the build type.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | sed 's|^\./|/|' |
  sed 's|/VexowireWinsockTargets-[a-z]*\.cmake$|/VexowireWinsockTargets-BUILDTYPE.cmake|' | sort >"$work/contents"
cat >"$work/expected" <<'LIST'
/usr/bin/omrelift -> ../lib/vexolift/omrelift
/usr/bin/quaslift -> ../lib/vexolift/quaslift
/usr/bin/vexocheck -> ../lib/vexolift/vexocheck
/usr/bin/vexolift -> ../lib/vexolift/vexolift
/usr/include/VexowireWinsock/VexowireWinsock.h
/usr/lib/cmake/VexowireWinsock/VexowireWinsockConfig.cmake
/usr/lib/cmake/VexowireWinsock/VexowireWinsockConfigVersion.cmake
/usr/lib/cmake/VexowireWinsock/VexowireWinsockTargets-BUILDTYPE.cmake
/usr/lib/cmake/VexowireWinsock/VexowireWinsockTargets.cmake
/usr/lib/pkgconfig/VexowireWinsock.pc
/usr/lib/vexolift/libOstrawireWinsock.so -> libVexowireWinsock.so
/usr/lib/vexolift/libVexowireWinsock.so
/usr/lib/vexolift/omrelift -> vexolift
/usr/lib/vexolift/quaslift -> vexolift
/usr/lib/vexolift/vexocheck -> vexolift
/usr/lib/vexolift/vexolift
/usr/share/doc/vexolift/README.md
LIST
diff "$work/expected" "$work/contents" >"$work/diff" || { fail "the package holds other files (expected, then held):"; cat "$work/diff"; }

[ "$(dpkg-deb -f "$deb" Package)" = vexolift ] || fail "package name is $(dpkg-deb -f "$deb" Package)"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependency on the C library: $(dpkg-deb -f "$deb" Depends)"

# Unpacked, each name in /usr/bin brands the program, and the library beside it is the real one.
dpkg-deb -x "$deb" "$work/root"
for pair in "omrelift:OMRE Liftwerk" "quaslift:Quaslen Liftwerk" "vexocheck:TARVANE Checkwerk" "vexolift:TARVANE Liftwerk"; do
  name=${pair%%:*}; title=${pair#*:}
  first=$(cd "$work" && printf '\n' | "$work/root/usr/bin/$name" -f 2>&1 | head -1)
  [ "$first" = "$title" ] || fail "$name starts with \"$first\", expected \"$title\""
done
rm -f "$work/vexolift.log"
grep -qx 'prefix=/usr' "$work/root/usr/lib/pkgconfig/VexowireWinsock.pc" ||
  fail "the pkg-config file names another prefix: $(grep '^prefix=' "$work/root/usr/lib/pkgconfig/VexowireWinsock.pc")"
nm -D --defined-only "$work/root/usr/lib/vexolift/libVexowireWinsock.so" | grep -q ' T GVCPTransportEx$' ||
  fail "the packaged library lacks its exports"

[ $failed -eq 0 ] && echo "passed: $(basename "$deb")"
exit $failed
