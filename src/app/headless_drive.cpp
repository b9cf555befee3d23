#include "app/headless_drive.h"

#include "base/message.h"
#include "console/console.h"
#include "drive/drive.h"

#include <QCoreApplication>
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
    Console console(run.port);
    console.link().set_baud(run.baud);
    console.set_profile(run.profile);

    // Every message is a failure: it goes to standard error, and nothing
    // more is sent.
    bool failed = false;
    const MessageSink previous = set_message_sink([&](const OperatorMessage& message) {
        failed = true;
        console.stop_everything();
        std::fprintf(stderr, "%s\n", message.text.toUtf8().constData());
        if (!message.detail.isEmpty()) std::fprintf(stderr, "%s\n", message.detail.toUtf8().constData());
        if (QCoreApplication::instance()) QCoreApplication::exit(1);
    });
    struct RestoreSink {
        const MessageSink& previous;
        ~RestoreSink() { set_message_sink(previous); }
    } restore{previous};

    if (!run.record.isEmpty()) {
        QString error;
        if (!console.recording().start(run.record, console.link().device_path(), &error)) {
            std::fprintf(stderr, "snake-console: cannot record to %s: %s\n", qPrintable(run.record),
                         qPrintable(error));
            return 1;
        }
    }
    if (!console.connect_port() || failed) return 1;

    Drive drive(console);
    drive.set_modules(run.modules);
    drive.set_targets(run.targets);
    QTimer::singleShot(int(std::lround(run.seconds * 1000)), [] { QCoreApplication::exit(0); });
    drive.start();
    if (!failed) QCoreApplication::exec();
    drive.halt();
    const Drive::Stats& s = drive.stats();
    std::printf("drive: %d modules, %.1f s: %llu ticks, %llu frames, %llu skipped ticks, %llu widths held\n",
                drive.modules(), run.seconds, static_cast<unsigned long long>(s.ticks),
                static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.skipped),
                static_cast<unsigned long long>(s.held));
    std::fflush(stdout);
    console.link().close_port();
    return failed ? 1 : 0;
}

}  // namespace snake
