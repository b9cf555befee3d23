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

// Loading ends at this line: the operator learns where and why.
void report_stop(int number, const QString& text, const QString& why) {
    show_message(
        QStringLiteral("Loading stopped at line %1: %2.\n%3").arg(number).arg(why, line_at(number, text)),
        MessageOwner::Window,
        QStringLiteral("The rows before line %1 are loaded; the rest of the file is not read.").arg(number));
}

// A full table: what is left of the file is lost unless it holds nothing
// but comments and blanks. Returns the first line that would be lost, or 0.
int first_line_past_table(SnaLineReader& reader, QByteArray& raw) {
    do {
        if (reader.too_long()) return reader.number();
        const SnaLine line = parse_sna_line(raw);
        if (!line.ok() || (line.kind != SnaLine::Blank && line.kind != SnaLine::Comment))
            return reader.number();
    } while (reader.next(raw));
    return 0;
}

}  // namespace

ScriptLoad load_script(ScriptProgram& program, const QString& path, ScriptListing* listing) {
    const FileRead file = read_operator_file(path, kMaxScriptBytes);
    if (!file.ok()) {
        show_message(QStringLiteral("No such File"), MessageOwner::Window, file.error);
        return {ScriptLoad::End::NotRead, 0, file.error};
    }
    program.instruction_count = 0;
    if (listing) listing->clear();
    SnaLineReader reader(file.bytes);
    QByteArray raw;
    while (reader.next(raw)) {
        if (program.instruction_count >= kScriptRows) {
            const int lost = first_line_past_table(reader, raw);
            if (lost == 0) break;
            show_message(
                QStringLiteral("The script has more than %1 rows: line %2 and the lines after it are "
                               "not read.")
                    .arg(kScriptRows)
                    .arg(lost),
                MessageOwner::Window,
                QStringLiteral("The table holds %1 rows; they are loaded, up to line %2.")
                    .arg(kScriptRows)
                    .arg(lost - 1));
            return {ScriptLoad::End::Overflow, lost, {}};
        }
        const int number = reader.number();
        if (reader.too_long()) {
            const QString shown = QString::fromLatin1(raw.left(kScriptLineChars)) + QStringLiteral("…");
            const QString why = QStringLiteral("it is longer than %1 characters").arg(kScriptLineChars);
            if (listing) listing->push_back({number, shown, -1, why});
            report_stop(number, shown, why);
            return {ScriptLoad::End::Stopped, number, {}};
        }
        const QString text = QString::fromLatin1(raw);
        const int rows_before = program.instruction_count;
        const SnaLine line = parse_sna_line(raw);
        apply(program, line);
        if (listing) {
            listing->push_back({number, text, program.instruction_count > rows_before ? rows_before : -1,
                                sna_fault_text(line, raw)});
        }
        switch (line.fault) {
        case SnaFault::None: continue;
        case SnaFault::UnknownCommand:
        case SnaFault::BadLabel:
        case SnaFault::LabelOutOfRange:
            show_message(QStringLiteral(" Ungültiges Kommando!!!"), MessageOwner::Window,
                         line_at(number, text));
            break;
        case SnaFault::MissingOperand:
        case SnaFault::BadOperand: report_stop(number, text, sna_fault_text(line, raw)); break;
        }
        return {ScriptLoad::End::Stopped, number, {}};
    }
    return {};
}

}  // namespace snake
