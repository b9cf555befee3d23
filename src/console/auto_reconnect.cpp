#include "console/auto_reconnect.h"

namespace snake {

AutoReconnect::AutoReconnect(Console& console, PortLister lister)
    : console_(console), list_ports_(std::move(lister)) {
    console_.set_connection_listener([this](Console::ConnectionEvent event) { on_connection(event); });
    look_.setInterval(kLookIntervalMs);
    QObject::connect(&look_, &QTimer::timeout, [this] { look(); });
}

void AutoReconnect::set_enabled(bool on) {
    enabled_ = on;
    if (!on) look_.stop();
}

void AutoReconnect::on_connection(Console::ConnectionEvent event) {
    switch (event) {
    case Console::ConnectionEvent::Connected: {
        // Who it is must be known now: once gone, it is no longer listed.
        device_.reset();
        const QString path = console_.link().device_path();
        for (const PortInfo& port : list_ports_())
            if (port.path == path) device_ = port;
        look_.stop();
        break;
    }
    case Console::ConnectionEvent::Disconnected: look_.stop(); break;
    case Console::ConnectionEvent::DeviceGone:
        if (enabled_) look_.start();
        break;
    }
}

void AutoReconnect::look() {
    if (!console_.disconnected()) {
        look_.stop();  // the operator connected meanwhile
        return;
    }
    const QString old_path = console_.link().device_path();
    const bool by_serial = device_ && !device_->serial_number.isEmpty();
    for (const PortInfo& port : list_ports_()) {
        const bool same = by_serial ? port.serial_number == device_->serial_number : port.path == old_path;
        if (!same) continue;
        look_.stop();
        console_.link().set_port_name(port.path);
        if (!console_.connect_port()) {
            // The failure has been shown; once is enough: no more tries.
            console_.disconnect_port();
            return;
        }
        console_.log().show_connected();
        console_.log().append_line(QStringLiteral("Reconnected to %1").arg(port.path));
        return;
    }
}

}  // namespace snake
