#pragma once
// The serial ports of this machine, with what identifies them, and the
// advice a failed open comes with.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace snake {

struct PortInfo {
    QString name;           // "ttyUSB0"
    QString path;           // "/dev/ttyUSB0"
    QString description;    // "FT232R USB UART"
    QString manufacturer;   // "FTDI"
    QString serial_number;  // empty when the device has none
    std::optional<quint16> vendor_id;
    std::optional<quint16> product_id;

    // "0403:6001", or empty.
    QString usb_id() const;
    // One line: path, description, manufacturer, USB id and serial number,
    // each where known.
    QString summary() const;
    bool operator==(const PortInfo&) const = default;
};

using PortLister = std::function<std::vector<PortInfo>()>;

// The system's serial ports, sorted by path.
std::vector<PortInfo> available_ports();

// The port as a path: "ttyUSB0" is /dev/ttyUSB0, a path stays as it is.
QString port_path(const QString& name);

// Why a port could not be opened, as far as it helps the operator.
enum class OpenFailure { None, NotFound, PermissionDenied, Busy, Other };

// The detail text for a failed open: the device's path and the likely fix.
QString open_failure_advice(OpenFailure failure, const QString& path, const std::vector<PortInfo>& ports);

}  // namespace snake
