#pragma once
// A per-user data folder of the test's own (XDG_DATA_HOME), so that saved
// gaits and profiles never touch the user's and tests running side by side
// never share one. Programs the test starts inherit it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace snake::testing {

class TemporaryDataHome {
public:
    TemporaryDataHome() : had_(qEnvironmentVariableIsSet("XDG_DATA_HOME")), old_(qgetenv("XDG_DATA_HOME")) {
        EXPECT_TRUE(dir_.isValid());
        qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
    }
    ~TemporaryDataHome() {
        if (had_)
            qputenv("XDG_DATA_HOME", old_);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    TemporaryDataHome(const TemporaryDataHome&) = delete;
    TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;

    // Writes bytes to folder/name below it (the folder made) and returns the path.
    QString write(const QString& folder, const QString& name, const QByteArray& bytes) {
        const QString dir = dir_.filePath(folder);
        EXPECT_TRUE(QDir().mkpath(dir));
        const QString path = dir + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool had_;
    QByteArray old_;
};

}  // namespace snake::testing
