#pragma once
// Shared look of the console's windows: designed positions are client-area
// pixels at 96 dpi, and the designed outer sizes include a window frame that
// the window manager adds around the client area.
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <type_traits>

namespace snake::ui {

inline constexpr int kFrameWidth = 8;    // left and right border together
inline constexpr int kFrameHeight = 34;  // title bar and borders

// "MS Sans Serif" at 11 pixels; on machines without it the system's sans
// font at the same pixel height takes its place.
inline QFont console_font() {
    // Liberation Sans has the metrics of the narrow sans fonts the layout was
    // designed with; DejaVu Sans is wider and only the last resort.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// Creates a control of the window with its name, caption or text, and its
// designed rectangle. Labels size themselves to their text, as the designed
// ones do: the designed width is the least, so a wider fallback font never
// clips a caption. Buttons never turn into the window's default button.
template <typename Control>
Control* make_control(QWidget* parent, const char* name, int left, int top, int width, int height,
                      const QString& text = {}) {
    auto* control = new Control(text, parent);
    control->setObjectName(QLatin1String(name));
    if constexpr (std::is_base_of_v<QLabel, Control>) width = std::max(width, control->sizeHint().width());
    if constexpr (std::is_base_of_v<QPushButton, Control>) control->setAutoDefault(false);
    control->setGeometry(left, top, width, height);
    return control;
}

// What a control does, told by its tooltip and, to screen readers, by its
// accessible description. Its name stays its caption (or, for a field, the
// label that is its buddy), so that what is read out and what voice control
// answers to is what the operator sees, and follows when the caption changes.
inline void explain(QWidget* control, const QString& tip) {
    control->setAccessibleDescription(tip);
    control->setToolTip(tip);
}

// A field with no caption and no label of its own (a slider, a box in a
// table of boxes) is named for screen readers, and explained.
inline void explain_field(QWidget* field, const QString& name, const QString& tip) {
    field->setAccessibleName(name);
    explain(field, tip);
}

// Places a top-level window by its designed outer rectangle.
inline void place_window(QWidget* window, int left, int top, int outer_width, int outer_height) {
    window->move(left, top);
    window->resize(outer_width - kFrameWidth, outer_height - kFrameHeight);
}

}  // namespace snake::ui
