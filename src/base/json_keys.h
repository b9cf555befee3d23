#pragma once
// What a JSON reader leaves unsaid. Qt's reader keeps the last of two equal
// keys in an object, so a file that says "lowest" twice would be read as if
// the first never was: files written by hand are checked here first.
#include <QByteArray>
#include <QString>

#include <optional>

namespace snake {

// The first key that appears twice in one object, as a path
// ("channels[2].lowest"), or nothing. json must already have parsed.
std::optional<QString> duplicate_json_key(const QByteArray& json);

}  // namespace snake
