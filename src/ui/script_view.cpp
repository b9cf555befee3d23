/*
 * Shows a script listing as a read-only table and moves a coloured mark along it while the script
 * runs. show_script() fills the table from the console's listing and starts a timer; each tick
 * calls follow(), which asks the runner for its last and its refused row and repaints only on a
 * change. Listing entry i is table row i throughout, so show_script() has to run again whenever
 * the console's listing changes.
 */
#include "ui/script_view.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QVBoxLayout>

namespace snake {

namespace {
// kColumns is the count and sizes the table and each row of cells; a column added before it also
// needs a header label and a cell in show_script().
enum Column { kMark, kLine, kText, kRow, kColumns };
const QColor kMarked(0xff, 0xe8, 0x8c);
const QColor kStopped(0xf4, 0xb4, 0xb4);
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
    status->setTextFormat(Qt::PlainText);  // it quotes the file
    layout->addWidget(status);
    resize(420, 480);

    follow_timer_.setInterval(kFollowIntervalMs);
    // Connected but not started: the table has no items to mark until show_script() fills it.
    connect(&follow_timer_, &QTimer::timeout, this, &ScriptView::follow);
}

void ScriptView::show_script(const QString& path) {
    const ScriptListing& listing = console_.script_listing();
    setWindowTitle(QStringLiteral("Script: %1").arg(QFileInfo(path).fileName()));
    lines->setRowCount(int(listing.size()));
    stopped_line_ = -1;
    for (int i = 0; i < int(listing.size()); ++i) {
        const ScriptLine& line = listing[size_t(i)];
        const QString cells[kColumns] = {QString(), QString::number(line.number), line.text,
                                         line.row >= 0 ? QString::number(line.row) : QString()};
        // The table owns its items and deletes the ones replaced here, so old marks and tooltips
        // vanish with them.
        for (int column = 0; column < kColumns; ++column)
            lines->setItem(i, column, new QTableWidgetItem(cells[column]));
        if (!line.stop.isEmpty()) {
            // Loading stopped here: the rows below were never read.
            stopped_line_ = i;
            lines->item(i, kMark)->setText(QStringLiteral("✖"));
            for (int column = 0; column < kColumns; ++column) {
                lines->item(i, column)->setBackground(kStopped);
                // Escaped: a tooltip would take markup in the file's text for its own.
                lines->item(i, column)->setToolTip(
                    QStringLiteral("<p>Loading stopped here: %1</p>").arg(line.stop.toHtmlEscaped()));
            }
        }
    }
    lines->resizeColumnToContents(kMark);
    lines->resizeColumnToContents(kLine);
    lines->resizeColumnToContents(kRow);
    status->setText(
        QStringLiteral("%1 rows from %2 lines").arg(console_.script().instruction_count).arg(listing.size()));
    if (stopped_line_ >= 0) {
        const ScriptLine& line = listing[size_t(stopped_line_)];
        // The stop text is filled in last, so a "%1" inside it is not taken for a placeholder.
        status->setText(status->text() +
                        QStringLiteral("; loading stopped at line %1: %2").arg(line.number).arg(line.stop));
    }
    marked_line_ = -1;
    // With -2 stored, follow() gets past its early return even when the runner still reports the
    // same rows as before, and so marks the fresh items.
    shown_row_ = -2;
    shown_refused_ = -2;
    follow();
    follow_timer_.start();
}

void ScriptView::follow() {
    const int row = runner_.last_step_row();
    const int refused = runner_.refused_row();
    // Ticks without news leave the table alone, so a user may scroll away between steps.
    if (row == shown_row_ && refused == shown_refused_) return;
    shown_row_ = row;
    shown_refused_ = refused;
    if (marked_line_ >= 0 && marked_line_ < lines->rowCount()) {
        for (int column = 0; column < kColumns; ++column) {
            lines->item(marked_line_, column)->setBackground(QBrush());
            lines->item(marked_line_, column)->setToolTip(QString());
        }
        lines->item(marked_line_, kMark)->setText(QString());
    }
    marked_line_ = -1;
    refused_line_ = -1;
    // The row the run stopped at, when the robot profile refused it, else
    // the one carried out last.
    const int shown = refused >= 0 ? refused : row;
    const ScriptListing& listing = console_.script_listing();
    // Rows and lines count differently: when the first two lines became no row, row 0 is found at
    // i = 2.
    for (int i = 0; i < int(listing.size()); ++i) {
        // Without the test for shown < 0, a negative row from an idle runner could match a line
        // that became no row.
        if (listing[size_t(i)].row != shown || shown < 0) continue;
        marked_line_ = i;
        const bool stopped = refused >= 0;
        if (stopped) refused_line_ = i;
        for (int column = 0; column < kColumns; ++column) {
            lines->item(i, column)->setBackground(stopped ? kStopped : kMarked);
            if (stopped)
                lines->item(i, column)->setToolTip(
                    QStringLiteral("The robot profile refused this row; the run stopped here."));
        }
        lines->item(i, kMark)->setText(stopped ? QStringLiteral("✖") : QStringLiteral("▶"));
        lines->scrollToItem(lines->item(i, kText));
        break;
    }
}

}  // namespace snake
