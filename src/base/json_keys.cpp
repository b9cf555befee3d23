/*
 * Finds the first key given twice within one JSON object by walking the raw text once. value looks
 * at the next character and hands over to object, array or string, which call back into value for
 * nested content, all moving the one shared position i_ forward. The path grows on the way down,
 * and a path that is found is passed up unchanged through every level. For {"a":[{"b":1,"b":2}]}
 * the paths run a, a[0], a[0].b, and the second b returns "a[0].b".
 */
#include "base/json_keys.h"

#include <QSet>

namespace snake {

namespace {

// A walk over text that Qt's reader has already accepted: it only needs to
// find keys and skip values, never to report malformed input.
class KeyWalk {
public:
    explicit KeyWalk(const QByteArray& json) : s_(json) {}

    // Nothing returned means that no key was repeated in this value, and i_ then stands just past
    // it.
    std::optional<QString> value(const QString& path, int depth) {
        skip_space();
        if (at_end() || depth > kMaxDepth) return std::nullopt;
        const char c = s_[i_];
        if (c == '{') return object(path, depth);
        if (c == '[') return array(path, depth);
        if (c == '"') {
            string();
            return std::nullopt;
        }
        // A number, true, false or null.
        while (!at_end() && !is_end_of_scalar(s_[i_])) ++i_;
        return std::nullopt;
    }

private:
    static constexpr int kMaxDepth = 1024;

    bool at_end() const { return i_ >= s_.size(); }
    static bool is_end_of_scalar(char c) {
        return c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    void skip_space() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }

    // Reads a string token and returns its text, escapes decoded, so that
    // "a" and "\u0061" are the same key.
    QString string() {
        ++i_;  // the opening quote
        QString text;
        // Plain bytes are gathered and decoded together, since decoding byte by byte would break a
        // UTF-8 character of several bytes.
        QByteArray run;
        const auto flush = [&] {
            text += QString::fromUtf8(run);
            run.clear();
        };
        while (!at_end() && s_[i_] != '"') {
            if (s_[i_] != '\\') {
                run += s_[i_++];
                continue;
            }
            // What came before the escape must go into text first, or the characters would change
            // order.
            flush();
            ++i_;
            if (at_end()) break;
            const char e = s_[i_++];
            switch (e) {
            case 'b': text += QChar(u'\b'); break;
            case 'f': text += QChar(u'\f'); break;
            case 'n': text += QChar(u'\n'); break;
            case 'r': text += QChar(u'\r'); break;
            case 't': text += QChar(u'\t'); break;
            case 'u': {
                bool ok = false;
                const ushort unit = s_.mid(i_, 4).toUShort(&ok, 16);
                i_ += 4;
                // Each escape adds one UTF-16 unit, so a surrogate pair written as two escapes
                // joins up into one character in the QString.
                text += QChar(ok ? unit : 0xfffd);
                break;
            }
            // A quote, backslash or slash stands for itself. An escaped quote is consumed here and
            // so does not end the loop.
            default: text += QChar(QLatin1Char(e)); break;
            }
        }
        flush();
        ++i_;  // the closing quote
        return text;
    }

    std::optional<QString> object(const QString& path, int depth) {
        ++i_;
        // A new set for each object: the same key in two sibling objects is no repeat.
        QSet<QString> keys;
        for (;;) {
            skip_space();
            if (at_end()) return std::nullopt;
            if (s_[i_] == '}') {
                ++i_;
                return std::nullopt;
            }
            // Commas are skipped like space, as the parser has already checked where they stand.
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            const QString key = string();
            const QString here = path.isEmpty() ? key : path + QLatin1Char('.') + key;
            if (keys.contains(key)) return here;
            keys.insert(key);
            skip_space();
            if (!at_end() && s_[i_] == ':') ++i_;
            if (auto found = value(here, depth + 1)) return found;
        }
    }

    std::optional<QString> array(const QString& path, int depth) {
        ++i_;
        for (int index = 0;;) {
            skip_space();
            if (at_end()) return std::nullopt;
            if (s_[i_] == ']') {
                ++i_;
                return std::nullopt;
            }
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            // The index moves on only when an element is read, so the third element is [2]
            // whatever spaces and commas lie between.
            if (auto found = value(QStringLiteral("%1[%2]").arg(path).arg(index++), depth + 1)) return found;
        }
    }

    // Held by reference: the bytes must outlive the walk.
    const QByteArray& s_;
    qsizetype i_ = 0;
};

}  // namespace

std::optional<QString> duplicate_json_key(const QByteArray& json) {
    return KeyWalk(json).value(QString(), 0);
}

}  // namespace snake
