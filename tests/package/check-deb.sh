#!/usr/bin/env bash
# Builds the Debian packages of a build folder and checks them as a distribution would: what each holds,
# the library's soname and links, the versions, the manual page, lintian; then installs them with dpkg
# in a throw-away copy of the system (a mount namespace with overlays over /usr, /etc and /var, so the
# machine is left as it was), runs the program by each name and builds the example against the
# installed files:
#   check-deb.sh BUILD_DIR CPACK SOURCE_DIR CMAKE C_COMPILER GENERATOR
set -uo pipefail
build=$(cd "$1" && pwd)
cpack=$2
source=$(cd "$3" && pwd)
cmake=$4 cc=$5 generator=$6
work=$(mktemp -d /tmp/vexolift-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT

failed=0
fail() { echo "$*"; failed=1; }

(cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
program_version=$("$cmake" -P "$source/cmake/Versions.cmake" | awk '$1 == "vexolift" { print $2 }')
library_version=$("$cmake" -P "$source/cmake/Versions.cmake" | awk '$1 == "VexowireWinsock" { print $2 }')
IFS=. read -r major minor patch _ <<<"$library_version"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
deb=$work/out/vexolift_${program_version}_$arch.deb
dev=$work/out/libvexowirewinsock-dev_${program_version}_$arch.deb
for package in "$deb" "$dev"; do
  [ -f "$package" ] || { echo "no $(basename "$package") was made, only: $(ls "$work/out")"; cat "$work/cpack.log"; exit 1; }
done

# ---- What each package holds: every file and link, with the link's target; directories left out.
# The CMake package's file for the targets of one configuration is named after the build type.
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | sed 's|^\./|/|' |
    sed 's|/VexowireWinsockTargets-[a-z]*\.cmake$|/VexowireWinsockTargets-BUILDTYPE.cmake|' | sort
}
real=libVexowireWinsock.so.$major.$minor.$patch
cat >"$work/expected-vexolift" <<LIST
/usr/bin/omrelift -> ../lib/vexolift/omrelift
/usr/bin/quaslift -> ../lib/vexolift/quaslift
/usr/bin/vexocheck -> ../lib/vexolift/vexocheck
/usr/bin/vexolift -> ../lib/vexolift/vexolift
/usr/lib/vexolift/libOstrawireWinsock.so -> libVexowireWinsock.so.$major
/usr/lib/vexolift/libVexowireWinsock.so -> libVexowireWinsock.so.$major
/usr/lib/vexolift/libVexowireWinsock.so.$major -> $real
/usr/lib/vexolift/$real
/usr/lib/vexolift/omrelift -> vexolift
/usr/lib/vexolift/quaslift -> vexolift
/usr/lib/vexolift/vexocheck -> vexolift
/usr/lib/vexolift/vexolift
/usr/share/doc/vexolift/README.md
/usr/share/doc/vexolift/changelog.gz
/usr/share/doc/vexolift/copyright
/usr/share/man/man1/omrelift.1.gz -> vexolift.1.gz
/usr/share/man/man1/quaslift.1.gz -> vexolift.1.gz
/usr/share/man/man1/vexocheck.1.gz -> vexolift.1.gz
/usr/share/man/man1/vexolift.1.gz
LIST
cat >"$work/expected-dev" <<LIST
/usr/include/VexowireWinsock/VexowireWinsock.h
/usr/lib/$multiarch/cmake/VexowireWinsock/VexowireWinsockConfig.cmake
/usr/lib/$multiarch/cmake/VexowireWinsock/VexowireWinsockConfigVersion.cmake
/usr/lib/$multiarch/cmake/VexowireWinsock/VexowireWinsockTargets-BUILDTYPE.cmake
/usr/lib/$multiarch/cmake/VexowireWinsock/VexowireWinsockTargets.cmake
/usr/lib/$multiarch/pkgconfig/VexowireWinsock.pc
/usr/share/doc/libvexowirewinsock-dev/changelog.gz
/usr/share/doc/libvexowirewinsock-dev/copyright
/usr/share/doc/libvexowirewinsock-dev/examples/grab_frames.c
/usr/share/doc/libvexowirewinsock-dev/library.md
LIST
for pair in "vexolift:$deb" "dev:$dev"; do
  name=${pair%%:*} package=${pair#*:}
  contents "$package" >"$work/contents-$name"
  diff "$work/expected-$name" "$work/contents-$name" >"$work/diff" ||
    { fail "$(basename "$package") holds other files (expected, then held):"; cat "$work/diff"; }
done

# ---- Control fields and maintainer scripts.
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$deb" Package)" = vexolift ] || fail "package name is $(field "$deb" Package)"
[ "$(field "$dev" Package)" = libvexowirewinsock-dev ] || fail "development package name is $(field "$dev" Package)"
for package in "$deb" "$dev"; do
  [ "$(field "$package" Version)" = "$program_version" ] ||
    fail "$(basename "$package") has version $(field "$package" Version), the program is $program_version"
  # No ldconfig or any other maintainer script: the library lies in a private folder.
  scripts=$(dpkg-deb -I "$package" | awk '$NF ~ /^(preinst|postinst|prerm|postrm|triggers|shlibs)$/ { print $NF }')
  [ -z "$scripts" ] || fail "$(basename "$package") has control files $scripts"
done
# The dependencies are computed from what the program and the library are linked against.
for needed in libc6 libstdc++6; do
  field "$deb" Depends | grep -qE "(^|, )${needed//+/\\+}( |,|$)" || fail "vexolift does not depend on $needed: $(field "$deb" Depends)"
done
[ "$(field "$dev" Depends)" = "vexolift (= $program_version)" ] || fail "the development package depends on: $(field "$dev" Depends)"

# ---- Unpacked: Installed-Size counts each file once (a link is not the file it leads to), and the
# changelog names the package's version.
for pair in "vexolift:$deb" "dev:$dev"; do
  name=${pair%%:*} package=${pair#*:}
  dpkg-deb -x "$package" "$work/root-$name"
  files=$(find "$work/root-$name" -type f -printf '%s\n' | awk '{ k += int(($1 + 1023) / 1024) } END { print k }')
  others=$(find "$work/root-$name" -mindepth 1 ! -type f | wc -l)
  size=$(field "$package" Installed-Size)
  [ "$size" -eq $((files + others)) ] ||
    fail "$(basename "$package") claims Installed-Size $size KiB; its files take $files KiB, with $others links and folders"
  dpkg-deb -x "$package" "$work/root"
done
changelog_version=$(zcat "$work/root/usr/share/doc/vexolift/changelog.gz" | dpkg-parsechangelog -l- -S Version)
[ "$changelog_version" = "$program_version" ] || fail "the changelog's last entry is $changelog_version, the package $program_version"

# ---- The library: its soname, exports and version as the header states it.
library=$work/root/usr/lib/vexolift/$real
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libVexowireWinsock.so.$major" ] || fail "the packaged library's soname is \"$soname\""
nm -D --defined-only "$library" | grep -q ' T GVCPTransportEx$' || fail "the packaged library lacks its exports"
header_version=$(awk '/^#define VEXOWIRE_VERSION_(MAJOR|MINOR|PATCH|BUILD) / { printf "%s%s", dot, $3; dot = "." }' \
                 "$work/root/usr/include/VexowireWinsock/VexowireWinsock.h")
[ "$header_version" = "$library_version" ] || fail "the packaged header states version \"$header_version\", the build $library_version"

# ---- Unpacked, each name in /usr/bin brands the program, and the library beside it is the real one.
for pair in "omrelift:OMRE Liftwerk" "quaslift:Quaslen Liftwerk" "vexocheck:TARVANE Checkwerk" "vexolift:TARVANE Liftwerk"; do
  name=${pair%%:*} title=${pair#*:}
  first=$(cd "$work" && printf '\n' | "$work/root/usr/bin/$name" -f 2>&1 | head -1)
  [ "$first" = "$title" ] || fail "$name starts with \"$first\", expected \"$title\""
done
rm -f "$work/vexolift.log"

# ---- The manual page renders without a warning, under every name, and describes every option the
# front end knows.
page=$work/root/usr/share/man/man1/vexolift.1.gz
LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err"
[ -s "$work/page.txt" ] && [ ! -s "$work/page.err" ] || { fail "the manual page does not render cleanly:"; cat "$work/page.err"; }
for name in vexolift omrelift quaslift vexocheck; do
  [ "$(readlink -f "$work/root/usr/share/man/man1/$name.1.gz")" = "$(readlink -f "$page")" ] ||
    fail "no manual page under the name $name"
  grep -q "^ *$name\$" <(sed -n '/^THE FOUR NAMES/,/^EXIT STATUS/p' "$work/page.txt") ||
    fail "the manual page does not describe the name $name"
done
options=$(grep -oE '\{"-[a-z]", (true|false), Option::' "$source/vexolift/frontend/Frontend.cpp" | cut -c3-4)
[ "$(echo "$options" | wc -l)" -ge 11 ] || fail "cannot read the options from Frontend.cpp: $options"
sed -n '/^OPTIONS/,/^THE FOUR NAMES/p' "$work/page.txt" >"$work/options.txt"
for option in $options; do
  grep -qE "^       $option([a-z]+|\.\.\.)?( |$)" "$work/options.txt" || fail "the manual page does not describe $option"
done
for section in "EXIT STATUS" "RUNNING IT FROM A SCRIPT" "FILES"; do
  grep -qx "$section" "$work/page.txt" || fail "the manual page has no section $section"
done
grep -q 'vexolift-history.csv' "$work/page.txt" || fail "the manual page does not describe the history file"
grep -q 'The end of input answers the' "$work/page.txt" || fail "the manual page does not say how a script answers ENTER"

# ---- lintian, as a distribution runs it: no error, no warning. Installed where it is missing.
if ! command -v lintian >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
  echo "installing lintian"
  { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends lintian; } >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "lintian cannot be installed"; }
fi
if command -v lintian >/dev/null; then
  lintian --display-info --fail-on error,warning "$deb" "$dev" >"$work/lintian.txt" 2>"$work/lintian.err" ||
    { fail "lintian finds errors or warnings:"; grep -v 'running with root privileges' "$work/lintian.err"; }
  # The notes it leaves (info level) are shown for the reader; the reasons are in cmake/Packaging.cmake.
  cat "$work/lintian.txt"
fi

# ---- Installed with dpkg in a copy of the system that disappears with the test.
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "installing the packages needs root and mount namespaces: that part is skipped"
else
  mkdir -p "$work/overlay"
  cat >"$work/installed.sh" <<'INSIDE'
set -u
work=$1 source=$2 cmake=$3 cc=$4 generator=$5 version=$6 deb=$7 dev=$8
for dir in usr etc var; do
  mkdir -p "$work/overlay/$dir.upper" "$work/overlay/$dir.work"
  mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$work/overlay/$dir.upper,workdir=$work/overlay/$dir.work" "/$dir" ||
    { echo "cannot lay an overlay over /$dir: the installation is not tested"; exit 77; }
done
failed=0
fail() { echo "$*"; failed=1; }
DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" "$dev" >"$work/dpkg.log" 2>&1 || { fail "dpkg cannot install the packages:"; cat "$work/dpkg.log"; }
[ "$(cd "$work" && printf '\n' | vexolift -f 2>&1 | head -1)" = "TARVANE Liftwerk" ] || fail "vexolift does not start from the PATH"
# man follows the other names' links to the one page.
[ "$(readlink -f "$(man -w vexocheck 2>/dev/null)")" = /usr/share/man/man1/vexolift.1.gz ] || fail "man does not find vexocheck(1)"
mkdir -p "$work/as-user"
"$source/tests/package/build-as-user.sh" "$work/as-user" "$source" "$cmake" "$cc" "$generator" /usr/lib/vexolift "$version" ||
  failed=1
# Removed, the packages leave nothing behind.
dpkg --purge libvexowirewinsock-dev vexolift >>"$work/dpkg.log" 2>&1 || { fail "dpkg cannot remove the packages:"; cat "$work/dpkg.log"; }
[ ! -e /usr/lib/vexolift ] && [ ! -e /usr/bin/vexolift ] || fail "removing the packages leaves: $(ls /usr/lib/vexolift /usr/bin/vexolift 2>&1)"
exit $failed
INSIDE
  unshare -m --propagation private bash "$work/installed.sh" "$work" "$source" "$cmake" "$cc" "$generator" \
    "$library_version" "$deb" "$dev"
  case $? in
    0) ;;
    77) echo "installing the packages is skipped" ;;
    *) failed=1 ;;
  esac
fi

[ $failed -eq 0 ] && echo "passed: $(basename "$deb") and $(basename "$dev")"
exit $failed
