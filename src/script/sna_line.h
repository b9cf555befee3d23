#pragma once
// The grammar of an sna motion script, line by line: how the text splits
// into lines and what one line says. The loader (lines to rows) and the pose
// import (lines to steps) both read scripts through it, so they cannot
// disagree on what a script means. Parsing is silent: what the operator is
// told about a line is up to the caller.
#include "console/script_program.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

namespace snake {

inline constexpr int kScriptLineChars = 79;  // longest line that is read

// Splits a script's bytes into lines the way text-mode reading presents
// them: carriage returns vanish, Ctrl-Z or the end of the bytes ends the
// text, a line feed ends a line and is consumed, and a last line without one
// still counts. A NUL byte ends a line's text (the rest up to the line feed
// is skipped but counts towards its length).
class SnaLineReader {
public:
    explicit SnaLineReader(QByteArrayView text) : text_(text) {}
    // The next line into line; false when no line is left.
    bool next(QByteArray& line);
    // The last line's number, from 1.
    int number() const { return number_; }
    // The last line had more than kScriptLineChars characters.
    bool too_long() const { return too_long_; }

private:
    QByteArrayView text_;
    qsizetype position_ = 0;
    int number_ = 0;
    bool too_long_ = false;
    bool at_end_ = false;
};

// What a line wants that it cannot have.
enum class SnaFault {
    None,
    UnknownCommand,   // the first token is no keyword, label, comment or blank
    BadLabel,         // "$" without a digit behind it
    LabelOutOfRange,  // GO to a label other than 0 to 9
    MissingOperand,
    BadOperand,  // the operand is not a number
};

struct SnaOperand {
    QByteArray token;        // as written, upper-cased
    std::int32_t value = 0;  // saturated at the 32-bit ends
    // A decimal number at the token's start (tab, vertical tab and form
    // feed may precede it, anything may follow it).
    bool number = false;
    // The whole token is a sign and digits within 32 bits.
    bool exact = false;
};

struct SnaLine {
    enum Kind { Blank, Comment, Label, Row };
    Kind kind = Blank;
    QByteArray keyword;  // the first token, upper-cased ("SW", "$1", ";", "FOO")
    ScriptOpcode opcode = OP_SO;
    int operand_count = 0;               // operands read, in written order
    std::array<SnaOperand, 2> operands;  // SE, GO, DO, TIMER: one; SW: channel, width
    int label = -1;                      // the digit of a "$d" line
    SnaFault fault = SnaFault::None;
    QByteArray rest;  // the first token after what the line uses, upper-cased (empty: none)

    bool ok() const { return fault == SnaFault::None; }
    // The operand's name in the keyword's terms ("channel", "width", "interval").
    const char* operand_name(int index) const;
};

// How operands that begin with a number but hold more ("3X", "\t4", or a
// value beyond 32 bits) are read.
enum class SnaNumbers {
    Leading,  // as the loader reads them: the leading number counts, saturated
    Exact,    // such an operand is a BadOperand
};

// What line says. Letters a to z count as upper case; only the space
// separates tokens. Parsing stops at the first fault.
SnaLine parse_sna_line(QByteArrayView line, SnaNumbers numbers = SnaNumbers::Leading);

// A fault in a few words ("SW lacks its width", "\"FAST\" is not a number
// (interval of TIMER)"); text is the line as written.
QString sna_fault_text(const SnaLine& line, QByteArrayView text);

}  // namespace snake
