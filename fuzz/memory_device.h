#pragma once
// An in-memory serial device for the fuzz targets: it keeps every byte the
// link writes and hands out the bytes the "controller" sent, one at a time.
// Once those are used up a read either reports nothing yet (the link then
// waits for its time-out) or, with fail_when_drained, fails the way a line
// that drops does, so a fuzz run never sits in a half-second wait.
#include "link/serial_device.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace snake::fuzz {

class MemoryDevice final : public SerialDevice {
public:
    std::string written;              // every byte written, in order
    std::vector<std::size_t> writes;  // the size of each write call
    QByteArray pending;               // what the controller has sent
    qsizetype read_position = 0;      // bytes of pending already taken
    bool fail_when_drained = false;
    int failed_reads = 0;

    // Its input is there before anything is written.
    bool answers_follow_frames() const override { return false; }
    OpenFailure open_failure() const override { return OpenFailure::None; }
    bool open(const QString&) override {
        opened_ = true;
        return true;
    }
    bool set_line_settings(int) override { return true; }
    bool close() override {
        opened_ = false;
        return true;
    }
    bool is_open() const override { return opened_; }
    IoResult write(const char* data, qint64 n) override {
        if (n < 0) return {false, 0};
        written.append(data, static_cast<std::size_t>(n));
        writes.push_back(static_cast<std::size_t>(n));
        return {true, n};
    }
    void discard_output() override {}
    void discard_input() override { read_position = pending.size(); }
    IoResult read_byte(char* byte) override {
        if (read_position < pending.size()) {
            *byte = pending[read_position++];
            return {true, 1};
        }
        if (fail_when_drained) {
            ++failed_reads;
            return {false, 0};
        }
        return {true, 0};
    }
    QString error_text() const override { return QStringLiteral("Input/output error"); }
    // The line fails, but the device stays: its handler is never called.
    void set_gone_handler(std::function<void()>) override {}

    qsizetype unread() const { return pending.size() - read_position; }

private:
    bool opened_ = true;  // as a port the console has opened: commands reach it
};

}  // namespace snake::fuzz
