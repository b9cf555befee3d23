#pragma once
// A serial device in memory, for faults a terminal cannot produce: short
// writes, failed writes and failed reads. Replies are queued as bytes.
#include "link/serial_device.h"

#include <QByteArray>

#include <algorithm>
#include <functional>

namespace snake::testing {

class FakeSerialDevice final : public SerialDevice {
public:
    bool open_ok = true;
    bool line_ok = true;
    qint64 write_limit = -1;  // >= 0: at most this many bytes per write
    bool fail_writes = false;
    bool fail_reads = false;
    QString failure_text = QStringLiteral("Input/output error");

    QByteArray written;  // every byte written, in order
    int write_calls = 0;
    QByteArray pending;  // bytes the "controller" has sent
    bool opened = true;  // in use at once, as most suites never open it

    // The "controller" answers whenever a test says, at once if it likes: a
    // reply is not held to the frame's time on the wire.
    bool answers_follow_frames() const override { return false; }

    OpenFailure failure = OpenFailure::NotFound;  // when open_ok is false
    bool open(const QString&) override {
        gone_ = false;
        opened = open_ok;
        if (!open_ok) error_ = QStringLiteral("No such file or directory");
        return open_ok;
    }
    OpenFailure open_failure() const override { return open_ok ? OpenFailure::None : failure; }
    int baud = 0;      // the rate the line was set to
    int discards = 0;  // discard_output calls
    bool set_line_settings(int rate) override {
        baud = rate;
        if (!line_ok) error_ = QStringLiteral("Invalid argument");
        return line_ok;
    }
    bool close() override {
        opened = false;
        return true;
    }
    bool is_open() const override { return opened; }
    IoResult write(const char* data, qint64 n) override {
        ++write_calls;
        if (fail_writes) {
            error_ = failure_text;
            return {false, 0, gone_};
        }
        const qint64 taken = write_limit >= 0 ? std::min(n, write_limit) : n;
        written.append(data, taken);
        tapped(LineDirection::Sent, data, taken);
        return {true, taken};
    }
    void discard_output() override { ++discards; }
    // Replies are queued ahead of their commands here, so dropping stale
    // input only counts unless a test asks for the real thing.
    int input_discards = 0;
    bool discard_drops_pending = false;
    void discard_input() override {
        ++input_discards;
        if (discard_drops_pending) pending.clear();
    }
    void set_gone_handler(std::function<void()> handler) override { gone_handler_ = std::move(handler); }
    void set_input_handler(std::function<void()> handler) override { input_handler_ = std::move(handler); }
    // The "controller" answers now: the link hears of it as from the event loop.
    void arrive(const QByteArray& bytes) {
        pending += bytes;
        if (input_handler_) input_handler_();
    }
    // The device disappears: reads and writes fail from now on, and the link
    // hears of it as from the event loop.
    void vanish() {
        gone_ = true;
        fail_reads = fail_writes = true;
        failure_text = QStringLiteral("Input/output error");
        if (gone_handler_) gone_handler_();
    }
    IoResult read_byte(char* byte) override {
        if (fail_reads) {
            error_ = failure_text;
            return {false, 0, gone_};
        }
        if (pending.isEmpty()) return {true, 0};
        *byte = pending.front();
        pending.remove(0, 1);
        tapped(LineDirection::Received, byte, 1);
        return {true, 1};
    }
    QString error_text() const override { return error_; }

private:
    QString error_;
    bool gone_ = false;
    std::function<void()> gone_handler_;
    std::function<void()> input_handler_;
};

}  // namespace snake::testing
