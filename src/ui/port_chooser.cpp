/*
 * Shows the serial ports that a lister callback returns in a table and turns the user's pick into
 * one device path. The constructor builds the widgets, then refresh() fills the table and a timer
 * repeats it. Each refresh takes its rows from listed_rows(), compares them with ports_ and
 * rebuilds the table only when they differ. Table row n stands for ports_[n], which is how
 * chosen_path() gets from a row to a path. set_simulator() and set_in_use() empty ports_ so that
 * the next refresh rebuilds rows it would otherwise leave alone.
 */
#include "ui/port_chooser.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace snake {

namespace {
// The order must match the header labels in the constructor and the cells array in refresh();
// kColumns is the count.
enum Column { kInUse, kDevice, kDescription, kManufacturer, kUsbId, kSerial, kColumns };
}

// in_use is stored as port_path() returns it, because refresh() compares it with the rows' paths
// by plain equality.
PortChooser::PortChooser(PortLister lister, const QString& in_use, bool reconnect, QWidget* parent)
    : QDialog(parent), list_ports_(std::move(lister)), in_use_(port_path(in_use)) {
    setWindowTitle(QStringLiteral("Serial port"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("The serial devices of this machine; the one in use is marked."), this));

    table = new QTableWidget(0, kColumns, this);
    table->setObjectName(QStringLiteral("ports"));
    table->setHorizontalHeaderLabels({QString(), QStringLiteral("Device"), QStringLiteral("Description"),
                                      QStringLiteral("Manufacturer"), QStringLiteral("USB ID"),
                                      QStringLiteral("Serial number")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setAccessibleName(QStringLiteral("Serial devices"));
    layout->addWidget(table);

    other_device = new QLineEdit(this);
    other_device->setPlaceholderText(QStringLiteral("or type a device, e.g. /dev/pts/4"));
    other_device->setAccessibleName(QStringLiteral("Other device"));
    layout->addWidget(other_device);

    reconnect_box = new QCheckBox(QStringLiteral("Reconnect automatically"), this);
    reconnect_box->setToolTip(
        QStringLiteral("When the device goes away, open it again as soon as it is back"));
    reconnect_box->setChecked(reconnect);
    layout->addWidget(reconnect_box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Use this port"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(table, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    // chosen_path() prefers typed text, so picking a row has to clear it or the row would be
    // ignored. An emptied selection also emits this signal and must leave the text alone.
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!table->selectedItems().isEmpty()) other_device->clear();
    });
    layout->addWidget(buttons);

    refresh();
    refresh_timer_.setInterval(kRefreshIntervalMs);
    connect(&refresh_timer_, &QTimer::timeout, this, &PortChooser::refresh);
    refresh_timer_.start();
    // Needed for an empty list: refresh() then returns early and never reaches its own call.
    fit_to_table();
}

void PortChooser::fit_to_table() {
    // Every column whole and a few rows (more when there are), within the screen.
    QHeaderView* header = table->horizontalHeader();
    const QAbstractItemView* view = table;  // where the size hint of a column is public
    int width = 2 * table->frameWidth();
    for (int column = 0; column < kColumns; ++column)
        width += std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
    // Two ports still get 4 rows of height; twenty get 12 and, below, the extra width of a scroll
    // bar.
    const int rows = std::clamp(table->rowCount(), kLeastRows, kMostRows);
    int height = 2 * table->frameWidth() + header->sizeHint().height() +
                 rows * table->verticalHeader()->defaultSectionSize();
    if (table->rowCount() > rows) width += table->verticalScrollBar()->sizeHint().width();
    const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QSize room = on->availableGeometry().size() - QSize(80, 200);
    const QSize wanted = QSize(width, height).boundedTo(room);
    if (table->minimumSize() == wanted) return;
    table->setMinimumSize(wanted);
    // Only a hidden dialog is set to its size hint; one already open is not reset under the user.
    if (!isVisible()) adjustSize();
}

// The simulator's path is removed from the lister's rows before its own row goes in front, so the
// device is not shown twice.
std::vector<PortInfo> PortChooser::listed_rows() const {
    std::vector<PortInfo> rows = list_ports_();
    if (simulator_.isEmpty()) return rows;
    std::erase_if(rows, [this](const PortInfo& port) { return port.path == simulator_; });
    PortInfo simulated;
    simulated.name = QStringLiteral("Simulated controller");
    simulated.path = simulator_;
    simulated.description = QStringLiteral("Simulated controller");
    simulated.manufacturer = QStringLiteral("snake-console --simulate");
    rows.insert(rows.begin(), simulated);
    return rows;
}

void PortChooser::set_simulator(const QString& device_path) {
    simulator_ = device_path.isEmpty() ? QString() : port_path(device_path);
    ports_.clear();
    refresh();
}

// The mark depends on in_use_, which the list comparison in refresh() does not see, hence the
// cleared ports_. With no current row left, refresh() selects the port in use.
void PortChooser::set_in_use(const QString& port) {
    in_use_ = port_path(port);
    ports_.clear();
    table->clearSelection();
    table->setCurrentCell(-1, -1);
    refresh();
}

void PortChooser::refresh() {
    std::vector<PortInfo> ports = listed_rows();
    // The row count matters after ports_ was cleared: an empty new list equals it while the table
    // still shows old rows.
    if (ports == ports_ && table->rowCount() == int(ports.size())) return;
    // The path is read before ports_ is replaced, since a row number may mean another device
    // afterwards. With row 1 selected and the device of row 0 unplugged, the path finds its device
    // again in row 0.
    const QString selected = table->currentRow() >= 0 && table->currentRow() < int(ports_.size())
                                 ? ports_[size_t(table->currentRow())].path
                                 : in_use_;
    ports_ = std::move(ports);
    table->setRowCount(int(ports_.size()));
    for (int row = 0; row < int(ports_.size()); ++row) {
        const PortInfo& port = ports_[size_t(row)];
        const bool in_use = port.path == in_use_;
        const QString cells[kColumns] = {in_use ? QStringLiteral("●") : QString(),
                                         port.path,
                                         port.description,
                                         port.manufacturer,
                                         port.usb_id(),
                                         port.serial_number};
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            QFont font = item->font();
            font.setBold(in_use);
            item->setFont(font);
            if (in_use) item->setToolTip(QStringLiteral("In use"));
            // Read out with the row: which device is in use.
            if (in_use && column == kInUse) item->setData(Qt::AccessibleTextRole, QStringLiteral("In use"));
            table->setItem(row, column, item);
        }
        if (port.path == selected) table->selectRow(row);
    }
    table->resizeColumnsToContents();
    fit_to_table();
}

// Typed text wins over the selected row; with neither, the result is an empty string.
QString PortChooser::chosen_path() const {
    if (!other_device->text().trimmed().isEmpty()) return port_path(other_device->text().trimmed());
    const int row = table->currentRow();
    if (row >= 0 && row < int(ports_.size()) && !table->selectedItems().isEmpty())
        return ports_[size_t(row)].path;
    return {};
}

}  // namespace snake
