#pragma once
// For tests and benchmarks that run the console's event loop for a while and
// watch what it costs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace snake::testing {

// Runs the event loop for ms milliseconds, woken by every event.
inline void run_for(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        int(ms - clock.elapsed()));
}

// Runs the event loop until done() holds or ms milliseconds have passed;
// whether it holds. A test's way to let the line's commands end.
// It sleeps between events: a timer wakes it at the deadline.
template <typename Done>
bool run_until(Done done, int ms = 5000) {
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
    deadline.start(ms);
    while (!done() && !expired)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// The process's resident memory in kB, or -1 when it cannot be read.
inline long resident_kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

}  // namespace snake::testing
