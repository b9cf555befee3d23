// What a headless run (--run) tells about the port names only what exists
// there: the command line, not the windows' "Connect" button.
#include "app/headless_run.h"
#include "support/port_holder.h"
#include "support/pty.h"
#include "support/script_files.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace snake;
using namespace snake::testing;

namespace {

// Runs the same script against a port that is held and one that is missing. Both must fail with 1
// and state their own cause.
TEST(HeadlessTexts, PortFailuresNameNoButton) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    // Lives until the test ends, so the port is still held when the run tries to open it.
    const PortHolder holder(peer.path());
    ASSERT_TRUE(holder.holding());
    ScriptFiles files;
    // The file exists, which leaves the port as the cause of the failure.
    const QString script = files.write("SW 0 1000\n", QStringLiteral("run.sna"));
    struct Case {
        const char* name;
        QString port;
        const char* says;
    } cases[] = {
        {"held by another program", peer.path(), "Another program holds"},
        {"missing", QStringLiteral("/dev/no-such-snake-port"), "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        HeadlessLine line;
        line.port = c.port;
        const int status = run_script_headless(line, script);
        const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_FALSE(said.contains("Connect")) << said.toStdString();
        // Neither port was ever opened, so speaking of one that was lost midway would mislead.
        EXPECT_FALSE(said.contains("went away")) << said.toStdString();
    }
}

}  // namespace
