#pragma once
// The port chooser: the serial devices of this machine with what identifies
// them (device, description, manufacturer, USB vendor:product, serial
// number), the one in use marked; it refreshes while open, so a device
// plugged in or out shows at once. While the program runs its simulated
// controller, that comes first, as "Simulated controller" with its device.
// A device not listed (a pseudo-terminal of snake-sim) can be typed in.
#include "link/port_list.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include <vector>

namespace snake {

class PortChooser final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 1000;
    // The table shows every column whole and this many rows at least (at
    // most, before it scrolls).
    static constexpr int kLeastRows = 4;
    static constexpr int kMostRows = 12;

    PortChooser(PortLister lister, const QString& in_use, bool reconnect, QWidget* parent = nullptr);

    // The chosen device's path (the selected row, or what was typed).
    QString chosen_path() const;
    bool reconnect_automatically() const { return reconnect_box->isChecked(); }

    // Reads the list again; keeps the selection where the device still is.
    void refresh();
    // The rows shown, the simulated controller first when there is one.
    const std::vector<PortInfo>& ports() const { return ports_; }

    // The simulated controller's device, or empty when there is none.
    void set_simulator(const QString& device_path);
    // The port in use now: marked, and selected when nothing else is.
    void set_in_use(const QString& port);

    QTableWidget* table;
    QLineEdit* other_device;
    QCheckBox* reconnect_box;

private:
    std::vector<PortInfo> listed_rows() const;
    void fit_to_table();

    PortLister list_ports_;
    QString in_use_;
    QString simulator_;
    std::vector<PortInfo> ports_;
    QTimer refresh_timer_;
};

}  // namespace snake
