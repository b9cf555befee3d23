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

// Where the operator reads what the link says: in the windows (a "Connect"
// button, a port chooser) or in a terminal (a headless run, where only the
// command line exists).
enum class AdviceContext { Windows, Terminal };

// Who may open a device file, as far as the advice needs it.
struct DeviceAccess {
    QString owner;      // "root"
    QString group;      // "dialout"
    unsigned mode = 0;  // permission bits, e.g. 0660
    // Members of group may read and write it (and the group is not root's):
    // joining the group is the remedy.
    bool group_may_open() const {
        return !group.isEmpty() && group != QLatin1String("root") && (mode & 060) == 060;
    }
};
// Empty owner and group when the device cannot be looked at.
DeviceAccess device_access(const QString& path);

// What the operator is told when a port does not open: a short text that
// names the device and the remedy, and the details (the system's own text,
// the ports of this machine, the commands to type).
struct OpenAdvice {
    QString text;
    QString detail;
};
OpenAdvice open_failure_advice(OpenFailure failure, const QString& path, const QString& system_text,
                               const std::vector<PortInfo>& ports, const DeviceAccess& access,
                               AdviceContext context);

}  // namespace snake
