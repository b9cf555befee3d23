#pragma once
// Reading the fields of a JSON object that people write by hand (robot
// profiles, saved gaits): each read says which field is wrong and why, in
// words the operator can act on, and stops there.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace snake {

// Where a file went wrong: the field ("channels[2].lowest", or empty for the
// file as a whole) and what is wrong there.
struct JsonProblem {
    QString field;
    QString text;
};
using JsonChecked = std::optional<JsonProblem>;

// The object a hand-written file holds, or why there is none: not JSON,
// not an object, or a key given twice (Qt keeps the last of two equal keys,
// and a second "lowest" must not widen a limit unseen).
struct JsonObjectRead {
    QJsonObject object;
    JsonChecked problem;
};
JsonObjectRead read_json_object(const QByteArray& json);

// "a number", "a text", "missing", ... for a value of the wrong kind.
QString json_type_name(const QJsonValue& value);

class JsonFields {
public:
    // Names a field as prefix + key ("channels[0]." + "lowest").
    JsonFields(const QJsonObject& object, QString prefix) : object_(object), prefix_(std::move(prefix)) {}

    QString field(const char* key) const { return prefix_ + QLatin1String(key); }

    JsonChecked present(const char* key, QJsonValue& value) const;
    JsonChecked integer(const char* key, int lowest, int highest, int& out) const;
    JsonChecked number(const char* key, double lowest, double highest, double& out) const;
    JsonChecked text(const char* key, QString& out) const;
    JsonChecked object(const char* key, QJsonObject& out) const;
    // A text that is not blank and has at most max_chars characters.
    JsonChecked name(const char* key, int max_chars, QString& out) const;

private:
    const QJsonObject& object_;
    QString prefix_;
};

// Fields a newer version may have added are read past, but named, so that a
// misspelt field does not pass for a missing one unnoticed.
void note_unknown_fields(const QJsonObject& object, std::initializer_list<const char*> known,
                         const QString& prefix, QStringList& unknown);

}  // namespace snake
