#include "script/script_loader.h"

#include "base/message.h"
#include "base/safe_file.h"
#include "console/script_program.h"

#include <cstdint>

namespace snake {

namespace {

// The table is never written past its end.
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

// Adds the row or sets the label the line stands for; a line with a fault
// changes nothing.
void apply(ScriptProgram& p, const SnaLine& line) {
    if (!line.ok()) return;
    const std::int32_t first = line.operands[0].value;
    const std::int32_t second = line.operands[1].value;
    switch (line.kind) {
    case SnaLine::Blank:
    case SnaLine::Comment: return;
    case SnaLine::Label: p.labels[line.label] = p.instruction_count; return;
    case SnaLine::Row: break;
    }
    switch (line.opcode) {
    case OP_SO:
    case OP_SC:
    case OP_OD: add_row(p, line.opcode, 0, 0, false, false); break;
    case OP_SE: add_row(p, OP_SE, first, 0, true, false); break;
    case OP_SW: add_row(p, OP_SW, first, second, true, true); break;
    // The label's row as it stands now: a label defined further down is
    // found only by the next load.
    case OP_GO: add_row(p, OP_GO, p.labels[first], 0, true, false); break;
    case OP_DO:
    case OP_TIMER: add_row(p, line.opcode, 0, first, false, true); break;
    }
}

QString line_at(int number, const QString& text) {
    return QStringLiteral("Line %1: %2").arg(number).arg(text);
}

}  // namespace

void load_script(ScriptProgram& program, const QString& path, ScriptListing* listing) {
    const FileRead file = read_operator_file(path, kMaxScriptBytes);
    if (!file.ok()) {
        show_message(QStringLiteral("No such File"), MessageOwner::Window, file.error);
        return;
    }
    program.instruction_count = 0;
    if (listing) listing->clear();
    SnaLineReader reader(file.bytes);
    QByteArray raw;
    while (reader.next(raw)) {
        if (program.instruction_count >= kScriptRows) break;
        const int number = reader.number();
        if (reader.too_long()) break;
        const QString text = QString::fromLatin1(raw);
        const int rows_before = program.instruction_count;
        const SnaLine line = parse_sna_line(raw);
        apply(program, line);
        if (listing)
            listing->push_back({number, text, program.instruction_count > rows_before ? rows_before : -1});
        switch (line.fault) {
        case SnaFault::None: continue;
        case SnaFault::UnknownCommand:
        case SnaFault::BadLabel:
        case SnaFault::LabelOutOfRange:
            show_message(QStringLiteral(" Ungültiges Kommando!!!"), MessageOwner::Window,
                         line_at(number, text));
            break;
        case SnaFault::MissingOperand:
        case SnaFault::BadOperand: break;  // silently
        }
        break;
    }
}

}  // namespace snake
