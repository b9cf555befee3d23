#pragma once
// snake-gait-lab run as a program by the lab's tests, and the shape every
// refusal of it has.
#include "support/program_run.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

namespace snake::lab {

inline testing::ProgramRun run_lab_program(const QStringList& args, int bound_ms = 60000) {
    return testing::run_program(QStringLiteral(SNAKE_GAIT_LAB), args, bound_ms);
}

// Refused with exit_code before anything ran: nothing on standard output,
// one line "snake-gait-lab: ..." saying `says` on standard error and, for a
// usage error (2), the way to the help, never the help itself.
inline void expect_refused(const testing::ProgramRun& r, int exit_code, const QByteArray& says) {
    EXPECT_EQ(r.exit_code, exit_code);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    const QList<QByteArray> lines = r.err.split('\n');
    EXPECT_TRUE(lines[0].startsWith("snake-gait-lab: ")) << r.err.toStdString();
    EXPECT_TRUE(lines[0].contains(says)) << r.err.toStdString();
    const QList<QByteArray> tail =
        exit_code == 2 ? QList<QByteArray>{"Try 'snake-gait-lab --help'.", ""} : QList<QByteArray>{""};
    EXPECT_EQ(lines.mid(1), tail) << r.err.toStdString();
}

}  // namespace snake::lab
