// Runs the snake-sim program the way scripts and the console do.

#include "support/pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Starts the real program as a child process and checks what a script or a person at a terminal
// would see: its output, its exit code and the device it serves. A process wrapper owns the child
// and the read ends of its two output pipes. Tests of the serving program read the device path
// from its first output line, open that device as a client, exchange frames, then send a signal
// and expect exit code 0. The command line tests instead let the program end by itself and compare
// its exit code and both streams.
extern char** environ;

namespace snake::sim {
namespace {

using namespace snake::testing;

// Owns one child from spawn to reaping, so a test that fails an assertion midway still leaves no
// process behind.
class SimProcess {
public:
    // Has no error result: if a pipe or the spawn fails, pid_ stays or becomes -1, so callers must
    // check running() first.
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        // Close-on-exec keeps the child from inheriting these descriptors under their own numbers.
        // It ends up with only the copies made for its standard output and error.
        if (pipe2(out, O_CLOEXEC) != 0) return;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        out_.reset(out[0]);
        err_.reset(err[0]);
        // The parent's write ends stay local to the constructor. One left open in the parent would
        // keep read_to_end from reaching end of file after the child exits.
        Fd out_write(out[1]);
        Fd err_write(err[1]);
        // Only the parent's read ends become non-blocking. The two ends of a pipe have separate
        // status flags, so the child still writes to an ordinary blocking pipe.
        fcntl(out_.get(), F_SETFL, O_NONBLOCK);
        fcntl(err_.get(), F_SETFL, O_NONBLOCK);

        std::vector<std::string> argv_strings{SNAKE_SIM_PROGRAM};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // Pointers are taken only once argv_strings is complete, because a later insertion could
        // move the strings and leave argv dangling.
        for (std::string& a : argv_strings) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicate made by dup2 does not carry the close-on-exec flag, so it survives into
        // the program.
        posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
        // posix_spawn returns an error number rather than setting errno, and pid_ has no
        // dependable value after a failure, hence the reset.
        if (posix_spawn(&pid_, SNAKE_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    // The guard matters: kill with pid -1 would signal every process the user may signal. After
    // wait_exit has reaped the child, pid_ is -1 and nothing is done here.
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Means spawned and not yet reaped. A child that has exited still counts until wait_exit
    // collects it.
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int out() const { return out_.get(); }
    int err() const { return err_.get(); }

    // Exit code, or nothing if it did not exit normally in time.
    std::optional<int> wait_exit(int timeout_ms = kWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int status = 0;
            // WNOHANG makes this a poll, repeated every 5 ms until the deadline. On a timeout pid_
            // is kept, so the destructor still kills and reaps the child.
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // The pid is free for reuse once reaped, so it is forgotten even when the child
                // died from a signal and the result is empty.
                pid_ = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            if (r < 0 || remaining_ms(deadline) == 0) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    pid_t pid_ = -1;
    Fd out_;
    Fd err_;
};

// Everything up to end of file (the program exited) or the timeout.
std::string read_to_end(int fd) { return read_bytes(fd, 1 << 20); }

// The parameter is the signal number to send.
class SimProgramStops : public ::testing::TestWithParam<int> {};

TEST_P(SimProgramStops, ServesItsDeviceUntilSignalled) {
    SimProcess sim({});
    ASSERT_TRUE(sim.running());
    // Waiting for this line also synchronises the test with the program: the path cannot be opened
    // before it is known.
    std::string path = read_line(sim.out(), '\n');
    ASSERT_TRUE(path.ends_with('\n')) << "no first line: " << path;
    path.pop_back();
    ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    Fd client = open_raw(path);
    ASSERT_TRUE(client.valid()) << path;
    ASSERT_TRUE(write_all(client.get(), "FE\rSW0305dc\r"));
    // 18 bytes are both replies: 6 for "FE OK" and 12 for "SW0305dc OK", carriage returns
    // included.
    EXPECT_EQ(read_bytes(client.get(), 18), "FE OK\rSW0305dc OK\r");

    ASSERT_EQ(kill(sim.pid(), GetParam()), 0);
    EXPECT_EQ(sim.wait_exit(), std::optional<int>(0));
    // Its device is gone with it.
    pollfd p{client.get(), POLLIN, 0};
    // POLLHUP and POLLERR are reported without being requested, so asking for POLLIN is enough to
    // notice the hangup.
    ASSERT_EQ(poll(&p, 1, kWaitMs), 1);
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SimProgramStops, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

TEST(SimProgram, VerboseShowsFramesAndRepliesReadably) {
    SimProcess sim({"--verbose"});
    ASSERT_TRUE(sim.running());
    std::string path = read_line(sim.out(), '\n');
    ASSERT_TRUE(path.ends_with('\n'));
    path.pop_back();
    Fd client = open_raw(path);
    ASSERT_TRUE(client.valid()) << path;

    // The second frame holds a control byte and a quote, which the log must show escaped and still
    // on one line.
    ASSERT_TRUE(write_all(client.get(), "FE\rS\x01\"\r"));
    std::string lines;
    for (int i = 0; i < 4; ++i) lines += read_line(sim.out(), '\n');
    EXPECT_EQ(lines,
              "rx \"FE\"\n"
              "tx \"FE OK\\r\"\n"
              "rx \"S\\x01\\\"\"\n"
              "tx \"ERR unknown command\\r\"\n");

    ASSERT_EQ(kill(sim.pid(), SIGTERM), 0);
    EXPECT_EQ(sim.wait_exit(), std::optional<int>(0));
}

struct BaudCase {
    std::string name;
    std::vector<std::string> args;
    int baud;    // 0: no limit
    int frames;  // sent at once after "FE", each answered with 12 bytes
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of the
// struct's raw bytes.
void PrintTo(const BaudCase& c, std::ostream* os) { *os << c.name; }

class SimProgramBaud : public ::testing::TestWithParam<BaudCase> {};

TEST_P(SimProgramBaud, ServesAtTheLinesRate) {
    const BaudCase& c = GetParam();
    SimProcess sim(c.args);
    ASSERT_TRUE(sim.running());
    std::string path = read_line(sim.out(), '\n');
    ASSERT_TRUE(path.ends_with('\n')) << "no first line: " << path;
    path.pop_back();
    Fd client = open_raw(path);
    ASSERT_TRUE(client.valid()) << path;
    ASSERT_TRUE(write_all(client.get(), "FE\r"));
    // This exchange is finished before the clock starts, so start-up time and the FE frame stay
    // out of the measurement.
    ASSERT_EQ(read_line(client.get(), '\r'), "FE OK\r");

    std::string frames;
    std::string replies;
    for (int i = 0; i < c.frames; ++i) {
        frames += "SW0305dc\r";
        replies += "SW0305dc OK\r";
    }
    // Taken before the write, so the measured time can come out too long on a busy machine but not
    // too short.
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(write_all(client.get(), frames));
    // Unlimited: at 9600 baud these replies would need more than twice the
    // time this read waits.
    EXPECT_EQ(read_bytes(client.get(), replies.size()), replies);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - written;
    if (c.baud > 0) {
        // The first frame's nine bytes in, then every reply byte out, ten bits each.
        const double line_bytes = 8.0 + static_cast<double>(replies.size()) - 1.0;
        // Only a lower bound. With 10 frames at 9600 baud the replies are 120 bytes, so line_bytes
        // is 127 and the exchange must last at least 1270 / 9600, about 0.132 s, less 0.1 ms of
        // tolerance.
        EXPECT_GE(took.count(), line_bytes * 10.0 / c.baud - 1e-4);
    }

    ASSERT_EQ(kill(sim.pid(), SIGTERM), 0);
    EXPECT_EQ(sim.wait_exit(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Rates, SimProgramBaud,
                         ::testing::Values(BaudCase{"Default9600", {}, 9600, 10},
                                           BaudCase{"Given", {"--baud", "1200"}, 1200, 2},
                                           BaudCase{"EqualsForm", {"--baud=2400", "--verbose"}, 2400, 3},
                                           BaudCase{"Unlimited", {"--baud", "0"}, 0, 1000}),
                         [](const ::testing::TestParamInfo<BaudCase>& info) { return info.param.name; });

struct CommandLineCase {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string out_contains;
    std::string err_contains;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

// Ends just before the quoted argument, which the cases append, so an empty value is expected as
// two quotes with nothing between them.
const std::string kBaudError = "snake-sim: --baud needs a whole number of baud (0 for no limit), not ";

class SimProgramCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(SimProgramCommandLine, ExitCodeAndMessage) {
    const CommandLineCase& c = GetParam();
    SimProcess sim(c.args);
    ASSERT_TRUE(sim.running());
    // The pipes are read only after the exit, so the output has to fit in their buffers. A child
    // blocked on a full pipe would run into the timeout.
    const std::optional<int> code = sim.wait_exit();
    const std::string out = read_to_end(sim.out());
    const std::string err = read_to_end(sim.err());
    EXPECT_EQ(code, std::optional<int>(c.exit_code)) << out << err;
    // An empty expected text is found in any output, so a case leaves a field empty when it has
    // nothing to require there.
    EXPECT_NE(out.find(c.out_contains), std::string::npos) << out;
    EXPECT_NE(err.find(c.err_contains), std::string::npos) << err;
    // Normal output and errors never mix.
    EXPECT_EQ(c.exit_code == 0 ? err : out, "");
    // A usage error is one line and the way to the help, never the help.
    if (c.exit_code == 2) {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    }
}

// The rejected values probe the edges of number parsing: 4294967296 is 2 to the power 32, one more
// than 32 unsigned bits hold, and 0x2580 would be 9600 if hexadecimal were accepted.
// BaudTakesNoOption shows that --baud takes the next argument even when it looks like an option.
INSTANTIATE_TEST_SUITE_P(
    Options, SimProgramCommandLine,
    ::testing::Values(
        CommandLineCase{"Help", {"--help"}, 0, "Usage: snake-sim", ""},
        CommandLineCase{"Version", {"--version"}, 0, "snake-sim " SNAKE_CONSOLE_VERSION "\n", ""},
        CommandLineCase{"UnknownLongOption", {"--bogus"}, 2, "", "'--bogus'"},
        CommandLineCase{"UnknownAfterValid", {"--verbose", "-x"}, 2, "", "'-x'"},
        CommandLineCase{"StrayArgument", {"ttyUSB0"}, 2, "", "'ttyUSB0'"},
        CommandLineCase{"UsageOnError",
                        {"--bogus"},
                        2,
                        "",
                        "snake-sim: unknown option '--bogus'\nTry 'snake-sim --help'.\n"},
        CommandLineCase{"HelpNamesBaud", {"--help"}, 0, "--baud N", ""},
        CommandLineCase{"BaudWithoutValue", {"--baud"}, 2, "", "--baud needs a number of baud"},
        CommandLineCase{"BaudNotANumber", {"--baud", "fast"}, 2, "", kBaudError + "'fast'"},
        CommandLineCase{"BaudNegative", {"--baud", "-9600"}, 2, "", kBaudError + "'-9600'"},
        CommandLineCase{"BaudSigned", {"--baud=+9600"}, 2, "", kBaudError + "'+9600'"},
        CommandLineCase{"BaudEmpty", {"--baud="}, 2, "", kBaudError + "''"},
        CommandLineCase{"BaudTrailingText", {"--baud", "9600baud"}, 2, "", kBaudError + "'9600baud'"},
        CommandLineCase{"BaudFraction", {"--baud", "9600.5"}, 2, "", kBaudError + "'9600.5'"},
        CommandLineCase{"BaudHex", {"--baud", "0x2580"}, 2, "", kBaudError + "'0x2580'"},
        CommandLineCase{"BaudTooLarge", {"--baud", "4294967296"}, 2, "", kBaudError + "'4294967296'"},
        CommandLineCase{"BaudTakesNoOption", {"--baud", "--verbose"}, 2, "", kBaudError + "'--verbose'"},
        CommandLineCase{"BaudUsageOnError", {"--baud", "x"}, 2, "", "'x'\nTry 'snake-sim --help'.\n"},
        CommandLineCase{"BaudValueConsumed", {"--baud", "4800", "-x"}, 2, "", "unknown option '-x'"},
        CommandLineCase{"BaudWithView", {"--view", "--baud", "9600"}, 2, "", "--view and --baud"},
        CommandLineCase{"HelpNamesRobot", {"--help"}, 0, "--robot PROFILE", ""},
        CommandLineCase{"RobotWithoutView", {"--robot", "lab.json"}, 2, "", "--robot needs --view"},
        CommandLineCase{"RobotWithoutValue", {"--view", "--robot"}, 2, "", "--robot needs a profile file"},
        CommandLineCase{"RobotEmpty", {"--view", "--robot="}, 2, "", "--robot needs a profile file"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace snake::sim
