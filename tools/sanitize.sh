#!/usr/bin/env bash
# Runs the tests under the sanitizers:
#  1. every test (CTest) built with AddressSanitizer and UndefinedBehaviorSanitizer
#     in build-asan/, leak checking on;
#  2. the simulated controller's, the robot model's and the replay's tests,
#     the code that runs a serving thread (or the twin's) beside its readers,
#     built with ThreadSanitizer in build-tsan/.
# Exits non-zero on any failure or sanitizer report. Extra arguments go to
# the ASan run's ctest (tools/sanitize.sh -R Script).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh >&2
# As in tools/build.sh: a compiler cache where there is one.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD"
fi

export QT_QPA_PLATFORM=offscreen
# -O1 keeps the runs quick and the stacks readable; the build type's own
# flags are replaced so that asserts stay on.
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DSNAKE_BENCHMARKS=OFF)

# The sanitizers' settings hold for the build as well: CTest's test discovery
# runs every test program once while building. Leaks are checked with no
# suppressions: what Qt and fontconfig allocate once stays reachable from
# their globals, so LeakSanitizer does not count it.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

start=$SECONDS
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: build-asan" >&2
nice -n 10 cmake -S . -B build-asan "${common[@]}" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
nice -n 10 cmake --build build-asan
asan_status=0
# A test that measures the process's resident memory learns nothing under
# ASan's quarantine, which holds freed blocks back (up to 256 MB) to catch
# use after free. Such tests run on their own with the quarantine off; every
# other check in them still runs under both sanitizers.
memory_tests='MemoryFlat'
# The gait searches' answers and the ten simulated minutes spend minutes
# stepping the physics engine, which is not instrumented; the same search,
# lab and twin code runs under the sanitizers in the shorter lab tests
# (a search's answer, its budget, its constraints, the physics table).
long_physics='GaitSearch\.(FindsAtLeastTheGridsBest|SpeedIsASecondsProgress|FindsWhatThePhysicsSays)|GaitLabPhysics\.TenMinutes'
ctest --test-dir build-asan --output-on-failure -E "$memory_tests|$long_physics" "$@" || asan_status=$?
if [ $# -eq 0 ]; then
  ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=0:thread_local_quarantine_size_kb=0" \
    ctest --test-dir build-asan --output-on-failure -R "$memory_tests" || asan_status=$?
fi
asan_seconds=$((SECONDS - start))

start=$SECONDS
echo "== ThreadSanitizer: build-tsan (test_sim, test_robot_model, test_live_twin, test_replay)" >&2
nice -n 10 cmake -S . -B build-tsan "${common[@]}" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" >/dev/null
nice -n 10 cmake --build build-tsan --target test_sim test_robot_model test_live_twin test_replay
tsan_status=0
# These folders' tests are exactly those four programs'.
ctest --test-dir build-tsan/tests/sim --output-on-failure || tsan_status=$?
ctest --test-dir build-tsan/tests/replay --output-on-failure || tsan_status=$?
tsan_seconds=$((SECONDS - start))

echo "sanitize.sh: ASan+UBSan ${asan_seconds}s (exit $asan_status), TSan ${tsan_seconds}s (exit $tsan_status)"
[ "$asan_status" -eq 0 ] && [ "$tsan_status" -eq 0 ]
