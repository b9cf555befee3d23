/*
 * Turns a gait into JSON and back, and keeps gaits as files in the console's data folder. Reading
 * goes from a name through the name check to a path, then bytes, then a field by field check that
 * stops at the first problem; the outcome, gait or problem, comes back in one GaitRead. Saving
 * runs the other way, but parses its own output before it writes, so the reader's ranges also
 * decide what can be saved. Fields the reader does not know are collected for a warning and do not
 * fail the read.
 */
#include "gait_library/gait_preset.h"

#include "base/json_fields.h"
#include "base/safe_file.h"
#include "drive/drive.h"
#include "profile/profile_store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace snake {

namespace {

// The fastest the drive runs is its shortest period.
constexpr double kMinGaitPeriodS = 1 / DriveRanges::kMaxSpeed;
constexpr double kMaxSpeedBlPerCycle = 100;
// A hundred body lengths a cycle of 0.67 s, of links up to a metre.
constexpr double kMaxSpeedMmS = 1.5e6;
// Applies to finite costs alone: an infinite one is stored as null and skips this range.
constexpr double kMaxCostOfTransport = 1e9;

QString figure(double v) { return QString::number(v, 'g', 6); }

// The sign is kept, so the range check takes both directions and the magnitude is tested apart.
// That second test also refuses 0, which lies inside the range but would make gait_targets divide
// by zero.
JsonChecked read_period(const JsonFields& r, double& out) {
    if (auto p = r.number("period", -kMaxGaitPeriodS, kMaxGaitPeriodS, out)) return p;
    if (std::abs(out) < kMinGaitPeriodS) {
        return JsonProblem{
            QStringLiteral("period"),
            QStringLiteral("%1 s is faster than the drive's %2 cycles a second (at least %3 s either "
                           "way)")
                .arg(figure(out), figure(DriveRanges::kMaxSpeed), figure(kMinGaitPeriodS))};
    }
    return std::nullopt;
}

// Descends two objects, floor and then friction, each read with its own prefix so that a problem
// or an unknown field is named by its full place, such as floor.friction.forward.
JsonChecked read_floor(const JsonFields& r, GaitFriction& friction, QStringList& unknown) {
    QJsonObject floor;
    if (auto p = r.object("floor", floor)) return p;
    const JsonFields f(floor, QStringLiteral("floor."));
    QJsonObject coefficients;
    if (auto p = f.object("friction", coefficients)) return p;
    const JsonFields c(coefficients, QStringLiteral("floor.friction."));
    if (auto p = c.number("forward", 0, kMaxGaitFriction, friction.forward)) return p;
    if (auto p = c.number("backward", 0, kMaxGaitFriction, friction.backward)) return p;
    if (auto p = c.number("sideways", 0, kMaxGaitFriction, friction.sideways)) return p;
    // Each level is compared with its own keys: one call on floor would not look at the keys
    // inside friction.
    note_unknown_fields(floor, {"friction"}, QStringLiteral("floor."), unknown);
    note_unknown_fields(coefficients, {"forward", "backward", "sideways"}, QStringLiteral("floor.friction."),
                        unknown);
    return std::nullopt;
}

// Fills g field by field and returns the first problem, or nothing when all is well. After a
// problem g is only partly filled, which is why parse_gait drops it.
JsonChecked read_gait(const QJsonObject& object, GaitPreset& g, QStringList& unknown) {
    using R = DriveRanges;
    const JsonFields r(object, QString());
    QString format;
    if (auto p = r.text("format", format)) return p;
    if (format != QLatin1String(kGaitFormat)) {
        return JsonProblem{QStringLiteral("format"),
                           QStringLiteral("\"%1\" is not \"%2\"").arg(format, QLatin1String(kGaitFormat))};
    }
    int version = 0;
    // The upper bound is the largest int, not kGaitVersion, so that a newer file gets past this
    // line and is refused below with the message that says so. Checked ahead of the gait's values,
    // whose rules a newer version may have changed.
    if (auto p = r.integer("version", 1, std::numeric_limits<int>::max(), version)) return p;
    if (version > kGaitVersion) {
        return JsonProblem{
            QStringLiteral("version"),
            QStringLiteral("%1 is newer than this console reads (%2)").arg(version).arg(kGaitVersion)};
    }
    if (auto p = r.name("name", kMaxGaitNameChars, g.name)) return p;
    if (auto p = r.integer("modules", Drive::kMinModules, Drive::kMaxModules, g.modules)) return p;
    // Files from before the families are undulations.
    if (object.contains(QLatin1String("family"))) {
        QString family;
        if (auto p = r.text("family", family)) return p;
        const auto named = family_from_name(family.toStdString());
        if (!named) {
            return JsonProblem{
                QStringLiteral("family"),
                QStringLiteral("\"%1\" is none of undulation, sidewinding, rolling").arg(family)};
        }
        g.family = *named;
    }
    if (auto p = r.number("amplitude", R::kMinAmplitude, R::kMaxAmplitude, g.amplitude_deg)) return p;
    // Optional: without the key g keeps the value GaitPreset starts with.
    if (object.contains(QLatin1String("pitch_amplitude"))) {
        if (auto p = r.number("pitch_amplitude", R::kMinPitchAmplitude, R::kMaxPitchAmplitude,
                              g.pitch_amplitude_deg))
            return p;
    }
    if (auto p = r.number("lag", R::kMinLag, R::kMaxLag, g.lag_deg)) return p;
    if (auto p = read_period(r, g.period_s)) return p;
    if (auto p = r.number("turn", R::kMinTurn, R::kMaxTurn, g.turn_deg)) return p;
    if (auto p = r.name("robot", kMaxGaitNameChars, g.robot)) return p;
    if (auto p = read_floor(r, g.friction, unknown)) return p;
    if (auto p =
            r.number("speed_bl_per_cycle", -kMaxSpeedBlPerCycle, kMaxSpeedBlPerCycle, g.speed_bl_per_cycle))
        return p;
    // In the operator's units too; older files have the stride alone.
    if (object.contains(QLatin1String("speed_mm_s"))) {
        if (auto p = r.number("speed_mm_s", -kMaxSpeedMmS, kMaxSpeedMmS, g.speed_mm_s)) return p;
    }
    // JSON has no infinity: a gait that went nowhere has no cost of transport.
    if (object.value(QLatin1String("cost_of_transport")).isNull()) {
        // Only an explicit null lands here. Qt gives Undefined, not null, for a missing key, so a
        // file without the field goes on to r.number instead of passing as infinite.
        g.cost_of_transport = std::numeric_limits<double>::infinity();
    } else if (auto p = r.number("cost_of_transport", 0, kMaxCostOfTransport, g.cost_of_transport)) {
        return p;
    }
    // Must list every key read above, the optional ones too: a field read but left out here would
    // be reported as unknown.
    note_unknown_fields(
        object,
        {"format", "version", "name", "modules", "family", "amplitude", "pitch_amplitude", "lag", "period",
         "turn", "robot", "floor", "speed_bl_per_cycle", "speed_mm_s", "cost_of_transport"},
        QString(), unknown);
    return std::nullopt;
}

GaitRead failed(QString field, QString problem) {
    GaitRead read;
    read.field = std::move(field);
    read.problem = std::move(problem);
    return read;
}

}  // namespace

// Period becomes speed in cycles a second, sign kept: 2 s gives 0.5, -2 s gives -0.5. The period
// must not be 0; read_period ensures that for parsed gaits, other callers must see to it
// themselves. The values are positional, in the order of DriveTargets' members.
DriveTargets gait_targets(const GaitPreset& gait) {
    return {gait.amplitude_deg, gait.lag_deg, 1 / gait.period_s,
            gait.turn_deg,      gait.family,  gait.pitch_amplitude_deg};
}

QString family_text(GaitFamily family) {
    const std::string_view name = family_name(family);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

std::optional<QString> gait_name_problem(const QString& name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("a gait needs a name");
    if (name.size() > kMaxGaitNameChars)
        return QStringLiteral("a gait's name has at most %1 characters").arg(kMaxGaitNameChars);
    // gait_path puts the name into a path as it stands, so a separator here could lead out of the
    // gaits folder.
    if (name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("'%1' is no plain file name: it holds a slash").arg(name);
    if (name.contains(QStringLiteral("..")))
        return QStringLiteral("'%1' is no plain file name: it holds \"..\"").arg(name);
    if (name.startsWith(u'.')) return QStringLiteral("'%1' would be a hidden file").arg(name);
    // The headless drive's options are split at commas.
    if (name.contains(u',')) return QStringLiteral("'%1' holds a comma, which --drive cannot take").arg(name);
    if (name != name.trimmed()) return QStringLiteral("'%1' begins or ends with a space").arg(name);
    // The format category covers invisible characters such as the zero-width space, which
    // trimmed() leaves in place.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("a gait's name holds no control characters");
    return std::nullopt;
}

QString gaits_folder() { return console_data_folder() + QStringLiteral("/gaits"); }

QString gait_path(const QString& name) { return gaits_folder() + u'/' + name + QStringLiteral(".json"); }

// Goes by file names alone, so a listed gait can still fail to load. Names that load_gait would
// refuse are left out.
QStringList saved_gait_names() {
    QStringList names;
    const QFileInfoList files =
        QDir(gaits_folder()).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        // Cuts at the last dot only: slow.v2.json gives slow.v2, which gait_path turns back into
        // the same file.
        const QString name = file.completeBaseName();
        if (!gait_name_problem(name)) names << name;
    }
    return names;
}

QString GaitRead::message() const {
    QString what = problem;
    if (!what.endsWith(u'.')) what += u'.';
    if (field.isEmpty()) return QStringLiteral("Gait %1: %2").arg(path, what);
    // All three go into one arg call, so a %1 or %2 inside the path or the problem is not taken
    // for a placeholder.
    return QStringLiteral("Gait %1, field %2: %3").arg(path, field, what);
}

QString GaitRead::unknown_fields_warning() const {
    if (unknown_fields.isEmpty()) return {};
    return QStringLiteral("Gait %1: this console does not know the field%2 %3; read past.")
        .arg(path, unknown_fields.size() > 1 ? QStringLiteral("s") : QString(),
             unknown_fields.join(QStringLiteral(", ")));
}

// The path stays empty here, since bytes have none; load_gait_file sets it.
GaitRead parse_gait(const QByteArray& json) {
    const JsonObjectRead file = read_json_object(json);
    if (file.problem) return failed(file.problem->field, file.problem->text);
    GaitPreset gait;
    QStringList unknown;
    if (const JsonChecked problem = read_gait(file.object, gait, unknown))
        return failed(problem->field, problem->text);
    GaitRead read;
    read.gait = std::move(gait);
    read.unknown_fields = std::move(unknown);
    return read;
}

// Has to stay in step with read_gait: save_gait parses this output, so a required key missing here
// would stop every save. QJsonObject sorts its keys, so the file's order is not the one below.
QByteArray gait_json(const GaitPreset& g) {
    const QJsonObject friction{{QStringLiteral("forward"), g.friction.forward},
                               {QStringLiteral("backward"), g.friction.backward},
                               {QStringLiteral("sideways"), g.friction.sideways}};
    // Qt writes the shortest digits that read back as the same double.
    const QJsonObject object{
        {QStringLiteral("format"), QLatin1String(kGaitFormat)},
        {QStringLiteral("version"), kGaitVersion},
        {QStringLiteral("name"), g.name},
        {QStringLiteral("modules"), g.modules},
        {QStringLiteral("family"), family_text(g.family)},
        {QStringLiteral("amplitude"), g.amplitude_deg},
        {QStringLiteral("pitch_amplitude"), g.pitch_amplitude_deg},
        {QStringLiteral("lag"), g.lag_deg},
        {QStringLiteral("period"), g.period_s},
        {QStringLiteral("turn"), g.turn_deg},
        {QStringLiteral("robot"), g.robot},
        {QStringLiteral("floor"), QJsonObject{{QStringLiteral("friction"), friction}}},
        {QStringLiteral("speed_bl_per_cycle"), g.speed_bl_per_cycle},
        {QStringLiteral("speed_mm_s"), g.speed_mm_s},
        {QStringLiteral("cost_of_transport"),
         std::isfinite(g.cost_of_transport) ? QJsonValue(g.cost_of_transport) : QJsonValue()}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

GaitRead load_gait_file(const QString& path) {
    const FileRead file = read_operator_file(path, kMaxGaitBytes);
    GaitRead read = file.ok() ? parse_gait(file.bytes) : failed(QString(), file.error);
    // Set for failures as well, because message() names the path in both of its forms.
    read.path = path;
    return read;
}

// The name is checked before a path is made from it; when it is refused, the name stands in for
// the path in the message.
GaitRead load_gait(const QString& name) {
    if (const auto why = gait_name_problem(name)) {
        GaitRead read = failed(QString(), *why);
        read.path = name;
        return read;
    }
    return load_gait_file(gait_path(name));
}

QString save_gait(const GaitPreset& gait, const QString& path) {
    const QByteArray bytes = gait_json(gait);
    // A gait that would not load again, say one with a period of 0, is refused here before the
    // file at path is touched.
    const GaitRead check = parse_gait(bytes);
    if (!check.ok()) return QStringLiteral("field %1: %2").arg(check.field, check.problem);
    return save_operator_file(path, bytes);
}

}  // namespace snake
