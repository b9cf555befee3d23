/*
 * Lists the machine's serial ports through Qt, reads a device file's owner, group and mode through
 * POSIX calls, and words a failed open for the operator. These meet in open_failure_advice, which
 * looks nothing up itself: the caller hands it the port list and the access record, so its answer
 * depends on its arguments alone. No state is kept between calls, and a list or record shows the
 * machine only as it was when taken.
 */
#include "link/port_list.h"

#include <QFile>
#include <QSerialPortInfo>

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace snake {

QString PortInfo::usb_id() const {
    // Tests presence, not value, so an id of 0 still prints. Both are padded to four hex digits:
    // 0x403 and 0x6001 give "0403:6001".
    if (!vendor_id || !product_id) return {};
    return QStringLiteral("%1:%2")
        .arg(*vendor_id, 4, 16, QLatin1Char('0'))
        .arg(*product_id, 4, 16, QLatin1Char('0'));
}

QString PortInfo::summary() const {
    QStringList parts{path};
    // Unknown parts are skipped rather than joined empty, which would leave a double gap in the
    // line.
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
        // Qt returns 0 for an id it doesn't have; asking first keeps "none" apart from a real 0.
        if (info.hasVendorIdentifier()) port.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier()) port.product_id = info.productIdentifier();
        ports.push_back(port);
    }
    // Compares text, not numbers: ttyUSB10 comes before ttyUSB2.
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.path < b.path; });
    return ports;
}

QString port_path(const QString& name) {
    // Only a leading slash marks a path, so "serial/by-id/x" becomes "/dev/serial/by-id/x".
    return name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
}

DeviceAccess device_access(const QString& path) {
    DeviceAccess access;
    struct stat info {};
    // stat follows symbolic links, so a link is judged by the device it points to. On failure the
    // mode stays 0 and group_may_open() is false.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return access;
    // Drops the file type bits: 020660, a character device, leaves 0660.
    access.mode = info.st_mode & 0777;
    // The entry lies in storage the C library may reuse, so its name is copied at once.
    if (const passwd* user = ::getpwuid(info.st_uid)) access.owner = QString::fromLocal8Bit(user->pw_name);
    if (const group* g = ::getgrgid(info.st_gid)) access.group = QString::fromLocal8Bit(g->gr_name);
    // An id without a name entry is shown as its number; after a successful stat neither field is
    // empty.
    if (access.owner.isEmpty()) access.owner = QString::number(info.st_uid);
    if (access.group.isEmpty()) access.group = QString::number(info.st_gid);
    return access;
}

OpenAdvice open_failure_advice(OpenFailure failure, const QString& path, const QString& system_text,
                               const std::vector<PortInfo>& ports, const DeviceAccess& access,
                               AdviceContext context) {
    const bool windows = context == AdviceContext::Windows;
    OpenAdvice advice;
    // Set before the switch so that every case carries the system's text; the cases below only
    // append to it.
    advice.detail = QStringLiteral("The system says: %1").arg(system_text);
    switch (failure) {
    case OpenFailure::NotFound:
        if (ports.empty()) {
            advice.text = QStringLiteral(
                              "%1 does not exist, and no serial port was found.\n"
                              "Is the adapter plugged in?")
                              .arg(path);
            break;
        }
        advice.text =
            QStringLiteral("%1 does not exist.\n%2")
                .arg(path, windows ? QStringLiteral("Choose a port: right click on \"Connect\" (or Ctrl+P).")
                                   : QStringLiteral("Name another port with --port."));
        advice.detail += QStringLiteral("\nThe serial ports of this machine are:");
        for (const PortInfo& port : ports) advice.detail += QStringLiteral("\n  ") + port.summary();
        break;
    case OpenFailure::PermissionDenied:
        // With group dialout, mode 0660 passes and 0600 does not. A failed lookup also takes the
        // else branch, where the empty owner reads "its owner".
        if (access.group_may_open()) {
            advice.text =
                QStringLiteral("You may not open %1.\nJoin the group \"%2\", then log out and in again.")
                    .arg(path, access.group);
            advice.detail += QStringLiteral(
                                 "\nThe device belongs to the group \"%1\". Join it with\n"
                                 "  sudo adduser $USER %1\n"
                                 "(the new group counts from the next login).")
                                 .arg(access.group);
        } else {
            // No group may open it: joining one would not help.
            advice.text = QStringLiteral(
                              "You may not open %1: only %2 may (mode %3).\n"
                              "Ask the administrator to give it to the group \"dialout\".")
                              .arg(path, access.owner.isEmpty() ? QStringLiteral("its owner") : access.owner)
                              .arg(access.mode, 3, 8, QLatin1Char('0'));
            // KERNEL matches the bare device name, hence the last path section: "/dev/ttyUSB0"
            // gives "ttyUSB0".
            advice.detail += QStringLiteral(
                                 "\nA udev rule such as\n"
                                 "  KERNEL==\"%1\", GROUP=\"dialout\", MODE=\"0660\"\n"
                                 "does it for good.")
                                 .arg(path.section(u'/', -1));
        }
        break;
    case OpenFailure::Busy:
        advice.text = QStringLiteral(
                          "Another program holds %1 open (a serial terminal, another console, "
                          "ModemManager).\n%2")
                          .arg(path, windows ? QStringLiteral("Close it, then press \"Connect\" again.")
                                             : QStringLiteral("Close it, then start again."));
        break;
    // None shares this branch, so the text is filled in for every listed failure.
    case OpenFailure::Other:
    case OpenFailure::None:
        advice.text = QStringLiteral("%1 could not be opened: %2").arg(path, system_text);
        break;
    }
    return advice;
}

}  // namespace snake
