// Every file the operator names (a script to read, a script to import as
// poses, a sine table to load) is refused at once, by name, when the name
// points at a FIFO or a device instead of a file.
#include "base/message.h"
#include "gait/sine_presets.h"
#include "pose/pose_script.h"
#include "script/script_loader.h"
#include "support/recorders.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace snake::testing {
namespace {

// The reason a reader gave for not reading path, or empty when it read it.
using Reader = std::function<QString(const QString& path)>;

QString script_refusal(const QString& path) {
    MessageRecorder messages;
    ScriptProgram program{};
    load_script(program, path);
    if (messages.messages.isEmpty()) return {};
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral("No such File")});
    return messages.details.join(QLatin1Char('\n'));
}

QString pose_import_refusal(const QString& path) { return import_sna_file(path).error; }

QString sine_table_refusal(const QString& path) {
    QString error;
    return read_sine_table(path, &error) ? QString() : error;
}

TEST(OperatorFiles, EachReaderRefusesAFifoAndADeviceByName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.sna"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));

    const struct {
        const char* name;
        Reader read;
    } readers[] = {
        {"script loader", script_refusal},
        {"pose import", pose_import_refusal},
        {"sine table", sine_table_refusal},
    };
    const struct {
        const char* name;
        QString path;
        const char* why;
    } files[] = {
        {"a FIFO nobody writes to", fifo, "is a pipe (FIFO)"},
        {"a link to /dev/zero", zero, "is a device"},
    };
    for (const auto& reader : readers) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(reader.name) + ", " + file.name);
            const QString refusal = reader.read(file.path);
            EXPECT_TRUE(refusal.contains(file.path)) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QLatin1String(file.why))) << refusal.toStdString();
        }
    }
}

}  // namespace
}  // namespace snake::testing
