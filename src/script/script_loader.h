#pragma once
// Reads a motion script (.sna) into script_program in one pass: one row per
// instruction line, labels resolved as they are met, loading stopped at the
// first bad line, an over-long line or a full table.
#include <QString>
#include <functional>

namespace snake {

// The "read" dialog's two choices; the first is preselected.
inline constexpr const char* kScriptFileFilter = "sna (*.sna);;Alle (*.*)";

inline constexpr int kScriptLineChars = 79;  // longest line that is read
inline constexpr int kScriptTokenSize = 80;  // token buffer, terminator included

// The "read" button: choose_file shows the file dialog and returns the chosen
// path, or an empty string when the operator cancelled (nothing changes then).
void read_script(const std::function<QString()>& choose_file);

// Replaces the rows with the file's; labels, pc and the loop registers stay.
// A file that cannot be opened is reported and changes nothing.
void LoadScript(const QString& path);

// Upper-cases line (at most 79 characters, terminated) in place, then adds at
// most one row or sets one label. A rejected line sets failed; nothing here
// ever clears it.
void ParseScriptLine(char* line, bool& failed);

// Copies the run of non-space characters at or after position into token
// (kScriptTokenSize bytes) and leaves position just behind it. Only the space
// separates tokens; an exhausted line gives an empty token.
void next_token(const char* text, int length, int& position, char* token);

}  // namespace snake
