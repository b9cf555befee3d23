/*
 * Renders control characters as text, one UTF-16 unit at a time.
 */
#include "base/visible_text.h"

namespace snake {

namespace {

bool is_control(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

QString visible_controls(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (is_control(c.unicode())) {
            // Two hex digits, zero-padded: a tab gives \x09, ESC gives \x1b. A backslash already
            // in the text isn't escaped.
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString visible_controls(QByteArrayView latin1) { return visible_controls(QString::fromLatin1(latin1)); }

}  // namespace snake
