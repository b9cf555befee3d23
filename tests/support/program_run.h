#pragma once
// Runs one of the project's programs to its end, bounded: its exit status
// and what it printed. A program still running at the bound is killed;
// that, or a crash, fails the test.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace snake::testing {

struct ProgramRun {
    int exit_code = -1;
    QByteArray out, err;
};

inline ProgramRun run_program(const QString& program, const QStringList& args, int bound_ms = 60000,
                              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(bound_ms)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " still running after " << bound_ms << " ms";
        return r;
    }
    // A crash has no exit code: the signal's number would pass for one.
    if (p.exitStatus() == QProcess::CrashExit)
        ADD_FAILURE() << program.toStdString() << " crashed: " << p.errorString().toStdString();
    else
        r.exit_code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace snake::testing
