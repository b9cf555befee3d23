#pragma once
// The main control window: connection, channel choice, the manual command
// buttons, the log, and the buttons of scripts and gaits.
#include "console/console.h"
#include "console/log_window.h"
#include "gait/wave_gait.h"
#include "script/script_runner.h"
#include "station/station.h"
#include "ui/log_follow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

namespace snake {

class TForm2;

class TForm1 final : public QWidget, public LogWindow {
    Q_OBJECT
public:
    // The log of console shows in this window while it lives; "Sin" opens form2.
    TForm1(Station& station, TForm2& form2, QWidget* parent = nullptr);
    ~TForm1() override;

    // LogWindow
    bool debug_ticked() const override;
    void append_line(const QString& line) override;
    void append_lines(const QStringList& lines) override;
    void clear_log() override;
    void set_feedback_caption(const QString& caption) override;
    void show_disconnected() override;
    void show_connected() override;

    void Button1Click();
    void FEButClick();
    // Esc: stops the gaits and a running script at once and discards what
    // has not gone out; sends nothing.
    void stop_everything();
    // Whether the port opened (the window shows "connected" either way).
    bool ConnectPort();
    void DisconnectPort();
    void SOButClick();
    void SFButClick();
    void SEButClick();
    void SDButClick();
    void SCButClick();
    void SGButClick();
    void SWButClick();
    void YTButClick();
    void YFButClick();
    void Button6Click();  // "read"
    void Button7Click();  // "Reset"
    void STEP_butClick();
    void AUTO_butClick();
    void DR_butClick();
    void PA_butClick();
    void Button5Click();  // "Stop" of the wave gaits
    void SIN_butClick();
    WaveMode gait_mode() const { return wave_gait_.mode(); }

    // The open-file dialog of "read": returns the chosen path, or an empty
    // string when the operator cancels. Tests answer it themselves.
    std::function<QString()> OpenDialog1;

    // The selected channel of ChGroup (always one).
    int selected_channel() const;
    void select_channel(int channel);
    QRadioButton* channel_button(int channel) const { return channel_items_[channel]; }
    // The script runner of "Step", "Auto" and "Reset".
    const ScriptRunner& script_runner() const { return script_runner_; }
    // The fifteen buttons that follow the connection state, in their order.
    const std::vector<QPushButton*>& command_buttons() const { return command_buttons_; }
    // Every control in creation order.
    const std::vector<QWidget*>& controls() const { return controls_; }
    // The controls that take the focus, in the order Tab visits them.
    std::vector<QWidget*> tab_order() const;
    // The sine window that "Sin" opens.
    TForm2& sine_window() { return form2_; }

    QLabel* Label1;
    QLabel* Label2;
    QPlainTextEdit* Memo1;
    ui::LogFollow& log_follow() { return *log_follow_; }
    QPushButton* Button1;
    QPushButton* FEBut;
    QPushButton* SOBut;
    QPushButton* SFBut;
    QGroupBox* ChGroup;
    QPushButton* SEBut;
    QPushButton* SDBut;
    QPushButton* SCBut;
    QLineEdit* Edit1;
    QPushButton* SGBut;
    QPushButton* SWBut;
    QCheckBox* DBox;
    QLabel* StaticText1;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QLabel* StaticText4;
    QLabel* StaticText5;
    QLabel* StaticText6;
    QLabel* StaticText7;
    QLabel* StaticText8;
    QPushButton* YTBut;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QPushButton* YFBut;
    QLabel* StaticText9;
    QPushButton* SIN_but;
    QPushButton* DR_but;
    QPushButton* PA_but;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* STEP_but;
    QPushButton* AUTO_but;
    QLineEdit* Edit4;

    // Showing the window keeps it inside the available area of its screen.
    void setVisible(bool visible) override;

    // The log keeps its last lines (kDefaultLogLines unless set here); the
    // first time it lets one go, it says so in a short line of its own.
    static constexpr int kDefaultLogLines = 10000;
    void set_log_line_limit(int lines);

protected:
    // The first activation shows the focus frame on the focused control, as
    // Tab would: the keyboard alone sees where it starts.
    void changeEvent(QEvent* event) override;

signals:
    // "read" loaded a file (whether or not all of it was taken).
    void script_read(const QString& path);
    // "Connect" (or a change of port while connected) tried to open the port.
    void port_connected(bool opened);

private:
    void FormCreate();
    void create_controls();
    void explain_controls();
    void wire_events();
    void set_command_buttons_enabled(bool enabled);
    void mark_channel(int channel, const QColor& colour);

    Console& console_;
    TForm2& form2_;
    // The station's, commanded from here.
    ScriptRunner& script_runner_;
    WaveGait& wave_gait_;
    QButtonGroup channel_group_;
    std::array<QRadioButton*, 10> channel_items_{};
    std::vector<QPushButton*> command_buttons_;
    std::vector<QWidget*> controls_;
    bool log_bound_told_ = false;
    bool focus_shown_ = false;             // the first activation showed the focus frame
    ui::LogFollow* log_follow_ = nullptr;  // the log's, keeping its newest line in view
};

}  // namespace snake
