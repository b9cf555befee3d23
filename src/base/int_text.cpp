/*
 * Vets each character first, so only ASCII digits and one leading sign reach toInt, whose own
 * failure then covers a lone sign and values beyond int.
 */
#include "base/int_text.h"

namespace snake {

std::optional<int> text_to_int(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        const bool sign = i == 0 && (c == u'+' || c == u'-');
        if (!sign && !(c >= u'0' && c <= u'9')) return std::nullopt;
    }
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace snake
