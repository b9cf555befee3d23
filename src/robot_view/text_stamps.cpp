/*
 * Drawing and measuring share one lookup, by font and then by text, which lays a text out on first
 * use and hands back the stored layout afterwards.
 */
#include "robot_view/text_stamps.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace snake {

// The reference points into the cache, so use it before the next call, which may empty or regrow
// the tables.
const QStaticText& TextStamps::stamp(const QFont& font, const QString& text) {
    auto of_font =
        std::find_if(fonts_.begin(), fonts_.end(), [&](const FontTexts& f) { return f.font == font; });
    if (of_font == fonts_.end()) {
        // Fonts change with the desktop's settings, seldom: those gone are let go.
        if (fonts_.size() >= 4) fonts_.clear();
        fonts_.push_back({font, {}});
        // push_back may have moved the vector's storage, so the iterator is taken afresh.
        of_font = fonts_.end() - 1;
    }
    QHash<QString, QStaticText>& texts = of_font->texts;
    auto found = texts.find(text);
    if (found != texts.end()) return *found;
    if (texts.size() >= kMostTexts) texts.clear();
    QStaticText made(text);
    made.setTextFormat(Qt::PlainText);
    made.setPerformanceHint(QStaticText::AggressiveCaching);
    made.prepare(QTransform(), font);
    return *texts.insert(text, made);
}

void TextStamps::draw(QPainter& p, QPointF top_left, const QString& text) {
    p.drawStaticText(top_left, stamp(p.font(), text));
}

void TextStamps::draw_on_baseline(QPainter& p, QPointF at, const QString& text) {
    // Static text is placed by its top left corner: a baseline at y 50 with ascent 12 draws from y
    // 38.
    draw(p, at - QPointF(0, QFontMetricsF(p.font()).ascent()), text);
}

QSizeF TextStamps::size(const QFont& font, const QString& text) { return stamp(font, text).size(); }

void TextStamps::draw_in(QPainter& p, const QRectF& box, Qt::Alignment align, const QString& text) {
    const QStaticText& s = stamp(p.font(), text);
    const QSizeF size = s.size();
    // Left and top apply unless a flag below overrides them.
    double x = box.left(), y = box.top();
    if (align & Qt::AlignRight) x = box.right() - size.width();
    if (align & Qt::AlignHCenter) x = box.center().x() - size.width() / 2;
    if (align & Qt::AlignBottom) y = box.bottom() - size.height();
    if (align & Qt::AlignVCenter) y = box.center().y() - size.height() / 2;
    p.drawStaticText(QPointF(x, y), s);
}

}  // namespace snake
