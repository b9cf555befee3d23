#pragma once
// Where the gait lab writes a sweep (--csv, --plot): opened as the console's
// recording opens its file, before any simulation runs, so that a name that
// cannot take the output is refused at once and not after a long sweep. A
// regular file or a pipe that someone reads; never a device, and never an
// open that waits for a reader.
#include <QByteArray>

#include <string>
#include <sys/types.h>

namespace snake::lab {

class LabOutput {
public:
    LabOutput() = default;
    // An output never written was not wanted after all (the run failed or
    // was refused): a file open created is removed, so nothing half-made
    // stays behind.
    ~LabOutput();
    LabOutput(const LabOutput&) = delete;
    LabOutput& operator=(const LabOutput&) = delete;

    // False with *error naming the option, the file and the reason. A
    // regular file keeps what it holds until write.
    bool open(const std::string& option, const std::string& path, std::string* error);
    bool is_open() const { return fd_ >= 0; }
    // The same file under another name (a link).
    bool same_file_as(const LabOutput& other) const;
    // Replaces a regular file's content with bytes (a pipe takes them as they
    // come) and closes it; false with *error when a write fails.
    bool write(const QByteArray& bytes, std::string* error);

private:
    void close();

    std::string option_, path_;
    int fd_ = -1;
    bool regular_ = false;
    bool created_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace snake::lab
