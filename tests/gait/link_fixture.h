#pragma once
// A link over an in-memory device, a recording log window (Debug ticked) and
// a message recorder, installed in the console's globals for one test.
#include "console/dispatch.h"
#include "gait/wave_gait.h"
#include "support/fake_link.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <initializer_list>

namespace snake::testing {

// "SW" frame for a channel and width as the controller receives it.
inline QByteArray sw_frame(int channel, int width) {
    return QString::asprintf("SW0%d%04x\r", channel, width).toLatin1();
}

// One frame per channel, channels from 0 up.
inline QByteArray sw_frames(std::initializer_list<int> widths) {
    QByteArray out;
    int channel = 0;
    for (int w : widths) out += sw_frame(channel++, w);
    return out;
}

inline QByteArray prepare_frames(int n) {
    QByteArray out = "SO\r";
    for (int i = 0; i < n; ++i) out += QString::asprintf("SE0%d\r", i).toLatin1();
    return out + "SC\r";
}

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override { snake::gait_tick = 0; }
    void TearDown() override { snake::gait_tick = 0; }

    // Replies on: every frame is answered, replies reach the log.
    void answer_every_frame(const QByteArray& replies) {
        snake_link.await_reply = true;
        snake::feedback = true;
        dev->pending = replies;
    }

    FakeLink fake;
    FakeSerialDevice* dev = fake.device;
    CSnake& snake_link = fake.serial;
    RecordingLogWindow& window = fake.window;
    MessageRecorder& rec = fake.recorder;
};

}  // namespace snake::testing
