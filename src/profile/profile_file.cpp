#include "profile/profile_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snake {

namespace {

// Parsing stops at the first problem; it says where and what.
struct Problem {
    QString field;
    QString text;
};

using Checked = std::optional<Problem>;

QString type_name(const QJsonValue& value) {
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

class Reader {
public:
    Reader(const QJsonObject& object, QString prefix) : object_(object), prefix_(std::move(prefix)) {}

    QString field(const char* key) const { return prefix_ + QLatin1String(key); }

    Checked present(const char* key, QJsonValue& value) const {
        value = object_.value(QLatin1String(key));
        if (value.isUndefined()) return Problem{field(key), QStringLiteral("missing")};
        return std::nullopt;
    }

    Checked integer(const char* key, int lowest, int highest, int& out) const {
        QJsonValue value;
        if (auto p = present(key, value)) return p;
        const double d = value.toDouble(std::nan(""));
        if (!value.isDouble() || d != std::floor(d)) {
            return Problem{field(key),
                           QStringLiteral("must be a whole number, not %1").arg(type_name(value))};
        }
        if (d < lowest || d > highest) {
            return Problem{
                field(key),
                QStringLiteral("%1 is outside %2..%3").arg(d, 0, 'g', 12).arg(lowest).arg(highest)};
        }
        out = static_cast<int>(d);
        return std::nullopt;
    }

    Checked number(const char* key, double lowest, double highest, double& out) const {
        QJsonValue value;
        if (auto p = present(key, value)) return p;
        if (!value.isDouble()) {
            return Problem{field(key), QStringLiteral("must be a number, not %1").arg(type_name(value))};
        }
        const double d = value.toDouble();
        if (!(d >= lowest && d <= highest)) {
            return Problem{field(key),
                           QStringLiteral("%1 is outside %2..%3").arg(d).arg(lowest).arg(highest)};
        }
        out = d;
        return std::nullopt;
    }

    Checked text(const char* key, QString& out) const {
        QJsonValue value;
        if (auto p = present(key, value)) return p;
        if (!value.isString()) {
            return Problem{field(key), QStringLiteral("must be a text, not %1").arg(type_name(value))};
        }
        out = value.toString();
        return std::nullopt;
    }

private:
    const QJsonObject& object_;
    QString prefix_;
};

constexpr int kMaxNameChars = 64;

Checked read_name(const Reader& r, const char* key, QString& out) {
    if (auto p = r.text(key, out)) return p;
    if (out.trimmed().isEmpty()) return Problem{r.field(key), QStringLiteral("must not be empty")};
    if (out.size() > kMaxNameChars) {
        return Problem{r.field(key), QStringLiteral("is longer than %1 characters").arg(kMaxNameChars)};
    }
    return std::nullopt;
}

Checked read_channel(const QJsonValue& entry, int index, int modules, RobotProfile& profile,
                     std::array<bool, servo::kChannels>& seen) {
    const QString where = QStringLiteral("channels[%1]").arg(index);
    if (!entry.isObject())
        return Problem{where, QStringLiteral("must be an object, not %1").arg(type_name(entry))};
    const QJsonObject object = entry.toObject();
    const Reader r(object, where + QLatin1Char('.'));
    int number = 0;
    if (auto p = r.integer("channel", 0, servo::kChannels - 1, number)) return p;
    if (seen[size_t(number)]) {
        return Problem{r.field("channel"), QStringLiteral("channel %1 is listed twice").arg(number)};
    }
    seen[size_t(number)] = true;
    ChannelProfile c;
    if (auto p = read_name(r, "name", c.name)) return p;
    if (auto p = r.integer("lowest", servo::kMinWidth, servo::kMaxWidth, c.lowest)) return p;
    if (auto p = r.integer("highest", servo::kMinWidth, servo::kMaxWidth, c.highest)) return p;
    if (c.lowest > c.highest) {
        return Problem{r.field("lowest"),
                       QStringLiteral("%1 is above highest %2").arg(c.lowest).arg(c.highest)};
    }
    if (auto p = r.integer("trim", -RobotProfile::kMaxTrim, RobotProfile::kMaxTrim, c.trim)) return p;
    if (auto p = r.integer("direction", -1, 1, c.direction)) return p;
    if (c.direction == 0) return Problem{r.field("direction"), QStringLiteral("must be 1 or -1")};
    QJsonValue joint;
    if (auto p = r.present("joint", joint)) return p;
    if (!joint.isNull()) {
        int place = 0;
        if (auto p = r.integer("joint", 0, modules - 1, place)) return p;
        c.joint = place;
    }
    profile.channels[size_t(number)] = c;
    return std::nullopt;
}

Checked read_profile(const QJsonObject& object, RobotProfile& profile) {
    const Reader r(object, QString());
    QString format;
    if (auto p = r.text("format", format)) return p;
    if (format != QLatin1String(kProfileFormat)) {
        return Problem{QStringLiteral("format"),
                       QStringLiteral("\"%1\" is not \"%2\"").arg(format, QLatin1String(kProfileFormat))};
    }
    int version = 0;
    if (auto p = r.integer("version", kProfileVersion, kProfileVersion, version)) return p;
    if (auto p = read_name(r, "name", profile.name)) return p;
    if (auto p = r.integer("modules", 1, RobotProfile::kMaxModules, profile.modules)) return p;
    if (auto p = r.number("link_length_mm", 1, 10'000, profile.link_length_mm)) return p;
    if (auto p = r.number("link_mass_g", 1, 100'000, profile.link_mass_g)) return p;
    if (auto p = r.number("servo_speed_deg_s", 1, 10'000, profile.servo_speed_deg_s)) return p;

    QJsonValue list;
    if (auto p = r.present("channels", list)) return p;
    if (!list.isArray()) {
        return Problem{QStringLiteral("channels"),
                       QStringLiteral("must be a list, not %1").arg(type_name(list))};
    }
    const QJsonArray channels = list.toArray();
    if (channels.size() > servo::kChannels) {
        return Problem{QStringLiteral("channels"), QStringLiteral("lists %1 channels, the controller has %2")
                                                       .arg(channels.size())
                                                       .arg(servo::kChannels)};
    }
    // What a file leaves out is a channel the console knows nothing about.
    for (ChannelProfile& c : profile.channels) c.joint.reset();
    std::array<bool, servo::kChannels> seen{};
    for (int i = 0; i < channels.size(); ++i) {
        if (auto p = read_channel(channels.at(i), i, profile.modules, profile, seen)) return p;
    }
    std::array<int, RobotProfile::kMaxModules> joint_owner;
    joint_owner.fill(-1);
    for (int channel = 0; channel < servo::kChannels; ++channel) {
        const auto& joint = profile.channel(channel).joint;
        if (!joint) continue;
        int& owner = joint_owner[size_t(*joint)];
        if (owner >= 0) {
            return Problem{QStringLiteral("channels[channel %1].joint").arg(channel),
                           QStringLiteral("joint %1 is already channel %2's").arg(*joint).arg(owner)};
        }
        owner = channel;
    }
    return std::nullopt;
}

ProfileRead failed(QString field, QString problem) {
    ProfileRead read;
    read.field = std::move(field);
    read.problem = std::move(problem);
    return read;
}

}  // namespace

QString ProfileRead::message(const QString& path) const {
    if (field.isEmpty())
        return QStringLiteral("Robot profile %1: %2. The profile in use stays.").arg(path, problem);
    return QStringLiteral("Robot profile %1, field %2: %3. The profile in use stays.")
        .arg(path, field, problem);
}

ProfileRead parse_profile(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        return failed(QString(),
                      QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    }
    if (!document.isObject()) return failed(QString(), QStringLiteral("not a JSON object"));
    RobotProfile profile;
    if (const Checked problem = read_profile(document.object(), profile)) {
        return failed(problem->field, problem->text);
    }
    ProfileRead read;
    read.profile = std::move(profile);
    return read;
}

QByteArray profile_json(const RobotProfile& profile) {
    QJsonArray channels;
    for (int i = 0; i < servo::kChannels; ++i) {
        const ChannelProfile& c = profile.channel(i);
        channels.append(
            QJsonObject{{QStringLiteral("channel"), i},
                        {QStringLiteral("name"), c.name},
                        {QStringLiteral("lowest"), c.lowest},
                        {QStringLiteral("highest"), c.highest},
                        {QStringLiteral("trim"), c.trim},
                        {QStringLiteral("direction"), c.direction},
                        {QStringLiteral("joint"), c.joint ? QJsonValue(*c.joint) : QJsonValue()}});
    }
    const QJsonObject object{{QStringLiteral("format"), QLatin1String(kProfileFormat)},
                             {QStringLiteral("version"), kProfileVersion},
                             {QStringLiteral("name"), profile.name},
                             {QStringLiteral("modules"), profile.modules},
                             {QStringLiteral("link_length_mm"), profile.link_length_mm},
                             {QStringLiteral("link_mass_g"), profile.link_mass_g},
                             {QStringLiteral("servo_speed_deg_s"), profile.servo_speed_deg_s},
                             {QStringLiteral("channels"), channels}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

ProfileRead load_profile(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    // Non-blocking: opening a FIFO with no writer must not hang the console.
    const int fd = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(QString(), QString::fromLocal8Bit(std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(QString(), QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode)) return failed(QString(), QStringLiteral("not a regular file"));
    if (info.st_size > kMaxProfileBytes) {
        return failed(QString(), QStringLiteral("%1 bytes, more than a profile's %2")
                                     .arg(qint64(info.st_size))
                                     .arg(kMaxProfileBytes));
    }
    QByteArray bytes;
    bytes.resize(kMaxProfileBytes + 1);
    qint64 total = 0;
    // The file may grow while it is read: never more than the limit.
    while (total <= kMaxProfileBytes) {
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(QString(), QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0) break;
        total += n;
    }
    if (total > kMaxProfileBytes)
        return failed(QString(), QStringLiteral("larger than %1 bytes").arg(kMaxProfileBytes));
    bytes.truncate(total);
    return parse_profile(bytes);
}

QString save_profile(const RobotProfile& profile, const QString& path) {
    QSaveFile file(path);
    const QByteArray bytes = profile_json(profile);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) return file.errorString();
    if (!file.commit()) return file.errorString();
    return {};
}

}  // namespace snake
