#include "ui/sinfo_window.h"

#include "base/int_text.h"
#include "base/message.h"
#include "gait/sine_presets.h"
#include "link/wire_clock.h"
#include "ui/screen_fit.h"
#include "ui/vcl_style.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QShortcut>

#include <optional>

namespace snake {

namespace {
// The index arithmetic on param_edits writes this 9 out (9 * column + row, 9 + r, 18 + r), so both
// change together.
constexpr int kRows = 9;
constexpr int kColumnLeft[3] = {40, 110, 180};
const char* const kColumnText[3] = {"500", "0", "1500"};
}  // namespace

TForm2::TForm2(Station& station, QWidget* parent)
    : QWidget(parent), gait(station.sine_gait()), station_(station), console_(station.console()) {
    setWindowTitle(QStringLiteral("SinusForm"));
    // Only closing the main window ends the program, even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(ui::console_font());
    ui::place_window(this, 784, 377, 421, 322);

    using ui::make_control;
    Button1 = make_control<QPushButton>(this, "Button1", 48, 224, 75, 25, QStringLiteral("Cancel"));
    Button2 = make_control<QPushButton>(this, "Button2", 144, 224, 75, 25, QStringLiteral("Start"));
    Button3 = make_control<QPushButton>(this, "Button3", 240, 224, 75, 25, QStringLiteral("Stop"));
    Timer_edit = make_control<QLineEdit>(this, "Timer_edit", 320, 48, 73, 21, QStringLiteral("100"));
    Perio_edit = make_control<QLineEdit>(this, "Perio_edit", 320, 80, 73, 21, QStringLiteral("20"));
    StaticText3 = make_control<QLabel>(this, "StaticText3", 280, 50, 30, 17, QStringLiteral("Timer"));

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);

    // In the free corner above "Timer": moves no designed control.
    LineLoad = make_control<QLabel>(this, "LineLoad", 260, 4, 150, 44);
    LineLoad->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Held = make_control<QLabel>(this, "Held", 320, 102, 88, 40);
    Held->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Held->setWordWrap(true);
    connect(Timer_edit, &QLineEdit::textChanged, this, &TForm2::update_line_load);
    // Skipped ticks, held widths and the reply wait change without an edit here, so typing alone
    // would not keep the labels current.
    line_load_refresh_.setInterval(250);
    connect(&line_load_refresh_, &QTimer::timeout, this, &TForm2::update_line_load);
    line_load_refresh_.start();

    // A shortcut of the window, so Esc works whichever of its fields has the focus.
    auto* stop_all = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop_all, &QShortcut::activated, this, &TForm2::stop_everything);

    ask_save_table = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save the sine table"), QString(),
                                            QStringLiteral("Sine tables (*.sine.json);;All files (*)"));
    };
    ask_load_table = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Load a sine table"), QString(),
                                            QStringLiteral("Sine tables (*.sine.json);;All files (*)"));
    };
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        menu.addAction(QStringLiteral("Travelling wave: spread the phases"), this, &TForm2::spread_phases);
        menu.addSeparator();
        menu.addAction(QStringLiteral("Save table…"), this, [this] {
            const QString path = ask_save_table();
            if (!path.isEmpty()) save_table(path);
        });
        menu.addAction(QStringLiteral("Load table…"), this, [this] {
            const QString path = ask_load_table();
            if (!path.isEmpty()) load_table(path);
        });
        // The signal gives a point within the window, but the menu wants one on the screen.
        menu.exec(mapToGlobal(at));
    });

    FormCreate();
    explain_controls();
}

void TForm2::FormCreate() {
    max_modules = kRows;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < kRows; ++row) {
            // Stored column by column: amplitudes at 0 to 8, phases at 9 to 17, offsets at 18 to
            // 26. The phase of module 2 is at 9 * 1 + 2 = 11.
            param_edits[9 * column + row] =
                ui::make_control<QLineEdit>(this, "param_edit", kColumnLeft[column], 40 + 32 * row, 40, 21,
                                            QString::fromLatin1(kColumnText[column]));
        }
    }
    // Tab reads the table row by row (amplitude, phase, offset of a module),
    // then the two fields on the right, then the buttons below.
    QWidget* previous = nullptr;
    for (QWidget* control : tab_order()) {
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

// The indexes run 0, 9, 18, 1, 10, 19 and on. Fields hidden by SetModuleCount() stay in the chain;
// Qt passes over them when tabbing.
std::vector<QWidget*> TForm2::tab_order() const {
    std::vector<QWidget*> order;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < 3; ++column) order.push_back(param_edits[9 * column + row]);
    order.insert(order.end(), {Timer_edit, Perio_edit, Button1, Button2, Button3});
    return order;
}

void TForm2::explain_controls() {
    using ui::explain;
    using ui::explain_field;
    explain(Button1, QStringLiteral("Stop the sine gait and close this window"));
    explain(Button2, QStringLiteral("Start the sine gait with these values"));
    explain(Button3, QStringLiteral("Stop the sine gait (Esc stops everything)"));
    // "Timer" labels its field; the painted "Punkte pro Periode" the other.
    StaticText3->setBuddy(Timer_edit);
    explain(Timer_edit, QStringLiteral("Tick interval in ms"));
    explain(StaticText3, QStringLiteral("Tick interval in ms"));
    explain_field(Perio_edit, QStringLiteral("Punkte pro Periode"), QStringLiteral("Ticks per sine period"));
    explain(LineLoad, QStringLiteral(
                          "Bytes per second the gait sends against what the line carries; ticks skipped, and "
                          "when the controller's replies hold the line, their round trip"));
    explain(Held,
            QStringLiteral("Widths held at a channel's limit since the console started, whoever sent them"));
    // Rows are numbered as their painted labels are, from 0.
    const char* const column_name[3] = {"Amplitude of module %1", "Phase of module %1 in degrees",
                                        "Offset of module %1"};
    // Shown in the tooltips; painted_texts() paints the same ranges above the columns, so change
    // both.
    const char* const column_range[3] = {" (0 to 1000)", " (-360 to 360)", " (500 to 2500)"};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < kRows; ++row) {
            const QString name = QString::fromLatin1(column_name[column]).arg(row);
            explain_field(param_edits[9 * column + row], name, name + QLatin1String(column_range[column]));
        }
    }
}

void TForm2::setVisible(bool visible) {
    // Before the window system has it, so that its frame lands where asked.
    if (visible && !isVisible()) {
        // Only on the way from hidden to shown: showing an open window again does not move it. A
        // place_on_show that is set replaces keep_on_screen().
        if (place_on_show)
            place_on_show();
        else
            ui::keep_on_screen(this);
    }
    QWidget::setVisible(visible);
}

// Row r starts at 40 + 32 * r, so the last one is at 32 * n + 8: for 3 modules that is 104, with
// the buttons at 139 and an outer height of 209.
void TForm2::SetModuleCount(int n) {
    gait.set_module_count(n);
    // Hidden fields keep their texts, and inputs() still collects them, so a row comes back as it
    // was when n grows again.
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < 3; ++column) param_edits[9 * column + row]->setVisible(row < n);
    const int last_row_top = 32 * n + 8;
    for (QPushButton* b : {Button1, Button2, Button3}) b->move(b->x(), last_row_top + 35);
    // resize() takes the size without the frame, so the frame's height comes off; outer_height()
    // adds it back.
    resize(width(), last_row_top + 105 - ui::kFrameHeight);
    if (isVisible()) ui::keep_on_screen(this);  // grown while open
    update_line_load();
    update();
}

void TForm2::stop_everything() { console_.stop_everything(); }

void TForm2::update_line_load() {
    const std::optional<int> interval = text_to_int(Timer_edit->text());
    const double demand = interval ? sine_line_demand(gait.module_count(), *interval) : 0;
    const double capacity = wire::bytes_per_second(console_.link().baud());
    const bool over = demand > capacity;
    // Running, the corner tells what the gait asks of the line now; stopped,
    // what Start would ask, and what the last run skipped: nothing of a run
    // that ended reads as if it went on.
    const bool running = gait.running();
    QString text;
    if (demand > 0) {
        text = QStringLiteral("%1: %2 B/s %3 %4 B/s")
                   .arg(running ? QStringLiteral("Leitung") : QStringLiteral("bei Start"))
                   .arg(demand, 0, 'f', 0)
                   .arg(over ? QStringLiteral(">") : QStringLiteral("≤"))
                   .arg(capacity, 0, 'f', 0);
    }
    const std::uint64_t skipped = gait.skipped_ticks();
    if (skipped > 0)
        text += (running ? QStringLiteral("\nübersprungen: %1 Ticks")
                         : QStringLiteral("\nzuletzt übersprungen: %1"))
                    .arg(skipped);
    // Why: the controller's replies, not the wire, when it is so (short, to
    // fit the corner).
    const auto waiting = running ? console_.reply_wait() : std::nullopt;
    if (skipped > 0 && waiting) text += QStringLiteral("\nwaiting for replies, %1 ms").arg(waiting->count());
    LineLoad->setText(text);
    const std::uint64_t held = console_.held_widths();
    Held->setText(held > 0 ? QStringLiteral("an Grenzen gehalten: %1").arg(held) : QString());
    QPalette palette = LineLoad->palette();
    palette.setColor(QPalette::WindowText, running && over ? QColor(0xc0, 0x20, 0x20) : QColor(Qt::black));
    LineLoad->setPalette(palette);
}

int TForm2::outer_height() const { return height() + ui::kFrameHeight; }

// close() leads to closeEvent(), which stops the gait once more, so stop() must bear a second
// call.
void TForm2::Button1Click() {
    gait.stop();
    close();
}

// Counterpart of inputs(). All nine rows are written, hidden ones too, so that no old text comes
// back when rows are added.
void TForm2::set_inputs(const SineInputs& table) {
    for (int row = 0; row < kRows; ++row) {
        const auto r = static_cast<size_t>(row);
        param_edits[r]->setText(table.amplitude[r]);
        param_edits[9 + r]->setText(table.phase[r]);
        param_edits[18 + r]->setText(table.offset[r]);
    }
    Timer_edit->setText(table.timer);
    Perio_edit->setText(table.period);
    // Last, so that the line load is worked out from the new interval and the new count together;
    // a change of Timer_edit has already run it with the old count.
    SetModuleCount(table.module_count);
}

bool TForm2::save_table(const QString& path) { return station_.save_sine_table(path, inputs()); }

// The fields are touched only after the file has been read; on failure they stay as they were and
// the reader's error is shown.
bool TForm2::load_table(const QString& path) {
    QString error;
    const std::optional<SineInputs> table = read_sine_table(path, &error);
    if (!table) {
        show_message(error, MessageOwner::Window, QStringLiteral("Loading the sine table %1").arg(path));
        return false;
    }
    set_inputs(*table);
    return true;
}

void TForm2::spread_phases() { set_inputs(travelling_wave(inputs())); }

// The texts go out as typed, without parsing; the count comes from the gait, as no field holds it.
SineInputs TForm2::inputs() const {
    SineInputs in;
    for (int row = 0; row < kRows; ++row) {
        const auto r = static_cast<size_t>(row);
        in.amplitude[r] = param_edits[r]->text();
        in.phase[r] = param_edits[9 + r]->text();
        in.offset[r] = param_edits[18 + r]->text();
    }
    in.timer = Timer_edit->text();
    in.period = Perio_edit->text();
    in.module_count = gait.module_count();
    return in;
}

void TForm2::Button2Click() { gait.start(inputs()); }

void TForm2::Button3Click() { gait.stop(); }

std::vector<TForm2::PaintedText> TForm2::painted_texts() const {
    std::vector<PaintedText> texts;
    // Three pixels below the top of the field it labels: row 2 has its field at 104 and its number
    // at 107.
    for (int r = 0; r < gait.module_count(); ++r)
        texts.push_back({QStringLiteral("%1:").arg(r), QPoint(20, 43 + 32 * r)});
    const PaintedText fixed[] = {
        {QStringLiteral("Amplitude"), {32, 8}},    {QStringLiteral("[0, 1000]"), {32, 22}},
        {QStringLiteral("Phase"), {116, 8}},       {QStringLiteral("[-360, 360]"), {107, 22}},
        {QStringLiteral("Offset"), {185, 8}},      {QStringLiteral("[500, 2500]"), {176, 22}},
        {QStringLiteral("Punkte pro"), {260, 75}}, {QStringLiteral("Periode"), {270, 90}},
    };
    texts.insert(texts.end(), std::begin(fixed), std::end(fixed));
    return texts;
}

// Call it only from paintEvent(): Qt lets a widget be painted on only while its paint event is
// handled.
void TForm2::FormPaint() {
    QPainter painter(this);
    painter.setBackground(palette().color(QPalette::Window));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setPen(palette().color(QPalette::WindowText));
    for (const PaintedText& t : painted_texts())
        painter.drawText(QRect(t.top_left, QSize(200, 20)), Qt::AlignLeft | Qt::AlignTop, t.text);
}

void TForm2::paintEvent(QPaintEvent*) { FormPaint(); }

void TForm2::FormClose() { gait.stop(); }

// Cancel and the title bar both lead here, so closing stops the gait; merely hiding the window
// does not.
void TForm2::closeEvent(QCloseEvent* event) {
    // The window is only hidden: its texts and values stay for the next "Sin".
    FormClose();
    event->accept();
}

}  // namespace snake
