#!/usr/bin/env bash
# Fuzzes the script loader and runner, the simulated controller's frame parser,
# the link's reply reading, the pose import, sine tables, the command line,
# the recording and robot profiles with libFuzzer, ASan and UBSan.
#
#   tools/fuzz.sh [--no-merge] [seconds] [target...]  # default: 60 s each, all targets
#
# Builds in build-fuzz/ with clang, every library instrumented. Each target
# runs on a working copy of its corpus (build-fuzz/work/<target>) with its
# dictionary; the inputs that found something new are then merged into
# fuzz/corpus/<target>/, ready to commit. With --no-merge (CI) they stay in
# the working copy and the checkout is left as it was. A crash is left in
# build-fuzz/findings/<target>/ and makes the script exit non-zero, as does a
# build that fails.
set -euo pipefail
cd "$(dirname "$0")/.."

merge=1
if [ "${1:-}" = --no-merge ]; then
  merge=0
  shift
fi
seconds=${1:-60}
[ $# -gt 0 ] && shift
case "$seconds" in
'' | *[!0-9]*)
  echo "usage: tools/fuzz.sh [--no-merge] [seconds] [target...]" >&2
  exit 2
  ;;
esac
all_targets=(script board reply recording profile pose_import sine_table command_line)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [ -d "fuzz/corpus/$t" ] || {
    echo "fuzz.sh: no target '$t' (targets: ${all_targets[*]})" >&2
    exit 2
  }
done

tools/ensure-deps.sh >&2
# clang with its runtimes (libFuzzer, the sanitizers) and the symbolizer for
# readable stacks.
tools/ensure-deps.sh clang libclang-rt-14-dev llvm >&2

build=build-fuzz
# Every library the targets link is instrumented too (fuzzer-no-link: coverage
# without libFuzzer's main); the targets add -fsanitize=fuzzer when linking.
# The build type's own flags are emptied so that -O1 stands and asserts stay on.
nice -n 10 cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=/usr/bin/clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO= \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link -g -O1" \
  -DSNAKE_FUZZ_ENGINE=libfuzzer >/dev/null
nice -n 10 cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

final_stat() { # final_stat NAME LOG: a number from libFuzzer's final statistics
  sed -n "s/^stat::$1: *//p" "$2" | tail -1
}
field() { # field NAME LINE: the value after "NAME:" in a status line
  sed -n "s/.* $1: \([^ ]*\).*/\1/p" <<<"$2"
}

failed=()
summary=()
for t in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$t"
  corpus="fuzz/corpus/$t"
  work="$build/work/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  rm -rf "$work"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  cp "$corpus"/* "$work"/
  before=$(find "$corpus" -type f | wc -l)
  echo "== $t: ${seconds}s on $(find "$work" -type f | wc -l) inputs, log $log" >&2

  # A single input that takes over 10 s is a hang worth keeping.
  status=0
  nice -n 10 "$program" "$work" -dict="fuzz/$t.dict" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?

  # Whatever this run found that adds coverage goes back into the corpus.
  if [ "$merge" -eq 1 ]; then
    merge_status=0
    nice -n 10 "$program" -merge=1 "$corpus" "$work" >"$build/logs/$t.merge.log" 2>&1 || merge_status=$?
    if [ "$merge_status" -ne 0 ]; then
      echo "fuzz.sh: merging the corpus of $t failed; see $build/logs/$t.merge.log" >&2
      [ "$status" -eq 0 ] && status=$merge_status
    fi
  fi

  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  runs=$(final_stat number_of_executed_units "$log")
  rate=$(final_stat average_exec_per_sec "$log")
  # Without the merge, what the run kept is counted in its working copy.
  kept=$corpus
  [ "$merge" -eq 1 ] || kept=$work
  after=$(find "$kept" -type f | wc -l)
  bytes=$(find "$kept" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  line=$(printf '%-7s runs %-9s exec/s %-7s cov %-6s ft %-7s corpus %d files (+%d), %d bytes' \
    "$t" "${runs:-?}" "${rate:-?}" "$(field cov "$last")" "$(field ft "$last")" \
    "$after" $((after - before)) "$bytes")
  crashes=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$crashes" -gt 0 ]; then
    line+="  FAILED (exit $status, $crashes file(s) in $findings)"
    failed+=("$t")
    # The report, with its stack, is the part of the log from the first error on.
    first=$(grep -n -m1 -E '^==[0-9]+==ERROR|runtime error|fuzz invariant broken|deadly signal|ALARM' "$log" |
      cut -d: -f1 || true)
    [ -n "$first" ] && sed -n "${first},\$p" "$log" | head -80 >&2
  fi
  echo "$line" >&2
  summary+=("$line")
done

echo
echo "fuzz.sh: ${seconds}s per target"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]}"
  exit 1
fi
