/*
 * Turns a script's bytes into lines and each line into a record of keyword, operands and fault.
 * SnaLineReader hands out one line per call. parse_sna_line upper-cases a line, splits it at
 * spaces and looks up the first token in the keyword table, which also supplies operand counts and
 * names. The first fault ends the parsing, and sna_fault_text puts it into words from that same
 * record.
 */
#include "script/sna_line.h"

#include <limits>

namespace snake {

namespace {

constexpr char kCtrlZ = 26;  // ends the text, as text-mode reading does

// Reads the operand token's number. Leading tab, vertical tab and form feed
// are skipped, then an optional sign and at least one digit; whatever follows
// the digits is ignored. Values beyond 32 bits saturate.
void read_number(SnaOperand& operand) {
    const QByteArray& token = operand.token;
    qsizetype c = 0;
    while (c < token.size() && (token[c] == '\t' || token[c] == '\v' || token[c] == '\f')) ++c;
    const qsizetype sign_at = c;
    bool negative = false;
    if (c < token.size() && (token[c] == '+' || token[c] == '-')) negative = token[c++] == '-';
    // Without a digit nothing is set: number stays false, which the parser turns into a
    // BadOperand.
    if (c == token.size() || token[c] < '0' || token[c] > '9') return;
    constexpr std::int64_t kCap = std::int64_t{1} << 32;  // beyond either end
    std::int64_t magnitude = 0;
    for (; c < token.size() && token[c] >= '0' && token[c] <= '9'; ++c) {
        // Growth stops once the cap is reached, so a long run of digits cannot overflow 64 bits.
        // The loop still walks over the remaining digits, because exact depends on where c ends.
        if (magnitude < kCap) magnitude = magnitude * 10 + (token[c] - '0');
    }
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    operand.number = true;
    operand.value = static_cast<std::int32_t>(signed_value < kMin   ? kMin
                                              : signed_value > kMax ? kMax
                                                                    : signed_value);
    // "3X" has value 3 but c stops at the X; "3000000000" saturates to 2147483647 and no longer
    // equals signed_value. Neither is exact.
    operand.exact = sign_at == 0 && c == token.size() && signed_value == operand.value;
}

class Tokens {
public:
    // Only a reference is kept, so the text must outlive the Tokens object.
    explicit Tokens(const QByteArray& text) : text_(text) {}
    QByteArray next() {
        while (position_ < text_.size() && text_[position_] == ' ') ++position_;
        const qsizetype start = position_;
        while (position_ < text_.size() && text_[position_] != ' ') ++position_;
        // Past the last token this is empty, which is how the parser notices a missing operand.
        return text_.mid(start, position_ - start);
    }

private:
    const QByteArray& text_;
    qsizetype position_ = 0;
};

struct Keyword {
    const char* word;
    ScriptOpcode opcode;
    int operands;
    const char* names[2];
};

constexpr Keyword kKeywords[] = {
    {"SO", OP_SO, 0, {}},        {"SE", OP_SE, 1, {"channel"}},
    {"SC", OP_SC, 0, {}},        {"SW", OP_SW, 2, {"channel", "width"}},
    {"GO", OP_GO, 1, {"label"}}, {"DO", OP_DO, 1, {"count"}},
    {"OD", OP_OD, 0, {}},        {"TIMER", OP_TIMER, 1, {"interval"}},
};

const Keyword* keyword_of(ScriptOpcode opcode) {
    for (const Keyword& k : kKeywords)
        if (k.opcode == opcode) return &k;
    return nullptr;
}

}  // namespace

bool SnaLineReader::next(QByteArray& line) {
    if (at_end_) return false;
    line.clear();
    qsizetype length = 0;
    bool ended = false;  // a NUL ended the text
    for (;;) {
        if (position_ >= text_.size() || text_[position_] == kCtrlZ) {
            at_end_ = true;
            // Carriage returns are not counted, so a lone one after the last line feed makes no
            // extra line.
            if (length == 0) return false;
            break;
        }
        const char c = text_[position_++];
        if (c == '\r') continue;
        if (c == '\n') break;
        // Counted apart from line's size because bytes behind a NUL are dropped but still count:
        // 10 characters, a NUL and 69 more make 80, which is too long.
        ++length;
        if (c == 0) ended = true;
        if (!ended) line += c;
    }
    ++number_;
    too_long_ = length > kScriptLineChars;
    return true;
}

const char* SnaLine::operand_name(int index) const {
    const Keyword* k = kind == Row ? keyword_of(opcode) : nullptr;
    return k && index >= 0 && index < k->operands ? k->names[index] : "operand";
}

SnaLine parse_sna_line(QByteArrayView text, SnaNumbers numbers) {
    QByteArray upper = text.toByteArray();
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    Tokens tokens(upper);
    SnaLine line;
    line.keyword = tokens.next();
    for (const Keyword& k : kKeywords) {
        // The whole token must match, so "SWX" is not taken for SW.
        if (line.keyword != k.word) continue;
        line.kind = SnaLine::Row;
        line.opcode = k.opcode;
        for (int i = 0; i < k.operands; ++i) {
            SnaOperand& operand = line.operands[size_t(i)];
            operand.token = tokens.next();
            // Counted before the checks, so that on a fault operand_count - 1 is the index of the
            // faulty operand; sna_fault_text relies on this.
            ++line.operand_count;
            read_number(operand);
            // Tested before number, which is false for an empty token too and would report the
            // wrong fault.
            if (operand.token.isEmpty()) {
                line.fault = SnaFault::MissingOperand;
                return line;
            }
            if (!operand.number || (numbers == SnaNumbers::Exact && !operand.exact)) {
                line.fault = SnaFault::BadOperand;
                return line;
            }
        }
        // Only ten labels exist.
        if (k.opcode == OP_GO && (line.operands[0].value < 0 || line.operands[0].value >= kScriptLabels)) {
            line.fault = SnaFault::LabelOutOfRange;
            return line;
        }
        // A surplus token is no fault here; the first one is kept for the caller to judge.
        line.rest = tokens.next();
        return line;
    }
    if (line.keyword.startsWith('$')) {
        line.kind = SnaLine::Label;
        // Only the second character names the label: "$12" is label 1.
        const char digit = line.keyword.size() > 1 ? line.keyword[1] : 0;
        if (digit < '0' || digit > '9') {
            line.fault = SnaFault::BadLabel;
            return line;
        }
        line.label = digit - '0';
        line.rest = tokens.next();
        return line;
    }
    // Only spaces make a blank line: a lone tab is a token and ends as UnknownCommand.
    if (line.keyword.isEmpty()) return line;
    if (line.keyword.startsWith(';')) {
        line.kind = SnaLine::Comment;
        return line;
    }
    line.fault = SnaFault::UnknownCommand;
    return line;
}

QString sna_fault_text(const SnaLine& line, QByteArrayView text) {
    const QString word = QString::fromLatin1(line.keyword);
    // This is -1 when no operand was read; only the two operand faults use it, and they arise
    // after at least one was counted.
    const int last = line.operand_count - 1;
    switch (line.fault) {
    case SnaFault::None: return {};
    case SnaFault::UnknownCommand:
        return QStringLiteral("\"%1\" is not a script command").arg(QString::fromLatin1(text.trimmed()));
    case SnaFault::BadLabel: return QStringLiteral("\"%1\" is not a label ($0 to $9)").arg(word);
    case SnaFault::LabelOutOfRange:
        return QStringLiteral("GO %1: labels are 0 to 9").arg(line.operands[0].value);
    case SnaFault::MissingOperand:
        return QStringLiteral("%1 lacks its %2").arg(word, QLatin1String(line.operand_name(last)));
    case SnaFault::BadOperand:
        return QStringLiteral("\"%1\" is not a number (%2 of %3)")
            .arg(QString::fromLatin1(line.operands[size_t(last)].token),
                 QLatin1String(line.operand_name(last)), word);
    }
    return {};
}

}  // namespace snake
