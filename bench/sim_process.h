#pragma once
// Runs snake-sim as a separate process, so that the console side's CPU time
// can be measured on its own.
#include <QProcess>
#include <QString>

class SimProcess {
public:
    explicit SimProcess(const QString& program) {
        process_.start(program, {});
        if (process_.waitForStarted(5000) && process_.waitForReadyRead(5000))
            device_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    ~SimProcess() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    const QString& device() const { return device_; }

private:
    QProcess process_;
    QString device_;
};
