#include "ui/script_view.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QVBoxLayout>

namespace snake {

namespace {
enum Column { kMark, kLine, kText, kRow, kColumns };
const QColor kMarked(0xff, 0xe8, 0x8c);
}  // namespace

ScriptView::ScriptView(const Console& console, const ScriptRunner& runner, QWidget* parent)
    : QWidget(parent, Qt::Window), console_(console), runner_(runner) {
    setWindowTitle(QStringLiteral("Script"));
    setObjectName(QStringLiteral("ScriptView"));
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    lines = new QTableWidget(0, kColumns, this);
    lines->setObjectName(QStringLiteral("lines"));
    lines->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Line"), QStringLiteral("Text"), QStringLiteral("Row")});
    lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lines->setSelectionMode(QAbstractItemView::NoSelection);
    lines->verticalHeader()->hide();
    lines->horizontalHeader()->setSectionResizeMode(kText, QHeaderView::Stretch);
    lines->setAccessibleName(QStringLiteral("Script lines"));
    lines->setToolTip(QStringLiteral("The file's lines, the rows they became, and the row being executed"));
    layout->addWidget(lines);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    layout->addWidget(status);
    resize(420, 480);

    follow_timer_.setInterval(kFollowIntervalMs);
    connect(&follow_timer_, &QTimer::timeout, this, &ScriptView::follow);
}

void ScriptView::show_script(const QString& path) {
    const ScriptListing& listing = console_.script_listing();
    setWindowTitle(QStringLiteral("Script: %1").arg(QFileInfo(path).fileName()));
    lines->setRowCount(int(listing.size()));
    for (int i = 0; i < int(listing.size()); ++i) {
        const ScriptLine& line = listing[size_t(i)];
        const QString cells[kColumns] = {QString(), QString::number(line.number), line.text,
                                         line.row >= 0 ? QString::number(line.row) : QString()};
        for (int column = 0; column < kColumns; ++column)
            lines->setItem(i, column, new QTableWidgetItem(cells[column]));
    }
    lines->resizeColumnToContents(kMark);
    lines->resizeColumnToContents(kLine);
    lines->resizeColumnToContents(kRow);
    status->setText(
        QStringLiteral("%1 rows from %2 lines").arg(console_.script().instruction_count).arg(listing.size()));
    marked_line_ = -1;
    shown_row_ = -2;
    follow();
    follow_timer_.start();
}

void ScriptView::follow() {
    const int row = runner_.last_step_row();
    if (row == shown_row_) return;
    shown_row_ = row;
    if (marked_line_ >= 0 && marked_line_ < lines->rowCount()) {
        for (int column = 0; column < kColumns; ++column)
            lines->item(marked_line_, column)->setBackground(QBrush());
        lines->item(marked_line_, kMark)->setText(QString());
    }
    marked_line_ = -1;
    const ScriptListing& listing = console_.script_listing();
    for (int i = 0; i < int(listing.size()); ++i) {
        if (listing[size_t(i)].row != row || row < 0) continue;
        marked_line_ = i;
        for (int column = 0; column < kColumns; ++column) lines->item(i, column)->setBackground(kMarked);
        lines->item(i, kMark)->setText(QStringLiteral("▶"));
        lines->scrollToItem(lines->item(i, kText));
        break;
    }
}

}  // namespace snake
