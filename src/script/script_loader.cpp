#include "script/script_loader.h"

#include "base/message.h"
#include "base/safe_file.h"
#include "console/script_program.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace snake {

namespace {

constexpr char kCtrlZ = 26;  // ends the text, as text-mode reading does

void show_invalid_command(const QString& where) {
    show_message(QStringLiteral(" Ungültiges Kommando!!!"), MessageOwner::Window, where);
}

// The table is never written past its end, even when a caller parses lines
// by hand after the loader would have stopped.
void add_row(ScriptProgram& p, std::int32_t opcode, std::int32_t operand1, std::int32_t operand2, bool uses1,
             bool uses2) {
    if (p.instruction_count < 0 || p.instruction_count >= kScriptRows) return;
    const int row = p.instruction_count;
    p.opcode[row] = opcode;
    // A row keeps the earlier value of an operand its kind does not use.
    if (uses1) p.operand1[row] = operand1;
    if (uses2) p.operand2[row] = operand2;
    ++p.instruction_count;
}

// Decimal integer at the start of token: tab, vertical tab and form feed may
// precede it, then an optional sign and at least one digit; whatever follows
// the digits is ignored. Values beyond 32 bits saturate.
bool token_to_int(const char* token, std::int32_t& value) {
    const char* c = token;
    while (*c == '\t' || *c == '\v' || *c == '\f') ++c;
    bool negative = false;
    if (*c == '+' || *c == '-') negative = *c++ == '-';
    if (*c < '0' || *c > '9') return false;
    constexpr std::int64_t kCap = std::int64_t{1} << 32;  // beyond either end
    std::int64_t magnitude = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        if (magnitude < kCap) magnitude = magnitude * 10 + (*c - '0');
    }
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    value = static_cast<std::int32_t>(signed_value < kMin ? kMin : signed_value > kMax ? kMax : signed_value);
    return true;
}

bool read_operand(const char* line, int length, int& position, std::int32_t& value) {
    char token[kScriptTokenSize];
    next_token(line, length, position, token);
    return token_to_int(token, value);
}

// Reads the next line of text, from position on, into line
// (kScriptLineChars + 1 bytes) the way the text mode presents it: carriage
// returns vanish, Ctrl-Z or the file's end ends the text, a line feed ends
// the line and is consumed. False when no line is left or the line is too
// long.
bool read_line(const QByteArray& text, qsizetype& position, char* line, bool& at_end) {
    int n = 0;
    for (;;) {
        if (position >= text.size() || text[position] == kCtrlZ) {
            at_end = true;
            if (n == 0) return false;
            break;
        }
        const char c = text[position++];
        if (c == '\r') continue;
        if (c == '\n') break;
        if (n == kScriptLineChars) return false;
        line[n++] = c;
    }
    line[n] = 0;
    return true;
}

}  // namespace

void next_token(const char* text, int length, int& position, char* token) {
    if (position < 0) position = 0;
    while (position < length && text[position] == ' ') ++position;
    int n = 0;
    while (position < length && text[position] != ' ') {
        if (n < kScriptTokenSize - 1) token[n++] = text[position];
        ++position;
    }
    token[n] = 0;
}

void parse_script_line(ScriptProgram& p, char* line, bool& failed, const QString& where) {
    const int length = static_cast<int>(std::strlen(line));
    for (int i = 0; i < length; ++i) {
        if (line[i] >= 'a' && line[i] <= 'z') line[i] = static_cast<char>(line[i] - 'a' + 'A');
    }
    int position = 0;
    char token[kScriptTokenSize];
    next_token(line, length, position, token);
    auto is = [&token](const char* keyword) { return std::strcmp(token, keyword) == 0; };

    std::int32_t first = 0;
    std::int32_t second = 0;
    if (is("SO")) {
        add_row(p, OP_SO, 0, 0, false, false);
    } else if (is("SE")) {
        if (!read_operand(line, length, position, first)) {
            failed = true;
            return;
        }
        add_row(p, OP_SE, first, 0, true, false);
    } else if (is("SC")) {
        add_row(p, OP_SC, 0, 0, false, false);
    } else if (is("SW")) {
        if (!read_operand(line, length, position, first) || !read_operand(line, length, position, second)) {
            failed = true;
            return;
        }
        add_row(p, OP_SW, first, second, true, true);
    } else if (is("GO")) {
        if (!read_operand(line, length, position, first)) {
            failed = true;
            return;
        }
        // Only ten labels exist; any other number is a bad command.
        if (first < 0 || first >= kScriptLabels) {
            show_invalid_command(where);
            failed = true;
            return;
        }
        add_row(p, OP_GO, p.labels[first], 0, true, false);
    } else if (is("DO")) {
        if (!read_operand(line, length, position, second)) {
            failed = true;
            return;
        }
        add_row(p, OP_DO, 0, second, false, true);
    } else if (is("OD")) {
        add_row(p, OP_OD, 0, 0, false, false);
    } else if (is("TIMER")) {
        if (!read_operand(line, length, position, second)) {
            failed = true;
            return;
        }
        add_row(p, OP_TIMER, 0, second, false, true);
    } else if (token[0] == '$') {
        // Only the second character names the label: "$12" is label 1.
        if (token[1] < '0' || token[1] > '9') {
            show_invalid_command(where);
            failed = true;
            return;
        }
        p.labels[token[1] - '0'] = p.instruction_count;
    } else if (token[0] == 0 || token[0] == ';') {
        // blank line or comment
    } else {
        show_invalid_command(where);
        failed = true;
    }
}

void load_script(ScriptProgram& program, const QString& path, ScriptListing* listing) {
    const FileRead file = read_operator_file(path, kMaxScriptBytes);
    if (!file.ok()) {
        show_message(QStringLiteral("No such File"), MessageOwner::Window, file.error);
        return;
    }
    program.instruction_count = 0;
    if (listing) listing->clear();
    bool failed = false;
    bool at_end = false;
    char line[kScriptLineChars + 1];
    qsizetype position = 0;
    int number = 0;
    while (!at_end) {
        if (!read_line(file.bytes, position, line, at_end)) break;
        if (failed) break;
        if (program.instruction_count >= kScriptRows) break;
        ++number;
        const QString text = QString::fromLatin1(line);  // before parsing upper-cases it
        const int rows_before = program.instruction_count;
        parse_script_line(program, line, failed, QStringLiteral("Line %1: %2").arg(number).arg(text));
        if (listing)
            listing->push_back({number, text, program.instruction_count > rows_before ? rows_before : -1});
    }
}

}  // namespace snake
