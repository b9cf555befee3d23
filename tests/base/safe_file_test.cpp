// Reading a file the operator named: only a regular file within the bound is
// read, and whatever else the name points at is refused at once, by name.
#include "base/safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace snake {
namespace {

// Gives each test an empty folder and short ways to put files and links in it. The folder is
// removed with all its contents when the test ends.
class SafeFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // Returns the full path, so a call can stand directly in a table of cases. The file is closed
    // on return, and a reader then finds all the bytes.
    QString write(const char* name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return file.fileName();
    }
    // QFile::link takes the target first and the link's own name second, the reverse of this
    // helper. The target is stored as given: a relative one such as old.txt is looked up from the
    // folder of the link.
    QString link(const char* name, const char* target) const {
        const QString at = path(name);
        EXPECT_TRUE(QFile::link(QLatin1String(target), at));
        return at;
    }

    QTemporaryDir dir;
};

// A socket has a name in the file system but cannot be opened like a file.
QString bind_socket(const QString& at, int& fd) {
    // Stored in the caller's variable before anything can fail. The caller closes it; the path
    // returned is empty when the socket could not be made or bound.
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(at);
    // The equal case is refused too, since a name that filled sun_path would leave no room for the
    // zero that ends it. That zero comes from address being cleared above.
    if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path)) return {};
    std::copy(name.begin(), name.end(), address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return at;
}

TEST_F(SafeFileTest, RefusesAllButARegularFileWithinTheBoundAndNamesIt) {
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    int socket_fd = -1;
    const QString socket = bind_socket(path("socket"), socket_fd);
    ASSERT_FALSE(socket.isEmpty());
    // One entry for each kind of thing a name can point at, directly or through a link. The link
    // cases show that the target is judged and not the link, and the file of 101 bytes is the
    // smallest that breaks the bound of 100.
    const struct {
        const char* name;
        QString path;
        const char* why;
    } cases[] = {
        {"missing", path("missing"), "does not exist"},
        {"a folder", path("folder"), "is a folder"},
        {"a FIFO nobody writes to", path("pipe"), "is a pipe (FIFO)"},
        {"a link to a FIFO", link("pipe-link", QFile::encodeName(path("pipe")).constData()),
         "is a pipe (FIFO)"},
        {"a link to /dev/zero", link("zero", "/dev/zero"), "is a device"},
        {"/dev/zero itself", QStringLiteral("/dev/zero"), "is a device"},
        {"/dev/null", QStringLiteral("/dev/null"), "is a device"},
        {"a socket", socket, "is a socket"},
        {"one byte over the bound", write("big", QByteArray(101, 'x')), "larger than the 100 bytes"},
        {"a dangling link", link("dangling", "/nonexistent/file"), "does not exist"},
        {"no name at all", QString(), "No file was named"},
        // A regular file whose first read fails (nothing is mapped at 0).
        {"a read that fails", QStringLiteral("/proc/self/mem"), "cannot be read: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A FIFO without a writer would block a plain open and /dev/zero never ends, so a reader
        // that did not look at the kind of file first would hang in this loop.
        const FileRead read = read_operator_file(c.path, 100);
        EXPECT_FALSE(read.ok());
        // A refused read hands out no partial content, even where some bytes could have been read.
        EXPECT_TRUE(read.bytes.isEmpty());
        EXPECT_TRUE(read.error.contains(QLatin1String(c.why))) << read.error.toStdString();
        // The case without a name has no path to look for in its message.
        if (!c.path.isEmpty()) {
            EXPECT_TRUE(read.error.contains(c.path)) << read.error.toStdString();
        }
    }
    ::close(socket_fd);
}

TEST_F(SafeFileTest, AFileThatCannotBeReadSaysWhy) {
    // Root passes over the permission bits, so the file would open and the test would fail for no
    // reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000 anyway";
    const QString locked = write("locked", "SO\n");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    const FileRead read = read_operator_file(locked, 100);
    EXPECT_TRUE(read.error.contains(locked + QStringLiteral(" cannot be opened")))
        << read.error.toStdString();
}

TEST_F(SafeFileTest, ReadsARegularFileWholeUpToTheBound) {
    // Exactly as long as the bound used below, which must still be accepted; 101 bytes are refused
    // in the test above.
    const QByteArray full(100, 'a');
    // The entries are built in order, so full exists before the link to it is made. The binary
    // case gives its length of 5 because the leading zero byte would otherwise end the text at
    // once.
    const struct {
        const char* name;
        QString path;
        QByteArray bytes;
    } cases[] = {
        {"empty", write("empty", {}), {}},
        {"right at the bound", write("full", full), full},
        {"through a link", link("full-link", QFile::encodeName(path("full")).constData()), full},
        {"with every byte value", write("binary", QByteArray("\0\x1a\r\n\xff", 5)),
         QByteArray("\0\x1a\r\n\xff", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileRead read = read_operator_file(c.path, 100);
        EXPECT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.bytes, c.bytes);
    }
}

TEST_F(SafeFileTest, AFileThatClaimsNoSizeIsStillReadAndBounded) {
    // The files of /proc say 0 bytes and still hold text.
    const FileRead small = read_operator_file(QStringLiteral("/proc/self/status"), 1 << 20);
    ASSERT_TRUE(small.ok()) << small.error.toStdString();
    EXPECT_TRUE(small.bytes.startsWith("Name:"));
    // The file reports a size of 0, which is below 10, so the refusal can only come from counting
    // the bytes as they are read.
    const FileRead bounded = read_operator_file(QStringLiteral("/proc/self/status"), 10);
    EXPECT_TRUE(bounded.error.contains(QLatin1String("larger than the 10 bytes")))
        << bounded.error.toStdString();
}

// Output the operator names: a regular file (made when missing) or a pipe
// with a reader is taken; the rest is refused without waiting and without
// opening a device.
TEST_F(SafeFileTest, OutputGoesOnlyToAFileOrAPipeThatIsRead) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("unread")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("read")).constData(), 0600), 0);
    // A reader that does not wait for a writer.
    const int reader = ::open(QFile::encodeName(path("read")).constData(), O_RDONLY | O_NONBLOCK);
    // The reader has to be open before the loop runs, or the pipe called read would be refused
    // just like the one called unread.
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    using Refusal = OutputOpen::Refusal;
    const struct {
        const char* name;
        QString path;
        Refusal refusal;
        // An errno value, set only along with Refusal::System; the other refusals leave it 0.
        int error;
    } cases[] = {
        {"a new file", path("new.csv"), Refusal::None, 0},
        {"a file there", write("old.csv", "kept"), Refusal::None, 0},
        {"a pipe that is read", path("read"), Refusal::None, 0},
        {"a pipe nobody reads", path("unread"), Refusal::NoReader, 0},
        {"a device", QStringLiteral("/dev/null"), Refusal::NotFileOrPipe, 0},
        {"a link to a device", link("full", "/dev/full"), Refusal::NotFileOrPipe, 0},
        {"a folder", path("folder"), Refusal::NotFileOrPipe, 0},
        {"in a folder that is not there", path("missing/new.csv"), Refusal::System, ENOENT},
        {"no name", QString(), Refusal::System, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputOpen out = open_operator_output(c.path, false);
        EXPECT_EQ(out.refusal, c.refusal);
        EXPECT_EQ(out.error, c.error);
        // A descriptor is handed out exactly when nothing was refused. It then belongs to the
        // caller, who has to close it.
        EXPECT_EQ(out.fd >= 0, c.refusal == Refusal::None);
        if (out.fd >= 0) ::close(out.fd);
    }
    // The 4 bytes of kept are still there, so opening an output alone does not destroy what the
    // file held.
    EXPECT_EQ(QFile(path("old.csv")).size(), 4) << "opened, not yet truncated";
    // Opening is enough to create a missing file, before anything has been written.
    EXPECT_TRUE(QFile::exists(path("new.csv")));
    ::close(reader);
}

// A save takes the name only with all its bytes, and never waits on what is
// not a file: a FIFO nobody reads once hung the window that saved the log.
TEST_F(SafeFileTest, ASaveWritesAFileWholeAndRefusesAllElseAtOnce) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // Longer than the 6 bytes saved over it, so a save that did not replace the whole file would
    // leave a tail and fail the comparison below.
    const QString old_file = write("old.txt", "old contents");
    const struct {
        const char* name;
        QString path;
        // For the missing folder it is a single space: some message has to come, but its wording
        // is left open.
        QString refused_as;  // empty: saved
    } cases[] = {
        {"a new file", path("new.txt"), {}},
        {"a file there", old_file, {}},
        {"a link to a file", link("to_old", "old.txt"), {}},
        {"a pipe", path("fifo"), QStringLiteral("it is a pipe (FIFO), not a file")},
        {"a device", QStringLiteral("/dev/null"), QStringLiteral("it is a device, not a file")},
        {"a folder", path("folder"), QStringLiteral("it is a folder, not a file")},
        {"in a folder that is not there", path("missing/new.txt"), QStringLiteral(" ")},
        {"no name", QString(), QStringLiteral("no file was named")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty result means saved; otherwise the text gives the reason.
        const QString error = save_operator_file(c.path, "saved\n");
        if (c.refused_as.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            QFile saved(c.path);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), QByteArray("saved\n"));
        } else {
            EXPECT_TRUE(error.contains(c.refused_as)) << error.toStdString();
        }
    }
    // Saving under the link's name must change old.txt and not put a regular file in the link's
    // place.
    EXPECT_TRUE(QFileInfo(path("to_old")).isSymLink()) << "a link is kept, its file written";
    EXPECT_FALSE(QFileInfo(path("fifo")).isFile()) << "the pipe is still a pipe";
}

}  // namespace
}  // namespace snake
