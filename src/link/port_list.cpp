#include "link/port_list.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace snake {

QString PortInfo::usb_id() const {
    if (!vendor_id || !product_id) return {};
    return QStringLiteral("%1:%2")
        .arg(*vendor_id, 4, 16, QLatin1Char('0'))
        .arg(*product_id, 4, 16, QLatin1Char('0'));
}

QString PortInfo::summary() const {
    QStringList parts{path};
    for (const QString& part : {description, manufacturer, usb_id()})
        if (!part.isEmpty()) parts << part;
    if (!serial_number.isEmpty()) parts << QStringLiteral("serial ") + serial_number;
    return parts.join(QStringLiteral("  "));
}

std::vector<PortInfo> available_ports() {
    std::vector<PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortInfo port;
        port.name = info.portName();
        port.path = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serial_number = info.serialNumber();
        if (info.hasVendorIdentifier()) port.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier()) port.product_id = info.productIdentifier();
        ports.push_back(port);
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.path < b.path; });
    return ports;
}

QString port_path(const QString& name) {
    return name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
}

QString open_failure_advice(OpenFailure failure, const QString& path, const std::vector<PortInfo>& ports) {
    switch (failure) {
    case OpenFailure::NotFound: {
        QString text = QStringLiteral("%1 does not exist.").arg(path);
        if (ports.empty())
            return text + QStringLiteral(" No serial port was found: is the adapter plugged in?");
        text += QStringLiteral(" The serial ports of this machine are:");
        for (const PortInfo& port : ports) text += QStringLiteral("\n  ") + port.summary();
        return text +
               QStringLiteral("\nChoose one with a right click on \"Connect\" (or Ctrl+P), or --port.");
    }
    case OpenFailure::PermissionDenied:
        return QStringLiteral(
                   "You may not open %1. Serial ports belong to the group \"dialout\": add yourself to it "
                   "with\n"
                   "  sudo adduser $USER dialout\n"
                   "then log out and in again (the new group counts from the next login).")
            .arg(path);
    case OpenFailure::Busy:
        return QStringLiteral(
                   "Another program holds %1 open (a serial terminal, another console, ModemManager).\n"
                   "Close it, then press \"Connect\" again.")
            .arg(path);
    case OpenFailure::Other: return QStringLiteral("Device: %1").arg(path);
    case OpenFailure::None: break;
    }
    return {};
}

}  // namespace snake
