#include "app/headless_drive.h"

#include "drive/drive.h"

#include <QSet>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace snake {

std::optional<DriveTargets> parse_drive_settings(const QString& text, QString* why) {
    DriveTargets t;
    using R = DriveRanges;
    struct Field {
        const char* name;
        double* value;
        double lo, hi;
    };
    const Field fields[] = {
        {"speed", &t.speed_cps, R::kMinSpeed, R::kMaxSpeed},
        {"turn", &t.turn_deg, R::kMinTurn, R::kMaxTurn},
        {"amplitude", &t.amplitude_deg, R::kMinAmplitude, R::kMaxAmplitude},
        {"lag", &t.lag_deg, R::kMinLag, R::kMaxLag},
    };
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QSet<QString> given;
    for (const QString& part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString name = part.left(eq).trimmed();
        const Field* field = nullptr;
        for (const Field& f : fields)
            if (name == QLatin1String(f.name)) field = &f;
        if (eq < 0 || !field) {
            *why = QStringLiteral("'%1' is not one of speed=, turn=, amplitude=, lag=").arg(part.trimmed());
            return std::nullopt;
        }
        if (given.contains(name)) {
            *why = QStringLiteral("%1 is given twice").arg(name);
            return std::nullopt;
        }
        given.insert(name);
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
    return t;
}

int drive_headless(const HeadlessDrive& run) {
    HeadlessSession session(run.line);
    Console& console = session.console();
    if (!session.open()) return 1;

    Drive drive(console);
    drive.set_modules(run.modules);
    drive.set_targets(run.targets);
    QTimer::singleShot(int(std::lround(run.seconds * 1000)), [&session] { session.finish(); });
    drive.start();
    session.exec();
    drive.halt();
    const Drive::Stats& s = drive.stats();
    // The time it really drove: a failure ends it early.
    std::printf("drive: %d modules, %.1f s: %llu ticks, %llu frames, %llu skipped ticks, %llu widths held\n",
                drive.modules(), session.seconds(), static_cast<unsigned long long>(s.ticks),
                static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.skipped),
                static_cast<unsigned long long>(s.held));
    std::fflush(stdout);
    console.link().close_port();
    return session.exit_code();
}

}  // namespace snake
