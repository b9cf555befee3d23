#include "ui/sinfo_window.h"

#include "ui/vcl_style.h"

#include <QCloseEvent>
#include <QPainter>

namespace snake {

TForm2* Form2 = nullptr;

namespace {
constexpr int kRows = 9;
constexpr int kColumnLeft[3] = {40, 110, 180};
const char* const kColumnText[3] = {"500", "0", "1500"};
}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("SinusForm"));
    // Only closing the main window ends the program, even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(ui::console_font());
    ui::place_window(this, 784, 377, 421, 322);

    auto button = [this](QPushButton*& b, const char* name, int x, const char* text) {
        b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        ui::place(b, x, 224, 75, 25);
    };
    button(Button1, "Button1", 48, "Cancel");
    button(Button2, "Button2", 144, "Start");
    button(Button3, "Button3", 240, "Stop");
    Timer_edit = new QLineEdit(QStringLiteral("100"), this);
    Timer_edit->setObjectName(QStringLiteral("Timer_edit"));
    ui::place(Timer_edit, 320, 48, 73, 21);
    Perio_edit = new QLineEdit(QStringLiteral("20"), this);
    Perio_edit->setObjectName(QStringLiteral("Perio_edit"));
    ui::place(Perio_edit, 320, 80, 73, 21);
    StaticText3 = new QLabel(QStringLiteral("Timer"), this);
    StaticText3->setObjectName(QStringLiteral("StaticText3"));
    ui::place_label(StaticText3, 280, 50, 30, 17);

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(&Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);

    FormCreate();
    Form2 = this;
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::FormCreate() {
    max_modules = kRows;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < kRows; ++row) {
            auto* edit = new QLineEdit(QString::fromLatin1(kColumnText[column]), this);
            edit->setObjectName(QStringLiteral("param_edit_%1_%2").arg(column).arg(row));
            ui::place(edit, kColumnLeft[column], 40 + 32 * row, 40, 21);
            param_edits[9 * column + row] = edit;
        }
    }
    QWidget* previous = Perio_edit;
    for (QLineEdit* edit : param_edits) {
        QWidget::setTabOrder(previous, edit);
        previous = edit;
    }
}

void TForm2::SetModuleCount(int n) {
    gait.module_count = n;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < 3; ++column) param_edits[9 * column + row]->setVisible(row < n);
    const int last_row_top = 32 * n + 8;
    for (QPushButton* b : {Button1, Button2, Button3}) b->move(b->x(), last_row_top + 35);
    resize(width(), last_row_top + 105 - ui::kFrameHeight);
    update();
}

int TForm2::outer_height() const { return height() + ui::kFrameHeight; }

void TForm2::Button1Click() {
    gait.stop();
    close();
}

void TForm2::Button2Click() {
    gait.Button2Click([this](int index) { return param_edits[index]->text(); }, Timer_edit->text(),
                      Perio_edit->text());
}

void TForm2::Button3Click() { gait.Button3Click(); }

void TForm2::Timer1Timer() { gait.Timer1Timer(); }

std::vector<TForm2::PaintedText> TForm2::painted_texts() const {
    std::vector<PaintedText> texts;
    for (int r = 0; r < gait.module_count; ++r)
        texts.push_back({QStringLiteral("%1:").arg(r), QPoint(20, 43 + 32 * r)});
    const PaintedText fixed[] = {
        {QStringLiteral("Amplitude"), {32, 8}},   {QStringLiteral("[0, 1000]"), {32, 22}},
        {QStringLiteral("Phase"), {116, 8}},      {QStringLiteral("[-360, 360]"), {107, 22}},
        {QStringLiteral("Offset"), {185, 8}},     {QStringLiteral("[500, 2500]"), {176, 22}},
        {QStringLiteral("Punkte pro"), {260, 75}}, {QStringLiteral("Periode"), {270, 90}},
    };
    texts.insert(texts.end(), std::begin(fixed), std::end(fixed));
    return texts;
}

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

void TForm2::closeEvent(QCloseEvent* event) {
    // The window is only hidden: its texts and values stay for the next "Sin".
    FormClose();
    event->accept();
}

}  // namespace snake
