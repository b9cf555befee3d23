#pragma once
// A broken invariant is a finding: the target aborts, so that libFuzzer keeps
// the input as a crash and a replay of it fails.
#include <cstdio>
#include <cstdlib>

namespace snake::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

}  // namespace snake::fuzz
