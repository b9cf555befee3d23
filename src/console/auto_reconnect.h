#pragma once
// Reconnects by itself when the device that went away is back: the same
// device, known by its serial number where it has one (it may come back
// under another name, ttyUSB1 for ttyUSB0), by its path otherwise.
#include "console/console.h"
#include "link/port_list.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace snake {

class AutoReconnect {
public:
    static constexpr int kLookIntervalMs = 500;

    // Takes the console's connection listener.
    AutoReconnect(Console& console, PortLister lister = available_ports);
    AutoReconnect(const AutoReconnect&) = delete;
    AutoReconnect& operator=(const AutoReconnect&) = delete;

    void set_enabled(bool on);
    bool enabled() const { return enabled_; }
    bool watching() const { return look_.isActive(); }

private:
    void on_connection(Console::ConnectionEvent event);
    void look();

    Console& console_;
    PortLister list_ports_;
    bool enabled_ = false;
    std::optional<PortInfo> device_;  // the device of the last connection
    QTimer look_;
};

}  // namespace snake
