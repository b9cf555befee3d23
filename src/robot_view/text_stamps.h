#pragma once
// Texts laid out once and stamped many times. The views repaint 30 times a
// second, mostly with the same words and numbers; laying a text out anew on
// every paint (shaping it) cost more than all the rest of their drawing.
#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <vector>

class QPainter;

namespace snake {

class TextStamps {
public:
    // Texts kept at most; a view's numbers come and go, so the cache is
    // emptied when full rather than growing with every width ever shown.
    static constexpr qsizetype kMostTexts = 2048;

    // The text in the painter's font, its top left at `top_left`.
    void draw(QPainter& p, QPointF top_left, const QString& text);
    // With its baseline's left end at `at`, as QPainter::drawText(QPointF, ...).
    void draw_on_baseline(QPainter& p, QPointF at, const QString& text);
    // Placed in `box` by `align` (left, right or horizontal centre; top,
    // bottom or vertical centre); it is not clipped to the box.
    void draw_in(QPainter& p, const QRectF& box, Qt::Alignment align, const QString& text);
    // Its size in `font`.
    QSizeF size(const QFont& font, const QString& text);

private:
    const QStaticText& stamp(const QFont& font, const QString& text);
    // One view paints in two or three fonts: the texts of each font apart.
    struct FontTexts {
        QFont font;
        QHash<QString, QStaticText> texts;
    };
    std::vector<FontTexts> fonts_;
};

}  // namespace snake
