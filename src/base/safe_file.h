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

}  // namespace snake
