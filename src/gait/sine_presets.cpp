/*
 * Turns the sine window's table into JSON text and back, and fills in phases for a travelling
 * wave. Reading goes from file bytes through syntax, duplicate keys, format mark and module count
 * to the texts, and the first failed check ends it with a message and no table. Only shape and
 * types are checked here: the typed texts pass through unparsed, so a table that loads can still
 * be rejected by SineGait::start.
 */
#include "gait/sine_presets.h"

#include "base/json_keys.h"
#include "base/safe_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace snake {

namespace {

// Written into each table and compared exactly on reading, so changing it makes tables saved
// earlier unreadable.
constexpr const char* kFormat = "snake-console sine table";

// Stores all nine texts whatever the module count, since read_column accepts no other length.
QJsonArray column(const std::array<QString, kMaxSineModules>& texts) {
    QJsonArray out;
    for (const QString& text : texts) out.append(text);
    return out;
}

// May leave texts partly overwritten on failure; the caller then drops the whole table.
bool read_column(const QJsonObject& object, const char* name, std::array<QString, kMaxSineModules>& texts,
                 QString* error) {
    const QJsonValue value = object.value(QLatin1String(name));
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != kMaxSineModules) {
        *error =
            QStringLiteral("\"%1\" must be a list of %2 texts").arg(QLatin1String(name)).arg(kMaxSineModules);
        return false;
    }
    for (int i = 0; i < kMaxSineModules; ++i) {
        if (!array[i].isString()) {
            *error = QStringLiteral("\"%1\" must hold texts").arg(QLatin1String(name));
            return false;
        }
        texts[size_t(i)] = array[i].toString();
    }
    return true;
}

}  // namespace

QByteArray sine_table_to_json(const SineInputs& table) {
    QJsonObject object;
    object.insert(QStringLiteral("format"), QLatin1String(kFormat));
    object.insert(QStringLiteral("modules"), table.module_count);
    object.insert(QStringLiteral("timer"), table.timer);
    object.insert(QStringLiteral("period"), table.period);
    object.insert(QStringLiteral("amplitude"), column(table.amplitude));
    object.insert(QStringLiteral("phase"), column(table.phase));
    object.insert(QStringLiteral("offset"), column(table.offset));
    return QJsonDocument(object).toJson();
}

std::optional<SineInputs> sine_table_from_json(const QByteArray& json, QString* error) {
    QString why;
    // Lets the code below, read_column included, write *error without a null check.
    if (!error) error = &why;
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("not a sine table: %1").arg(parse.errorString());
        return std::nullopt;
    }
    // Looks at the raw bytes because a QJsonObject holds just one value per key, so a repeat no
    // longer shows there.
    if (const std::optional<QString> twice = duplicate_json_key(json)) {
        *error = QStringLiteral("not a sine table: the key \"%1\" is given twice").arg(*twice);
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("format")).toString() != QLatin1String(kFormat)) {
        *error = QStringLiteral("not a sine table of this console");
        return std::nullopt;
    }
    SineInputs table;
    // A missing, non-numeric or fractional count becomes -1 and fails the range check below.
    table.module_count = object.value(QStringLiteral("modules")).toInt(-1);
    if (table.module_count < 2 || table.module_count > kMaxSineModules) {
        *error = QStringLiteral("\"modules\" must be 2 to %1").arg(kMaxSineModules);
        return std::nullopt;
    }
    const QJsonValue timer = object.value(QStringLiteral("timer"));
    const QJsonValue period = object.value(QStringLiteral("period"));
    if (!timer.isString() || !period.isString()) {
        *error = QStringLiteral("\"timer\" and \"period\" must be texts");
        return std::nullopt;
    }
    table.timer = timer.toString();
    table.period = period.toString();
    if (!read_column(object, "amplitude", table.amplitude, error) ||
        !read_column(object, "phase", table.phase, error) ||
        !read_column(object, "offset", table.offset, error))
        return std::nullopt;
    return table;
}

std::optional<SineInputs> read_sine_table(const QString& path, QString* error) {
    QString why;
    if (!error) error = &why;
    const FileRead file = read_operator_file(path, kMaxSineTableBytes);
    if (!file.ok()) {
        *error = file.error;
        return std::nullopt;
    }
    std::optional<SineInputs> table = sine_table_from_json(file.bytes, error);
    // Both texts go into a single arg call, so a "%2" within the path is not taken for a
    // placeholder.
    if (!table) *error = QStringLiteral("%1: %2").arg(path, *error);
    return table;
}

// Four modules get 0, -90, -180 and -270; with seven, module 1 gets -51.43 rounded to -51, as
// start accepts only integers. Modules from n on keep their phase.
SineInputs travelling_wave(SineInputs table) {
    // Keeps the divisor above zero and the index inside the array for any module count.
    const int n = std::clamp(table.module_count, 1, kMaxSineModules);
    // Each module lags its head-side neighbour, so the wave runs from head
    // to tail and the snake crawls forward (a leading tail would back it up).
    for (int i = 0; i < n; ++i) table.phase[size_t(i)] = QString::number(int(std::lround(-360.0 * i / n)));
    return table;
}

}  // namespace snake
