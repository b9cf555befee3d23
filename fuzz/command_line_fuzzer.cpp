// Fuzzes the snake-console command line: the input is the arguments,
// separated by NUL bytes. Whatever they are, the parse either ends the
// program (0 for help and version, 2 for an error) or gives options that
// hang together; and those options, written back as a command line, parse
// to the same options.
#include "app/console_options.h"
#include "check.h"
#include "qt_setup.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using snake::fuzz::require;

// The parser prints help and errors; a fuzz run would drown in them.
snake::ParsedOptions parse_quietly(const QStringList& arguments) {
    static const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = ::dup(1);
    const int saved_err = ::dup(2);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    const snake::ParsedOptions parsed = snake::parse_console_options(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    return parsed;
}

bool same(const snake::ConsoleOptions& a, const snake::ConsoleOptions& b) {
    return a.port == b.port && a.simulate == b.simulate && a.list_ports == b.list_ports &&
           a.run_script == b.run_script && a.feedback == b.feedback && a.record == b.record &&
           a.baud == b.baud && a.screenshot == b.screenshot;
}

// The options as a command line, every value joined to its option.
QStringList command_line(const snake::ConsoleOptions& o) {
    QStringList arguments{QStringLiteral("snake-console")};
    if (!o.port.isEmpty()) arguments << QStringLiteral("--port=") + o.port;
    if (o.simulate) arguments << QStringLiteral("--simulate");
    if (o.list_ports) arguments << QStringLiteral("--list-ports");
    if (!o.run_script.isEmpty()) arguments << QStringLiteral("--run=") + o.run_script;
    if (o.feedback) arguments << QStringLiteral("--feedback");
    if (!o.record.isEmpty()) arguments << QStringLiteral("--record=") + o.record;
    arguments << QStringLiteral("--baud=%1").arg(o.baud);
    if (!o.screenshot.isEmpty()) arguments << QStringLiteral("--screenshot=") + o.screenshot;
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    snake::fuzz::set_up_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    snake::fuzz::set_up_once();
    QStringList arguments{QStringLiteral("snake-console")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.isEmpty()) {
        for (const QByteArray& argument : bytes.split('\0')) arguments << QString::fromLocal8Bit(argument);
    }
    const snake::ParsedOptions parsed = parse_quietly(arguments);
    if (parsed.action == snake::ParsedOptions::Action::Exit) {
        require(parsed.exit_code == 0 || parsed.exit_code == 2, "an exit code other than 0 or 2");
        return 0;
    }
    const snake::ConsoleOptions& o = parsed.options;
    require(parsed.exit_code == 0, "a run with an exit code");
    require(o.baud > 0, "a line rate that is not positive");
    require(o.port.isEmpty() || !o.simulate, "a port and the simulated controller at once");
    require(!o.feedback || !o.run_script.isEmpty(), "--feedback without a script to run");
    require(o.run_script.isEmpty() || o.screenshot.isEmpty(), "a script run that takes a screenshot");

    const snake::ParsedOptions again = parse_quietly(command_line(o));
    require(again.action == snake::ParsedOptions::Action::Run, "the options written back do not parse");
    require(same(o, again.options), "the options written back parse as other options");
    return 0;
}
