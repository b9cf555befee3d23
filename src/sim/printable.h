#pragma once

#include <string>
#include <string_view>

namespace snake::sim {

// Shows any bytes on one line: printable ASCII as is, CR/LF/TAB/backslash/quote
// as C escapes, everything else as \xHH.
std::string printable_bytes(std::string_view bytes);

}  // namespace snake::sim
