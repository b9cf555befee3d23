#pragma once
// The console's text-to-integer conversion for edit fields: optional spaces
// around, an optional sign, decimal digits, within the signed 32-bit range.
// Anything else is not an integer.
#include <QString>

#include <optional>

namespace snake {

std::optional<int> text_to_int(const QString& text);

}  // namespace snake
