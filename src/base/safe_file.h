#pragma once
// The one way to read a file whose name the operator gave: a script, a pose
// import, a sine table, a robot profile. Such a name may point anywhere: at a
// FIFO that nobody writes to (an ordinary open waits for ever), at a device
// such as /dev/zero (an endless read), at a folder, or at a file far larger
// than anything the console reads. Only a regular file of bounded size is
// read; everything else is refused at once with a sentence that names the
// file and says why.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace snake {

struct FileRead {
    QByteArray bytes;  // the whole file, when error is empty
    QString error;     // names the file and the reason it was not read
    bool ok() const { return error.isEmpty(); }
};

// Reads the regular file at path whole when it holds at most max_bytes.
// The open never waits, the kind and the size are those of the file that was
// opened (not of the name, which may change between a look and the open),
// and the read stops one byte past the bound should the file grow meanwhile.
FileRead read_operator_file(const QString& path, qint64 max_bytes);

// The one way to save a whole file the operator named: a log, a sine table,
// a robot profile, an exported script. Only a regular file (or a new name) is
// written; a folder, a pipe or a device is refused at once, so the save never
// waits for a reader. The bytes go to a temporary file beside it that takes
// the name only when all of them are written: a failed save leaves the old
// file as it was. Returns why the file was not saved, for the caller to word
// with its name ("it is a pipe (FIFO), not a file"), or nothing when it was.
QString save_operator_file(const QString& path, const QByteArray& bytes);

// What a file that is not a regular one is, in the operator's words: "a
// folder", "a pipe (FIFO)", "a device", "a socket".
QString file_kind(mode_t mode);

// The one way to open a file the operator named for output (a recording of
// the line, the gait lab's CSV and plot). Only a regular file (created when
// missing) or a pipe that someone reads is taken. A device is never opened
// (opening a serial port alone can reset the board behind it), and the open
// never waits: a pipe nobody reads is refused at once instead of blocking
// until a reader comes. The descriptor stays non-blocking; the caller owns
// it and words the refusal.
struct OutputOpen {
    enum class Refusal { None, NotFileOrPipe, NoReader, System };
    int fd = -1;
    Refusal refusal = Refusal::None;
    mode_t mode = 0;   // what the name is (also when it is neither file nor pipe)
    int error = 0;     // errno, for Refusal::System
    dev_t device = 0;  // of the file opened: two names for one file are told apart by these
    ino_t inode = 0;
    off_t size = 0;  // a regular file's size when it was opened
    bool ok() const { return refusal == Refusal::None; }
    bool regular() const;
};
// append: O_APPEND, as a recording adds to what is there; without it the
// file is left as it is, for the caller to truncate once it has something
// to write.
OutputOpen open_operator_output(const QString& path, bool append);

}  // namespace snake
