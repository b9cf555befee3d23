/*
 * Turns a text of drive wishes into settings, lays them over a saved gait's values and drives for
 * a set time on a windowless session. The gait is read first, then the port opens, then the module
 * count and targets go to the drive before it starts. The event loop runs until a timer or an
 * operator message ends it, and the drive's counters are printed before the port closes.
 */
#include "app/headless_drive.h"

#include "base/message.h"
#include "drive/drive.h"

#include <QSet>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace snake {

// The gait must be laid down first, or it would overwrite the named values. With a gait at speed
// 0.3 and speed=0.5 named, the result is 0.5 and the gait's other values stay. The tests ask
// whether a value is present, so a named 0 overrides too.
DriveTargets DriveSettings::targets(const std::optional<GaitPreset>& gait) const {
    DriveTargets t = gait ? gait_targets(*gait) : DriveTargets{};
    if (speed_cps) t.speed_cps = *speed_cps;
    if (turn_deg) t.turn_deg = *turn_deg;
    if (amplitude_deg) t.amplitude_deg = *amplitude_deg;
    if (lag_deg) t.lag_deg = *lag_deg;
    if (pitch_amplitude_deg) t.pitch_amplitude_deg = *pitch_amplitude_deg;
    if (family) t.family = *family;
    return t;
}

// Stops at the first bad part, and only then writes *why. An empty text is accepted and names
// nothing.
std::optional<DriveSettings> parse_drive_settings(const QString& text, QString* why) {
    DriveSettings s;
    using R = DriveRanges;
    // value points into s, so the loop below stores straight into the result. A further numeric
    // setting needs a row in this table and a line in targets().
    struct Field {
        const char* name;
        std::optional<double>* value;
        double lo, hi;
    };
    const Field fields[] = {
        {"speed", &s.speed_cps, R::kMinSpeed, R::kMaxSpeed},
        {"turn", &s.turn_deg, R::kMinTurn, R::kMaxTurn},
        {"amplitude", &s.amplitude_deg, R::kMinAmplitude, R::kMaxAmplitude},
        {"lag", &s.lag_deg, R::kMinLag, R::kMaxLag},
        {"pitch", &s.pitch_amplitude_deg, R::kMinPitchAmplitude, R::kMaxPitchAmplitude},
    };
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QSet<QString> given;
    for (const QString& part : parts) {
        // Without an '=' eq is -1 and left(-1) yields the whole part, so a bare "speed" still
        // finds its field; the eq < 0 test is what refuses it.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString name = part.left(eq).trimmed();
        const Field* field = nullptr;
        for (const Field& f : fields)
            if (name == QLatin1String(f.name)) field = &f;
        const bool gait = name == QLatin1String("gait");
        const bool family = name == QLatin1String("family");
        if (eq < 0 || (!field && !gait && !family)) {
            *why =
                QStringLiteral("'%1' is not one of gait=, family=, speed=, turn=, amplitude=, pitch=, lag=")
                    .arg(part.trimmed());
            return std::nullopt;
        }
        if (given.contains(name)) {
            *why = QStringLiteral("%1 is given twice").arg(name);
            return std::nullopt;
        }
        given.insert(name);
        if (gait) {
            s.gait = part.mid(eq + 1).trimmed();
            if (const auto problem = gait_name_problem(s.gait)) {
                *why = QStringLiteral("gait: %1").arg(*problem);
                return std::nullopt;
            }
            continue;
        }
        if (family) {
            const QString value = part.mid(eq + 1).trimmed();
            s.family = family_from_name(value.toStdString());
            if (!s.family) {
                *why = QStringLiteral("family is undulation, sidewinding or rolling, not '%1'").arg(value);
                return std::nullopt;
            }
            continue;
        }
        bool ok = false;
        const double value = part.mid(eq + 1).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            *why = QStringLiteral("%1 needs a number, not '%2'").arg(name, part.mid(eq + 1).trimmed());
            return std::nullopt;
        }
        if (value < field->lo || value > field->hi) {
            *why = QStringLiteral("%1 must lie within %2..%3").arg(name).arg(field->lo).arg(field->hi);
            return std::nullopt;
        }
        *field->value = value;
    }
    return s;
}

int drive_headless(const HeadlessDrive& run) {
    HeadlessSession session(run.line);
    Console& console = session.console();
    std::optional<GaitPreset> gait;
    if (!run.settings.gait.isEmpty()) {
        // Before the port opens: a gait that cannot be read sends nothing.
        const GaitRead read = load_gait(run.settings.gait);
        // The session's sink puts this message on standard error. No event loop runs yet, so the
        // function has to return by itself.
        if (!read.ok()) {
            show_message(read.message() + QStringLiteral(" Nothing was sent."));
            return 1;
        }
        gait = read.gait;
        // Warnings are printed directly: sent through show_message() they would mark the session
        // as failed.
        if (const QString warning = read.unknown_fields_warning(); !warning.isEmpty())
            print_lines(stderr, QStringLiteral("snake-console: ") + warning);
        if (gait->robot != console.profile().name) {
            print_lines(stderr, QStringLiteral("snake-console: the gait %1 was found on the robot '%2'; this "
                                               "run drives '%3'.")
                                    .arg(run.settings.gait, gait->robot, console.profile().name));
        }
    }
    if (!session.open()) return 1;

    Drive& drive = session.station().drive();
    // A count given for the run wins over the gait's. A gait of 12 modules drives 12, but 8 if 8
    // was given; without a gait run.modules applies.
    drive.set_modules(gait && !run.modules_given ? gait->modules : run.modules);
    drive.set_targets(run.settings.targets(gait));
    // The timer can fire only once exec() runs the loop; 2.5 seconds become 2500 ms.
    QTimer::singleShot(int(std::lround(run.seconds * 1000)), [&session] { session.finish(); });
    drive.start();
    session.exec();
    drive.halt();
    const Drive::Stats& s = drive.stats();
    // The time it really drove: a failure ends it early.
    std::printf(
        "drive: %d modules, %.1f s of %s: %llu ticks, %llu frames, %llu skipped ticks, %llu widths held\n",
        drive.modules(), session.seconds(), family_text(drive.targets().family).toUtf8().constData(),
        static_cast<unsigned long long>(s.ticks), static_cast<unsigned long long>(s.frames),
        static_cast<unsigned long long>(s.skipped), static_cast<unsigned long long>(s.held));
    std::fflush(stdout);
    console.link().close_port();
    // Gives 0 only if the timer reached finish() with no failure before it.
    return session.exit_code();
}

}  // namespace snake
