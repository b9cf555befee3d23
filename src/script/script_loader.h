#pragma once
// Reads a motion script (.sna) into a ScriptProgram in one pass: one row per
// instruction line, labels resolved as they are met, loading stopped at the
// first bad line, an over-long line or a full table.
#include "console/script_program.h"

#include <QString>

namespace snake {

// The "read" dialog's two choices; the first is preselected.
inline constexpr const char* kScriptFileFilter = "sna (*.sna);;Alle (*.*)";

inline constexpr int kScriptLineChars = 79;  // longest line that is read
inline constexpr int kScriptTokenSize = 80;  // token buffer, terminator included
// The loader reads at most 1000 rows of at most 79 characters, about 80 KB
// even with CR LF; 1 MB leaves room for plenty of comments and blank lines
// while a stray large file is refused at once instead of read for seconds.
inline constexpr long long kMaxScriptBytes = 1024 * 1024;

// Replaces the rows with the file's; labels, pc and the loop registers stay.
// A file that cannot be opened, is not a regular file (a FIFO, a device, a
// folder) or is larger than kMaxScriptBytes is reported as "No such File",
// with the file and the reason in the detail, and changes nothing.
// The lines read go to listing, when given, with the rows they became.
void load_script(ScriptProgram& program, const QString& path, ScriptListing* listing = nullptr);

// Upper-cases line (at most 79 characters, terminated) in place, then adds at
// most one row or sets one label. A rejected line sets failed; nothing here
// ever clears it. where (the line's number and text) becomes the detail of
// the message about a bad command.
void parse_script_line(ScriptProgram& program, char* line, bool& failed, const QString& where = {});

// Copies the run of non-space characters at or after position into token
// (kScriptTokenSize bytes) and leaves position just behind it. Only the space
// separates tokens; an exhausted line gives an empty token.
void next_token(const char* text, int length, int& position, char* token);

}  // namespace snake
