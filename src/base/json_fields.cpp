/*
 * Turns hand-written JSON into checked values, reporting the first problem found as a field path
 * and a reason. read_json_object parses the whole text and refuses repeated keys; the typed reads
 * of JsonFields then go through present, which tells a missing field from one of the wrong kind.
 * An empty result means success, so each read can hand a problem straight back to its caller.
 * Unknown fields are collected apart from this and stop nothing.
 */
#include "base/json_fields.h"

#include "base/json_keys.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace snake {

QString json_type_name(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a truth value");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a text");
    case QJsonValue::Array: return QStringLiteral("a list");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("missing");
}

JsonChecked JsonFields::present(const char* key, QJsonValue& value) const {
    // QJsonObject::value gives Undefined for an absent key, while an explicit null is a value: it
    // passes here and is refused by the typed reads as the wrong kind.
    value = object_.value(QLatin1String(key));
    if (value.isUndefined()) return JsonProblem{field(key), QStringLiteral("missing")};
    return std::nullopt;
}

JsonChecked JsonFields::integer(const char* key, int lowest, int highest, int& out) const {
    QJsonValue value;
    if (auto p = present(key, value)) return p;
    const double d = value.toDouble(std::nan(""));
    // JSON has one number type, so 3.0 is accepted as 3 and 3.5 is refused.
    if (!value.isDouble() || d != std::floor(d)) {
        return JsonProblem{field(key),
                           QStringLiteral("must be a whole number, not %1").arg(json_type_name(value))};
    }
    // Compared as doubles, before the cast: converting a value such as 1e20 to int would be
    // undefined.
    if (d < lowest || d > highest) {
        return JsonProblem{
            field(key), QStringLiteral("%1 is outside %2..%3").arg(d, 0, 'g', 12).arg(lowest).arg(highest)};
    }
    out = static_cast<int>(d);
    return std::nullopt;
}

JsonChecked JsonFields::number(const char* key, double lowest, double highest, double& out) const {
    QJsonValue value;
    if (auto p = present(key, value)) return p;
    if (!value.isDouble()) {
        return JsonProblem{field(key), QStringLiteral("must be a number, not %1").arg(json_type_name(value))};
    }
    const double d = value.toDouble();
    // Written as a negated "inside" test so that a NaN, for which every comparison is false, would
    // be refused as well.
    if (!(d >= lowest && d <= highest)) {
        return JsonProblem{field(key),
                           QStringLiteral("%1 is outside %2..%3").arg(d).arg(lowest).arg(highest)};
    }
    out = d;
    return std::nullopt;
}

JsonChecked JsonFields::text(const char* key, QString& out) const {
    QJsonValue value;
    if (auto p = present(key, value)) return p;
    if (!value.isString()) {
        return JsonProblem{field(key), QStringLiteral("must be a text, not %1").arg(json_type_name(value))};
    }
    out = value.toString();
    return std::nullopt;
}

JsonChecked JsonFields::object(const char* key, QJsonObject& out) const {
    QJsonValue value;
    if (auto p = present(key, value)) return p;
    if (!value.isObject()) {
        return JsonProblem{field(key),
                           QStringLiteral("must be an object, not %1").arg(json_type_name(value))};
    }
    out = value.toObject();
    return std::nullopt;
}

JsonChecked JsonFields::name(const char* key, int max_chars, QString& out) const {
    // out is filled before the two checks below, so a caller must not use it when a problem comes
    // back.
    if (auto p = text(key, out)) return p;
    if (out.trimmed().isEmpty()) return JsonProblem{field(key), QStringLiteral("must not be empty")};
    // Counts UTF-16 units of the text as written, blanks at the ends included, because only the
    // emptiness test trims.
    if (out.size() > max_chars) {
        return JsonProblem{field(key), QStringLiteral("is longer than %1 characters").arg(max_chars)};
    }
    return std::nullopt;
}

void note_unknown_fields(const QJsonObject& object, std::initializer_list<const char*> known,
                         const QString& prefix, QStringList& unknown) {
    for (const QString& key : object.keys()) {
        bool is_known = false;
        for (const char* k : known) is_known = is_known || key == QLatin1String(k);
        // The prefix makes the entry a full path: "channels[0]." and "lowst" give
        // "channels[0].lowst".
        if (!is_known) unknown << prefix + key;
    }
}

JsonObjectRead read_json_object(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return {{},
                JsonProblem{
                    QString(),
                    QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset)}};
    if (!document.isObject()) return {{}, JsonProblem{QString(), QStringLiteral("not a JSON object")}};
    // Must follow the parse: the key search relies on well-formed text, and it needs the raw bytes
    // because the parsed object no longer shows a repeated key.
    if (const auto twice = duplicate_json_key(json))
        return {{}, JsonProblem{*twice, QStringLiteral("is given twice")}};
    return {document.object(), std::nullopt};
}

}  // namespace snake
