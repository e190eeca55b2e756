#!/usr/bin/env bash
# Runs the program as one case file says, in a fresh temporary working directory, and compares
# standard output, standard error, the exit code and the log file with what the case expects.
#
# A case file is bash and sets:
#   program    name under which the program starts: a link in the output folder (vexolift,
#              omrelift, quaslift, vexocheck) or any other name, for which a link is made
#   args       array of arguments
#   input      standard input, as text
#   network    "isolated": run in a new, empty network namespace (any run that may discover);
#              "none": the run cannot reach the network
#   workdir    "writable" or "readonly" (a read-only file system mounted over the directory)
#   runs       how many times to run it in the same directory (default 1); each run must match
#   exit_code  expected exit status
#   stdout     expected standard output, whole
#   stderr     expected standard error, whole
#
# With a runner after the case file (scripts/wine-run.sh and its options), the program is the Windows
# build: it starts as "<program>.exe" through the runner, its CR LF line ends are read as LF, and the
# computer name in the log is compared without regard to case (Windows gives it in capitals).
set -u
bindir=$(cd "$1" && pwd)
case_file=$2
shift 2
runner=("$@")

runs=1
workdir=writable
network=none
stderr=''
# shellcheck source=/dev/null
source "$case_file"

needs_root=no
[ "$network" = isolated ] && needs_root=yes
[ "$workdir" = readonly ] && needs_root=yes
if [ $needs_root = yes ] && ! unshare -n -m true 2>/dev/null; then
  echo "skipped: needs root for a private network or mount namespace"
  exit 77
fi

work=$(mktemp -d /tmp/vexolift-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/links"

windows=no
suffix=
if [ ${#runner[@]} -gt 0 ]; then
  windows=yes
  suffix=.exe
fi
if [ -e "$bindir/$program$suffix" ]; then
  exe="$bindir/$program$suffix"
else
  ln -s "$bindir/vexolift$suffix" "$work/links/$program$suffix"
  exe="$work/links/$program$suffix"
  # Windows looks for the library beside the program.
  [ $windows = yes ] && ln -s "$bindir"/*.dll "$work/links/"
fi

wrap=()
if [ "$workdir" = readonly ]; then
  wrap+=(unshare -m --propagation private sh -c 'mount -t tmpfs -o ro tmpfs "$0" && cd "$0" && exec "$@"' "$work/run")
fi
if [ $windows = yes ]; then
  wrap+=("${runner[@]}")
  # Wine's server opens the files: it must see the read-only folder too.
  [ "$workdir" = readonly ] && wrap+=(--own-server)
  [ "$network" = isolated ] && wrap+=(--private-network)
elif [ "$network" = isolated ]; then
  wrap+=(unshare -n)
fi

failed=0
printf '%s' "$stdout" >"$work/expected-out"
printf '%s' "$stderr" >"$work/expected-err"
for ((run = 1; run <= runs; run++)); do
  (cd "$work/run" && printf '%s' "$input" | "${wrap[@]}" "$exe" "${args[@]}" >"$work/out" 2>"$work/err")
  status=$?
  if [ $windows = yes ]; then
    sed -i 's/\r$//' "$work/out" "$work/err"
  fi
  if [ "$status" -ne "$exit_code" ]; then
    echo "run $run: exit code $status, expected $exit_code"
    failed=1
  fi
  if ! cmp -s "$work/out" "$work/expected-out"; then
    echo "run $run: standard output differs (expected, then actual):"
    diff <(od -c "$work/expected-out") <(od -c "$work/out") | head -40
    failed=1
  fi
  if ! cmp -s "$work/err" "$work/expected-err"; then
    echo "run $run: standard error differs (expected, then actual):"
    diff "$work/expected-err" "$work/err"
    failed=1
  fi
done

# The log: one start record per run and nothing else in the directory; none when read-only.
files=$(cd "$work/run" && ls -A)
if [ "$workdir" = readonly ]; then
  if [ -n "$files" ]; then
    echo "read-only run left files: $files"
    failed=1
  fi
else
  if [ "$files" != vexolift.log ]; then
    echo "working directory holds '$files', expected only vexolift.log"
    failed=1
  else
    record="^\* start .+ on $(hostname)/$(id -un)\$"
    grep_case=()
    if [ $windows = yes ]; then
      sed -i 's/\r$//' "$work/run/vexolift.log"
      grep_case=(-i)
    fi
    lines=$(wc -l <"$work/run/vexolift.log")
    if [ "$lines" -ne $((2 * runs)) ] ||
       [ "$(awk 'NR % 2 == 1' "$work/run/vexolift.log" | grep -cv '^$')" -ne 0 ] ||
       [ "$(awk 'NR % 2 == 0' "$work/run/vexolift.log" | grep "${grep_case[@]}" -cE "$record")" -ne "$runs" ]; then
      echo "vexolift.log is not $runs start record(s):"
      cat -A "$work/run/vexolift.log"
      failed=1
    fi
  fi
fi

[ $failed -eq 0 ] && echo "passed: $(basename "$case_file")"
exit $failed
