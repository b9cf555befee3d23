/*
 * Follows the console's connection events and, after a device is lost, polls the port list until
 * that device can be opened. Connecting stores the device's identity, losing it starts a
 * single-shot timer, and each look either ends the search or arms the timer again.
 */
#include "console/auto_reconnect.h"

#include <algorithm>

namespace snake {

AutoReconnect::AutoReconnect(Console& console, PortLister lister)
    : console_(console), list_ports_(std::move(lister)) {
    console_.set_connection_listener([this](Console::ConnectionEvent event) { on_connection(event); });
    look_.setSingleShot(true);
    QObject::connect(&look_, &QTimer::timeout, [this] { look(); });
}

void AutoReconnect::set_enabled(bool on) {
    enabled_ = on;
    if (!on) stop_looking();
}

void AutoReconnect::stop_looking() {
    look_.stop();
    pause_ms_ = kFirstPauseMs;
}

void AutoReconnect::on_connection(Console::ConnectionEvent event) {
    switch (event) {
    case Console::ConnectionEvent::Connected: {
        // Who it is must be known now: once gone, it is no longer listed.
        device_.reset();
        const QString path = console_.link().device_path();
        for (const PortInfo& port : list_ports_())
            if (port.path == path) device_ = port;
        stop_looking();
        break;
    }
    case Console::ConnectionEvent::Disconnected: stop_looking(); break;
    case Console::ConnectionEvent::DeviceGone:
        if (!enabled_) break;
        lost_path_ = console_.link().device_path();
        pause_ms_ = kFirstPauseMs;
        console_.log().append_line(
            QStringLiteral("Looking for %1; it is connected again when it is back.").arg(lost_path_));
        look_.start(pause_ms_);
        break;
    }
}

void AutoReconnect::look() {
    // Returning without arming the single-shot timer ends the search.
    if (!console_.disconnected()) return;  // the operator connected meanwhile
    const bool by_serial = device_ && !device_->serial_number.isEmpty();
    for (const PortInfo& port : list_ports_()) {
        // A device without a serial number, or one not listed when it connected, is matched by its
        // path.
        const bool same = by_serial ? port.serial_number == device_->serial_number : port.path == lost_path_;
        if (!same) continue;
        // Success raises Connected from inside this call, so on_connection has already stored the
        // device anew and reset the pause.
        if (console_.try_connect(port.path)) {
            console_.log().show_connected();
            console_.log().append_line(QStringLiteral("Reconnected to %1").arg(port.path));
            return;
        }
        // Listed but not (yet) to be opened: try again, less often.
        pause_ms_ = std::min(pause_ms_ * 2, kLongestPauseMs);
        // One attempt per look. Failed opens stretch the pause from 250 to 500, 1000, 2000 and
        // then 4000 ms, where it stays.
        break;
    }
    look_.start(pause_ms_);
}

}  // namespace snake
