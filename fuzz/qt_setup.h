#pragma once
// What every Qt-side fuzz target needs once per process: a QCoreApplication
// (the link's reply wait runs a QTimer, and timers need the main thread's
// event dispatcher) and a message sink that swallows operator messages
// instead of printing one line per input; it keeps the last one, for targets
// that act on what the operator would have been told.
#include "base/message.h"

#include <QCoreApplication>
#include <QString>

namespace snake::fuzz {

struct Messages {
    int count = 0;
    QString last;
};

inline Messages& messages() {
    static Messages the_messages;
    return the_messages;
}

inline void set_up_once() {
    static int argc = 1;
    static char name[] = "snake-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        set_message_sink([](const OperatorMessage& message) {
            ++messages().count;
            messages().last = message.text;
        });
        return new QCoreApplication(argc, argv);  // lives as long as the process
    }();
    (void)app;
}

}  // namespace snake::fuzz
