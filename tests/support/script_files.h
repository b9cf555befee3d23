#pragma once
// Script files written to a temporary folder that goes with the object.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace snake::testing {

class ScriptFiles {
public:
    ScriptFiles() { EXPECT_TRUE(dir_.isValid()); }
    // Writes bytes to a new file and returns its path.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("t.sna")) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

}  // namespace snake::testing
