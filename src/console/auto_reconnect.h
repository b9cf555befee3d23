#pragma once
// Reconnects by itself when the device that went away is back: the same
// device, known by its serial number where it has one (it may come back
// under another name, ttyUSB1 for ttyUSB0), by its path otherwise. It keeps
// trying, quietly and with a pause that grows after each failed open (a
// device that is listed before it can be opened, a flapping cable), until the
// device is back or the operator connects or disconnects. The log says once
// that it is looking and once that the device is back.
#include "console/console.h"
#include "link/port_list.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace snake {

class AutoReconnect {
public:
    static constexpr int kFirstPauseMs = 250;
    static constexpr int kLongestPauseMs = 4000;

    // Takes the console's connection listener.
    AutoReconnect(Console& console, PortLister lister = available_ports);
    AutoReconnect(const AutoReconnect&) = delete;
    AutoReconnect& operator=(const AutoReconnect&) = delete;

    void set_enabled(bool on);
    bool enabled() const { return enabled_; }
    bool watching() const { return look_.isActive(); }
    // The pause before the next look.
    int pause_ms() const { return pause_ms_; }

private:
    void on_connection(Console::ConnectionEvent event);
    void look();
    void stop_looking();

    Console& console_;
    PortLister list_ports_;
    bool enabled_ = false;
    std::optional<PortInfo> device_;  // the device of the last connection
    QString lost_path_;               // where it was when it went away
    int pause_ms_ = kFirstPauseMs;
    QTimer look_;
};

}  // namespace snake
