#pragma once
// Reads a motion script (.sna) into a ScriptProgram in one pass: one row per
// instruction line, labels resolved as they are met, loading stopped at the
// first bad line, an over-long line or a full table.
#include "console/script_program.h"
#include "script/sna_line.h"

#include <QString>

namespace snake {

// The "read" dialog's two choices; the first is preselected.
inline constexpr const char* kScriptFileFilter = "sna (*.sna);;Alle (*.*)";

// The loader reads at most 1000 rows of at most 79 characters, about 80 KB
// even with CR LF; 1 MB leaves room for plenty of comments and blank lines
// while a stray large file is refused at once instead of read for seconds.
inline constexpr long long kMaxScriptBytes = 1024 * 1024;

// Replaces the rows with the file's; labels, pc and the loop registers stay.
// A file that cannot be opened, is not a regular file (a FIFO, a device, a
// folder) or is larger than kMaxScriptBytes is reported as "No such File",
// with the file and the reason in the detail, and changes nothing.
// A line that is no command is reported as " Ungültiges Kommando!!!" with
// its number and text in the detail. A line that is too long or lacks a
// valid operand is reported with its number, its text and why. Either ends
// the loading there; the rows before it stay loaded. A full table keeps its
// kScriptRows rows, and a line past it that is more than a comment or a
// blank is reported: it and the lines after it are not read.
// The lines read go to listing, when given, with the rows they became and
// the reason where loading stopped.
struct ScriptLoad {
    enum class End {
        Whole,     // every line was read
        NotRead,   // the file could not be read; nothing changed
        Stopped,   // a bad or over-long line ended the loading
        Overflow,  // the table was full with lines left
    };
    End end = End::Whole;
    int line = 0;   // Stopped: that line; Overflow: the first line not read
    QString error;  // NotRead: the file and why
    bool whole() const { return end == End::Whole; }
};
ScriptLoad load_script(ScriptProgram& program, const QString& path, ScriptListing* listing = nullptr);

}  // namespace snake
