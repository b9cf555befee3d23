#pragma once
// The sine parameter window: one row of amplitude, phase and offset per
// module, the tick interval and the period, and Cancel / Start / Stop.
#include "console/console.h"
#include "gait/sine_gait.h"
#include "station/station.h"

#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

namespace snake {

class TForm2 final : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(Station& station, QWidget* parent = nullptr);

    // Shows rows 0..n-1 (2 <= n <= max_modules), hides the others with their
    // texts kept, moves the buttons and resizes the window, which stays on
    // the screen.
    void SetModuleCount(int n);
    int module_count() const { return gait.module_count(); }
    // Designed outer height: the client area plus the window frame.
    int outer_height() const;

    void Button1Click();  // Cancel
    void Button2Click();  // Start
    void Button3Click();  // Stop
    // The typed values as they stand, for Start.
    SineInputs inputs() const;
    // Puts a table into the fields (and its module count into force).
    void set_inputs(const SineInputs& table);

    // Beside the designed controls, in the window's context menu: the whole
    // table to a file and back, and the travelling-wave preset.
    bool save_table(const QString& path);
    bool load_table(const QString& path);
    void spread_phases();  // the travelling wave
    // The file dialogs, replaceable in tests: a path, or empty to cancel.
    std::function<QString()> ask_save_table;
    std::function<QString()> ask_load_table;

    struct PaintedText {
        QString text;
        QPoint top_left;
    };
    // What FormPaint draws: the row labels and the fixed headings.
    std::vector<PaintedText> painted_texts() const;

    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QLineEdit* Timer_edit;
    QLineEdit* Perio_edit;
    QLabel* StaticText3;
    // Beside the designed controls: what the gait asks of the line against
    // what it carries, and the ticks the current run had to skip.
    QLabel* LineLoad;
    // Under "Perio_edit", clear of the buttons at any module count: the
    // console's widths held at a channel's limit, whoever sent them.
    QLabel* Held;
    // Column c, row r is element 9 * c + r: amplitude, phase, offset.
    std::array<QLineEdit*, 27> param_edits{};
    int max_modules = 0;
    SineGait& gait;  // the station's

    // The fields and buttons in the order Tab visits them.
    std::vector<QWidget*> tab_order() const;

    // Esc: stops everything that moves the robot.
    void stop_everything();
    // Shows the gait's demand on the line for the typed Timer and the module
    // count, and the ticks skipped so far.
    void update_line_load();

    // Showing the window keeps it inside the available area of its screen,
    // or places it by place_on_show when that is set (the workspace's rule).
    void setVisible(bool visible) override;
    std::function<void()> place_on_show;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormPaint();
    void FormClose();
    void explain_controls();

    Station& station_;
    Console& console_;
    QTimer line_load_refresh_;
};

}  // namespace snake
