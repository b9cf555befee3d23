/*
 * Turns a RobotProfile into JSON text and back, to and from a file. On the way in, bytes go
 * through parse_profile to read_profile, which hands the entries of "channels" to read_channel one
 * by one; the first problem ends the reading and travels up as a field path and a text. The result
 * carries a profile only when every check has passed, so a caller gets a complete one or a reason.
 * On the way out, profile_json writes the same fields under the same keys, so the two directions
 * must be changed together.
 */
#include "profile/profile_file.h"

#include "base/json_fields.h"
#include "base/safe_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>

namespace snake {

namespace {

// Parsing stops at the first problem; it says where and what.
constexpr int kMaxNameChars = 64;

JsonChecked read_name(const JsonFields& r, const char* key, QString& out) {
    return r.name(key, kMaxNameChars, out);
}

// index is the entry's place in the list and serves only the error paths; the slot filled comes
// from the entry's own "channel", so entries may stand in any order. modules bounds "joint", so it
// must have been read before. The entry is built in a local ChannelProfile and stored at the end,
// so a refused one never reaches profile.
JsonChecked read_channel(const QJsonValue& entry, int index, int modules, RobotProfile& profile,
                         std::array<bool, servo::kChannels>& seen, QStringList& unknown) {
    const QString where = QStringLiteral("channels[%1]").arg(index);
    if (!entry.isObject())
        return JsonProblem{where, QStringLiteral("must be an object, not %1").arg(json_type_name(entry))};
    const QJsonObject object = entry.toObject();
    const JsonFields r(object, where + QLatin1Char('.'));
    int number = 0;
    if (auto p = r.integer("channel", 0, servo::kChannels - 1, number)) return p;
    // The range asked of integer() above is what lets number index seen and profile.channels.
    // Without this check a second entry for a channel would silently replace the first.
    if (seen[size_t(number)]) {
        return JsonProblem{r.field("channel"), QStringLiteral("channel %1 is listed twice").arg(number)};
    }
    seen[size_t(number)] = true;
    ChannelProfile c;
    if (auto p = read_name(r, "name", c.name)) return p;
    if (auto p = r.integer("lowest", servo::kMinWidth, servo::kMaxWidth, c.lowest)) return p;
    if (auto p = r.integer("highest", servo::kMinWidth, servo::kMaxWidth, c.highest)) return p;
    // Equal limits pass and leave the channel a single width; lowest 1600 with highest 1400 is
    // refused as "1600 is above highest 1400".
    if (c.lowest > c.highest) {
        return JsonProblem{r.field("lowest"),
                           QStringLiteral("%1 is above highest %2").arg(c.lowest).arg(c.highest)};
    }
    if (auto p = r.integer("trim", -RobotProfile::kMaxTrim, RobotProfile::kMaxTrim, c.trim)) return p;
    if (auto p = r.integer("direction", -1, 1, c.direction)) return p;
    // The range -1 to 1 lets 0 through, and a direction of 0 would cancel all computed motion
    // around the centre.
    if (c.direction == 0) return JsonProblem{r.field("direction"), QStringLiteral("must be 1 or -1")};
    // Added later: a joint without it turns about yaw, as every joint did.
    const QJsonValue axis = object.value(QLatin1String("axis"));
    if (!axis.isUndefined()) {
        // toString() gives an empty string for anything that is not a string, so isString()
        // decides below whether the message quotes the value or names its type.
        const QString name = axis.toString();
        if (!axis.isString() || (name != QLatin1String("yaw") && name != QLatin1String("pitch"))) {
            return JsonProblem{r.field("axis"), QStringLiteral("must be \"yaw\" or \"pitch\", not %1")
                                                    .arg(axis.isString() ? QStringLiteral("\"%1\"").arg(name)
                                                                         : json_type_name(axis))};
        }
        c.axis = name == QLatin1String("pitch") ? JointAxis::Pitch : JointAxis::Yaw;
    }
    // The key must be there but may be null, which says the channel is no joint. The raw value is
    // fetched first to tell null from a number; with 9 modules the number may be 0 to 8.
    QJsonValue joint;
    if (auto p = r.present("joint", joint)) return p;
    if (!joint.isNull()) {
        int place = 0;
        if (auto p = r.integer("joint", 0, modules - 1, place)) return p;
        c.joint = place;
    }
    // This list must name every key read above: one left out would be read and still reported as
    // unknown.
    note_unknown_fields(object,
                        {"channel", "name", "lowest", "highest", "trim", "direction", "joint", "axis"},
                        where + QLatin1Char('.'), unknown);
    profile.channels[size_t(number)] = c;
    return std::nullopt;
}

// The order matters: format and version come first, so that a different kind of file is refused
// for that and not for some missing field; link_length_mm precedes the module size derived from
// it, and modules precedes the channels whose joints it bounds.
JsonChecked read_profile(const QJsonObject& object, RobotProfile& profile, QStringList& unknown) {
    const JsonFields r(object, QString());
    QString format;
    if (auto p = r.text("format", format)) return p;
    if (format != QLatin1String(kProfileFormat)) {
        return JsonProblem{QStringLiteral("format"),
                           QStringLiteral("\"%1\" is not \"%2\"").arg(format, QLatin1String(kProfileFormat))};
    }
    int version = 0;
    // Lowest and highest are the same here, so exactly one version is accepted.
    if (auto p = r.integer("version", kProfileVersion, kProfileVersion, version)) return p;
    if (auto p = read_name(r, "name", profile.name)) return p;
    if (auto p = r.integer("modules", 1, RobotProfile::kMaxModules, profile.modules)) return p;
    if (auto p = r.number("link_length_mm", 1, 10'000, profile.link_length_mm)) return p;
    if (auto p = r.number("link_mass_g", 1, 100'000, profile.link_mass_g)) return p;
    if (auto p = r.number("servo_speed_deg_s", 1, 10'000, profile.servo_speed_deg_s)) return p;
    // Added later: a file without it has the servos the console assumed before.
    if (object.contains(QLatin1String("servo_torque_nm"))) {
        if (auto p = r.number("servo_torque_nm", RobotProfile::kMinServoTorqueNm,
                              RobotProfile::kMaxServoTorqueNm, profile.servo_torque_nm))
            return p;
    }
    // Added later: a file without them has half the link length for both,
    // held within the range a file may give, so that what is written reads back.
    profile.module_width_mm = profile.module_height_mm =
        std::clamp(profile.link_length_mm / 2, RobotProfile::kMinSectionMm, RobotProfile::kMaxSectionMm);
    // Each pair points at the member to fill, so width and height are overridden independently and
    // a missing one keeps the value just set. A link of 1 mm gives 0.5, raised to 1; one of 10000
    // mm gives 5000, lowered to 1000.
    for (const auto& [key, value] : {std::pair{"module_width_mm", &profile.module_width_mm},
                                     std::pair{"module_height_mm", &profile.module_height_mm}}) {
        if (!object.contains(QLatin1String(key))) continue;
        if (auto p = r.number(key, RobotProfile::kMinSectionMm, RobotProfile::kMaxSectionMm, *value))
            return p;
    }
    // Added later: a file without it allows the cycle test, as before.
    const QJsonValue cycle_test = object.value(QLatin1String("cycle_test"));
    if (!cycle_test.isUndefined()) {
        if (!cycle_test.isBool()) {
            return JsonProblem{
                QStringLiteral("cycle_test"),
                QStringLiteral("must be true or false, not %1").arg(json_type_name(cycle_test))};
        }
        profile.cycle_test = cycle_test.toBool();
    }

    QJsonValue list;
    if (auto p = r.present("channels", list)) return p;
    if (!list.isArray()) {
        return JsonProblem{QStringLiteral("channels"),
                           QStringLiteral("must be a list, not %1").arg(json_type_name(list))};
    }
    const QJsonArray channels = list.toArray();
    // Entries must name different channels, so a longer list could not pass anyway; checking here
    // names the real cause instead of a repeated channel.
    if (channels.size() > servo::kChannels) {
        return JsonProblem{QStringLiteral("channels"),
                           QStringLiteral("lists %1 channels, the controller has %2")
                               .arg(channels.size())
                               .arg(servo::kChannels)};
    }
    // What a file leaves out is a channel the console knows nothing about.
    for (ChannelProfile& c : profile.channels) c.joint.reset();
    std::array<bool, servo::kChannels> seen{};
    for (int i = 0; i < channels.size(); ++i) {
        if (auto p = read_channel(channels.at(i), i, profile.modules, profile, seen, unknown)) return p;
    }
    note_unknown_fields(
        object,
        {"format", "version", "name", "modules", "link_length_mm", "link_mass_g", "servo_speed_deg_s",
         "servo_torque_nm", "module_width_mm", "module_height_mm", "cycle_test", "channels"},
        QString(), unknown);
    // Maps each joint to the channel that claimed it, -1 for none yet. This waits until the whole
    // list is read and goes by channel number, so the higher channel is the one reported: if 2 and
    // 5 both claim joint 3, the field is "channels[channel 5].joint", whichever came first in the
    // file. A joint that no channel claims is accepted.
    std::array<int, RobotProfile::kMaxModules> joint_owner;
    joint_owner.fill(-1);
    for (int channel = 0; channel < servo::kChannels; ++channel) {
        const auto& joint = profile.channel(channel).joint;
        if (!joint) continue;
        int& owner = joint_owner[size_t(*joint)];
        if (owner >= 0) {
            return JsonProblem{QStringLiteral("channels[channel %1].joint").arg(channel),
                               QStringLiteral("joint %1 is already channel %2's").arg(*joint).arg(owner)};
        }
        owner = channel;
    }
    return std::nullopt;
}

// Leaves profile empty, which is what makes ok() false.
ProfileRead failed(QString field, QString problem) {
    ProfileRead read;
    read.field = std::move(field);
    read.problem = std::move(problem);
    return read;
}

}  // namespace

QString ProfileRead::problem_text(const QString& path) const {
    // The file's own text may end a sentence already (the safe reader's do).
    QString what = problem;
    if (!what.endsWith(QLatin1Char('.'))) what += QLatin1Char('.');
    // Giving arg() all texts in one call fills the places in a single pass, so a "%2" inside a
    // path or a message is not mistaken for a place marker.
    if (field.isEmpty()) return QStringLiteral("Robot profile %1: %2").arg(path, what);
    return QStringLiteral("Robot profile %1, field %2: %3").arg(path, field, what);
}

QString ProfileRead::message(const QString& path) const {
    return problem_text(path) + QStringLiteral(" The profile in use stays.");
}

QString ProfileRead::unknown_fields_warning(const QString& path) const {
    if (unknown_fields.isEmpty()) return {};
    // %2 is only the plural ending: one name gives "field a; it was read past", two give "fields
    // a, b; they were read past".
    return QStringLiteral(
               "Robot profile %1: this console does not know the field%2 %3; %4 read past. The "
               "file was not changed.")
        .arg(path, unknown_fields.size() > 1 ? QStringLiteral("s") : QString(),
             unknown_fields.join(QStringLiteral(", ")),
             unknown_fields.size() > 1 ? QStringLiteral("they were") : QStringLiteral("it was"));
}

// Reading starts from a default RobotProfile, which supplies the optional fields a file leaves
// out. Unknown fields are passed on only with a usable profile; after a problem they are dropped.
ProfileRead parse_profile(const QByteArray& json) {
    const JsonObjectRead file = read_json_object(json);
    if (file.problem) return failed(file.problem->field, file.problem->text);
    RobotProfile profile;
    QStringList unknown;
    if (const JsonChecked problem = read_profile(file.object, profile, unknown)) {
        return failed(problem->field, problem->text);
    }
    ProfileRead read;
    read.profile = std::move(profile);
    read.unknown_fields = std::move(unknown);
    return read;
}

// Writes all channels and the optional fields too, so nothing falls back to a default when read
// again. Values are not checked here: the caller must keep them within what read_profile accepts,
// or the file will not load.
QByteArray profile_json(const RobotProfile& profile) {
    QJsonArray channels;
    for (int i = 0; i < servo::kChannels; ++i) {
        const ChannelProfile& c = profile.channel(i);
        // A channel without a joint is written with an explicit null, because read_channel refuses
        // an entry that lacks the key.
        channels.append(
            QJsonObject{{QStringLiteral("channel"), i},
                        {QStringLiteral("name"), c.name},
                        {QStringLiteral("lowest"), c.lowest},
                        {QStringLiteral("highest"), c.highest},
                        {QStringLiteral("trim"), c.trim},
                        {QStringLiteral("direction"), c.direction},
                        {QStringLiteral("joint"), c.joint ? QJsonValue(*c.joint) : QJsonValue()},
                        {QStringLiteral("axis"),
                         c.axis == JointAxis::Pitch ? QStringLiteral("pitch") : QStringLiteral("yaw")}});
    }
    // A new field needs a place here, in read_profile and in its list of known names, and must be
    // optional there so that existing files still load.
    const QJsonObject object{{QStringLiteral("format"), QLatin1String(kProfileFormat)},
                             {QStringLiteral("version"), kProfileVersion},
                             {QStringLiteral("name"), profile.name},
                             {QStringLiteral("modules"), profile.modules},
                             {QStringLiteral("link_length_mm"), profile.link_length_mm},
                             {QStringLiteral("link_mass_g"), profile.link_mass_g},
                             {QStringLiteral("servo_speed_deg_s"), profile.servo_speed_deg_s},
                             {QStringLiteral("servo_torque_nm"), profile.servo_torque_nm},
                             {QStringLiteral("module_width_mm"), profile.module_width_mm},
                             {QStringLiteral("module_height_mm"), profile.module_height_mm},
                             {QStringLiteral("cycle_test"), profile.cycle_test},
                             {QStringLiteral("channels"), channels}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

ProfileRead load_profile(const QString& path) {
    const FileRead file = read_operator_file(path, kMaxProfileBytes);
    // A failed read concerns the file as a whole, so the field stays empty and problem_text names
    // just the path.
    if (!file.ok()) return failed(QString(), file.error);
    return parse_profile(file.bytes);
}

QString save_profile(const RobotProfile& profile, const QString& path) {
    return save_operator_file(path, profile_json(profile));
}

}  // namespace snake
