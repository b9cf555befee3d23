// Every designed control of both windows tells what it does, by its tooltip
// and its accessible description, keeps its caption, and is announced by
// screen readers with what it shows: its caption, or the label that names it.
#include "support/console_windows.h"
#include "support/recorders.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"

#include <QAccessible>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace snake;
using namespace snake::testing;

namespace {

// Builds both windows without connecting them, gathers their widgets into flat lists and compares
// tooltips, captions and accessible texts with fixed expectations. Each widget can be read from
// two sides: caption() asks the widget class, accessible_name() asks Qt's accessibility layer, and
// for buttons and labels the two must agree. State changes are made through the LogWindow
// interface, so no controller is needed to see a caption change. The tables name concrete
// controls, so a renamed caption or a moved field has to be changed here as well.
constexpr int kLongestTip = 90;  // a tooltip is read at a glance

// The cast to QAbstractButton takes in push buttons, check boxes and radio buttons alike. A widget
// of none of these classes gives a null QString, which compares equal to "".
QString caption(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
}

// form.controls() leaves out Label1, Label2 and the ten channel buttons, so they are appended
// here, to a local copy and not to the form's own list.
std::vector<QWidget*> main_window_controls(TForm1& form) {
    std::vector<QWidget*> controls = form.controls();
    controls.push_back(form.Label1);
    controls.push_back(form.Label2);
    for (int i = 0; i < 10; ++i) controls.push_back(form.channel_button(i));
    return controls;
}

// The 27 parameter fields follow the six named controls, which gives the 33 the first test
// expects.
std::vector<QWidget*> sine_window_controls(TForm2& form) {
    std::vector<QWidget*> controls = {form.Button1,    form.Button2,    form.Button3,
                                      form.Timer_edit, form.Perio_edit, form.StaticText3};
    controls.insert(controls.end(), form.param_edits.begin(), form.param_edits.end());
    return controls;
}

class ControlHelp : public ::testing::Test {
protected:
    // Declared before the windows so that it is listening while they are built and is destroyed
    // only after they are gone.
    MessageRecorder recorder;
    ConsoleWindows windows{QStringLiteral("/dev/null-snake")};
};

QString accessible_name(QWidget* control) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<none>");
}

// Edits and the log are left out because their text is content that changes, not a name: Edit1
// shows "512" but is announced as "PW (dez)".
bool has_caption(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QLabel*>(w) != nullptr;
}

TEST_F(ControlHelp, EveryDesignedControlIsNamedByWhatItShowsAndExplainedByItsTip) {
    // The trailing underscore matters: a table called windows would hide the fixture's member,
    // which its own initialisers read.
    const struct {
        const char* window;
        std::vector<QWidget*> controls;
        size_t count;
    } windows_[] = {
        {"main window", main_window_controls(windows.form1), 35 + 2 + 10},
        {"sine window", sine_window_controls(windows.form2), 6 + 27},
    };
    for (const auto& w : windows_) {
        SCOPED_TRACE(w.window);
        // Without the totals, 47 and 33, a control dropped from a list would simply go unchecked
        // by the loop below.
        EXPECT_EQ(w.controls.size(), w.count);
        // A fresh set for each window, since the same name may occur once in both: each has a
        // "Stop" button.
        QSet<QString> focusable_names;
        for (QWidget* control : w.controls) {
            const QString name = accessible_name(control);
            SCOPED_TRACE(qPrintable(control->objectName() + u' ' + name));
            EXPECT_FALSE(control->toolTip().trimmed().isEmpty());
            EXPECT_LE(control->toolTip().size(), kLongestTip);
            EXPECT_FALSE(name.trimmed().isEmpty());
            // A caption is what is read out and what voice control answers
            // to; what the control does is the description.
            if (has_caption(control)) {
                EXPECT_EQ(name, caption(control));
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->text(QAccessible::Description), control->toolTip());
            // Tabbing through a window never meets two controls of one name.
            if (control->focusPolicy() != Qt::NoFocus) {
                // Names are compared in lower case, so "Read" and "read" would clash. Labels that
                // take no focus stay out of the set, which lets the label "Timer" share its name
                // with the field it describes.
                EXPECT_FALSE(focusable_names.contains(name.toLower())) << "named twice";
                focusable_names.insert(name.toLower());
            }
        }
    }
}

TEST_F(ControlHelp, FieldsAreNamedByTheLabelBesideThem) {
    TForm1& f1 = windows.form1;
    TForm2& f2 = windows.form2;
    const struct {
        QWidget* field;
        const char* name;
    } cases[] = {
        {f1.Edit1, "PW (dez)"},
        {f1.Edit4, "Modules"},
        {f2.Timer_edit, "Timer"},
        {f2.Perio_edit, "Punkte pro Periode"},
        {f1.Memo1, "Log"},
        {f1.Edit2, "Cycle test lower width"},
        {f1.Edit3, "Cycle test upper width"},
    };
    for (const auto& c : cases) EXPECT_EQ(accessible_name(c.field), QString::fromUtf8(c.name));
    // The labels of the first four point at their fields, so that a screen
    // reader and a mnemonic reach the field from the label.
    EXPECT_EQ(f1.Label1->buddy(), f1.Edit1);
    EXPECT_EQ(f1.Label2->buddy(), f1.Edit4);
    EXPECT_EQ(f2.StaticText3->buddy(), f2.Timer_edit);
}

// The rows run in order on one form, and each builds on the state the row before left. A name
// fixed when the window was built would still read "Connect" in the second row and fail there.
TEST_F(ControlHelp, NamesFollowTheCaptions) {
    TForm1& f1 = windows.form1;
    LogWindow& log = f1;
    const struct {
        const char* change;
        std::function<void()> make;
        QWidget* control;
        const char* name;
    } cases[] = {
        {"at start", [] {}, f1.Button1, "Connect"},
        {"connected", [&log] { log.show_connected(); }, f1.Button1, "Disconnect"},
        {"disconnected", [&log] { log.show_disconnected(); }, f1.Button1, "Connect"},
        {"at start", [] {}, f1.FEBut, "FE"},
        {"the controller answers", [&log] { log.set_feedback_caption(QStringLiteral("FF")); }, f1.FEBut,
         "FF"},
        {"it stopped answering", [&log] { log.set_feedback_caption(QStringLiteral("FE")); }, f1.FEBut, "FE"},
    };
    for (const auto& c : cases) {
        c.make();
        EXPECT_EQ(accessible_name(c.control), QString::fromUtf8(c.name)) << c.change;
    }
}

// For edits the caption is the text they start with. param_edits[13] stands for the whole table:
// 13 = 9 * 1 + 4, the phase in row 4.
TEST_F(ControlHelp, CaptionsStayAsDesigned) {
    TForm1& f1 = windows.form1;
    TForm2& f2 = windows.form2;
    const struct {
        QWidget* control;
        const char* caption;
    } cases[] = {
        {f1.SOBut, "SO"},          {f1.SFBut, "SF"},
        {f1.SEBut, "SE"},          {f1.YTBut, "YT"},
        {f1.Button1, "Connect"},   {f1.FEBut, "FE"},
        {f1.Button5, "Stop"},      {f1.Button6, "read"},
        {f1.DBox, "Debug"},        {f1.Edit2, "64"},
        {f1.Edit3, "192"},         {f1.Edit1, "512"},
        {f1.Label1, "PW (dez)"},   {f1.Memo1, "Memo1"},
        {f1.ChGroup, ""},          {f1.channel_button(3), "Ch3"},
        {f2.Button1, "Cancel"},    {f2.Button2, "Start"},
        {f2.Button3, "Stop"},      {f2.Timer_edit, "100"},
        {f2.Perio_edit, "20"},     {f2.StaticText3, "Timer"},
        {f2.param_edits[13], "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(caption(c.control), QString::fromUtf8(c.caption)) << c.caption;
}

TEST_F(ControlHelp, NamesFollowWhatEachControlAddresses) {
    TForm1& f1 = windows.form1;
    TForm2& f2 = windows.form2;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(f1.channel_button(i)->toolTip().startsWith(QStringLiteral("Channel %1 ").arg(i)));
    // The rows carry the painted row numbers; the columns are amplitude,
    // phase and offset.
    const char* const columns[3] = {"Amplitude of module %1", "Phase of module %1 in degrees",
                                    "Offset of module %1"};
    // The fields are stored column by column, nine to a column, so index 13 must be named "Phase
    // of module 4 in degrees".
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 9; ++row)
            EXPECT_EQ(accessible_name(f2.param_edits[9 * column + row]),
                      QString::fromLatin1(columns[column]).arg(row));
    // Each command button names the frame it sends.
    const struct {
        // The tip has to end with the frame's name, as in "send SO"; text added after it breaks
        // the check.
        QPushButton* button;
        const char* frame;
    } commands[] = {{f1.SOBut, "SO"}, {f1.SFBut, "SF"}, {f1.SEBut, "SE"}, {f1.SDBut, "SD"}, {f1.SCBut, "SC"},
                    {f1.SGBut, "SG"}, {f1.SWBut, "SW"}, {f1.YTBut, "YT"}, {f1.YFBut, "YF"}};
    for (const auto& c : commands)
        EXPECT_TRUE(c.button->toolTip().endsWith(QStringLiteral("send %1").arg(QLatin1String(c.frame))))
            << c.button->toolTip().toStdString();
    // FE turns into FF once the controller answers: the tip covers both.
    EXPECT_TRUE(f1.FEBut->toolTip().contains(QLatin1String("(FE)")) &&
                f1.FEBut->toolTip().contains(QLatin1String("(FF)")));
    // Where stopping is the point, Esc is mentioned.
    for (QWidget* stop : {static_cast<QWidget*>(f1.Button5), static_cast<QWidget*>(f2.Button3)})
        EXPECT_TRUE(stop->toolTip().contains(QLatin1String("Esc"))) << stop->toolTip().toStdString();
}

}  // namespace
