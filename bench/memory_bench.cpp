// Resident memory of snake-console after start, against a bare Qt Widgets
// window measured in the same run on the same platform. Each program runs in
// a process of its own with fresh settings; its VmRSS is read once it has
// settled. Usage: bench_memory [settle ms, default 2000]
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

long resident_kb_of(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts program, lets it settle, reads its resident memory, ends it.
long measure(const QString& program, const QStringList& arguments, int settle_ms) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());  // no remembered places or ports
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return -1;
    QThread::msleep(static_cast<unsigned long>(settle_ms));
    const long kb = process.state() == QProcess::Running ? resident_kb_of(process.processId()) : -1;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
    }
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int settle_ms = argc > 1 ? std::atoi(argv[1]) : 2000;
    const long bare = measure(QStringLiteral(SNAKE_BARE_WINDOW), {}, settle_ms);
    std::printf(
        "resident memory after %d ms (platform %s)\n", settle_ms,
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM").constData() : "offscreen");
    std::printf("  bare Qt Widgets window            %7ld kB\n", bare);
    const long label = measure(QStringLiteral(SNAKE_BARE_WINDOW), {QStringLiteral("--label")}, settle_ms);
    std::printf("  the same with one label           %7ld kB  %.2fx the bare window\n", label,
                bare > 0 && label > 0 ? double(label) / double(bare) : 0.0);
    const struct {
        const char* name;
        QStringList arguments;
    } runs[] = {
        {"snake-console --port ttyS0", {QStringLiteral("--port"), QStringLiteral("ttyS0")}},
        {"snake-console --simulate", {QStringLiteral("--simulate")}},
    };
    for (const auto& run : runs) {
        const long kb = measure(QStringLiteral(SNAKE_CONSOLE_PROGRAM), run.arguments, settle_ms);
        std::printf("  %-32s %7ld kB  %.2fx the bare window\n", run.name, kb,
                    bare > 0 && kb > 0 ? double(kb) / double(bare) : 0.0);
    }
    return bare > 0 ? 0 : 1;
}
