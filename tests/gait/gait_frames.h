#pragma once
// The frames the gaits send, as the controller receives them.
#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace snake::testing {

// "SW" frame for a channel and width.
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

}  // namespace snake::testing
