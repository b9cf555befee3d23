#pragma once
// The simulator programs serve until SIGINT or SIGTERM. Both are blocked
// before any thread exists, so every thread inherits the mask and the signals
// only arrive where the program waits for them (sigwait or a signalfd).
#include <csignal>
#include <pthread.h>

namespace snake::sim {

inline sigset_t block_stop_signals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A reader that closes our stdout must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    return stop_signals;
}

}  // namespace snake::sim
