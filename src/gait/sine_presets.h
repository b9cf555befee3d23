#pragma once
// The sine window's whole table as a file (the 27 fields, Timer, points per
// period and the module count, as typed: Start checks them as always), and
// the travelling-wave preset.
#include "gait/sine_gait.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace snake {

QByteArray sine_table_to_json(const SineInputs& table);
// Empty, with *error saying why, when the file is not such a table.
std::optional<SineInputs> sine_table_from_json(const QByteArray& json, QString* error);

// A table is a few kilobytes; anything much larger is not one.
inline constexpr qint64 kMaxSineTableBytes = 64 * 1024;
// The table in the file at path, read the safe way; empty, with *error
// naming the file and saying why, when there is none.
std::optional<SineInputs> read_sine_table(const QString& path, QString* error);

// The same table with the phases spread evenly over the driven modules
// (0, 360/n, 2·360/n, …), so the wave travels along the snake instead of
// every module swinging in unison.
SineInputs travelling_wave(SineInputs table);

}  // namespace snake
