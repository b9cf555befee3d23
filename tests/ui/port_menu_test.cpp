// The port chooser as the program wires it: the simulated controller listed
// first and marked while it is in use, choosing it returns to it, and a port
// is remembered for the next start only once it opened.
#include "console/auto_reconnect.h"
#include "support/console_windows.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "ui/console_menu.h"
#include "ui/port_chooser.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Two pseudo-terminals sit at the far ends of the line, so a test tells which port is open by the
// one that receives a button's command. The menu's run_chooser hook plays the operator: it picks a
// row or types a path, then accepts. What the menu remembers is read back from QSettings. Members
// are built in declaration order, and that order matters: the windows need the simulator's path,
// the reconnect needs the console, and the menu needs both.
class PortMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(simulator.ok() && adapter.ok());
        // Settings outlive a test, so the key is removed before and after it; a port left by an
        // earlier run would otherwise show up in remembered().
        QSettings().remove(QLatin1String(ConsoleMenu::kPortKey));
        menu.set_simulator(simulator.path());
    }
    void TearDown() override { QSettings().remove(QLatin1String(ConsoleMenu::kPortKey)); }

    // Chooses the row whose device is path, or types path when none is.
    void choose(const QString& path) {
        // The path is captured by value because the hook stays in the menu after this method
        // returns.
        menu.run_chooser = [path](PortChooser& chooser) {
            const std::vector<PortInfo>& rows = chooser.ports();
            // The position in ports() is used as the table row, so the two must keep the same
            // order.
            const auto row =
                std::find_if(rows.begin(), rows.end(), [&](const PortInfo& p) { return p.path == path; });
            if (row == rows.end())
                chooser.other_device->setText(path);
            else
                chooser.table->selectRow(int(row - rows.begin()));
            chooser.accept();
        };
        menu.choose_port();
    }
    QString remembered() const { return QSettings().value(QLatin1String(ConsoleMenu::kPortKey)).toString(); }

    PtyPeer simulator;  // stands in for the simulated controller's terminal
    PtyPeer adapter;
    MessageRecorder recorder;
    ConsoleWindows windows{simulator.path()};
    AutoReconnect reconnect{windows.console};
    ConsoleMenu menu{
        windows.form1, windows.station, reconnect, [this] {
            // Only the adapter is listed here; the simulator's row comes from set_simulator, which
            // is why the table has two rows.
            return std::vector<PortInfo>{{QStringLiteral("adapter"), adapter.path(), {}, {}, {}, {}, {}}};
        }};
};

TEST_F(PortMenu, TheSimulatedControllerIsListedFirstMarkedInUseAndChosenToReturnToIt) {
    windows.form1.Button1->click();  // connected to the simulator
    // This hook neither accepts nor rejects, so the table can be read after choose_port returns.
    menu.run_chooser = [](PortChooser&) {};
    menu.choose_port();
    PortChooser* chooser = menu.port_chooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->table->rowCount(), 2);
    EXPECT_EQ(chooser->table->item(0, 0)->text(), "●") << "in use";
    EXPECT_EQ(chooser->table->item(0, 1)->text(), simulator.path());
    EXPECT_EQ(chooser->table->item(0, 2)->text(), "Simulated controller");
    EXPECT_EQ(chooser->table->item(1, 0)->text(), QString());
    chooser->reject();

    choose(adapter.path());
    windows.form1.SOBut->click();
    EXPECT_EQ(adapter.received(), QByteArray("SO\r"));
    EXPECT_EQ(remembered(), adapter.path()) << "it opened";
    EXPECT_EQ(chooser->table->item(1, 0)->text(), "●") << "the mark follows";

    choose(simulator.path());
    EXPECT_EQ(windows.console.link().port_name(), simulator.path());
    windows.form1.SFBut->click();
    EXPECT_EQ(simulator.received(), QByteArray("SF\r")) << "back on the simulator";
    EXPECT_EQ(remembered(), adapter.path()) << "a simulator's terminal is gone at the next start";
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(PortMenu, APortIsRememberedOnlyOnceItOpened) {
    const QString missing = QStringLiteral("/dev/ttyUSB-snake-missing");
    const struct {
        const char* name;
        bool connected;
        QString port;
        QString remembered_before_connect;
        QString remembered_after_connect;
    } cases[] = {
        {"a device that does not open, while connected", true, missing, QString(), QString()},
        {"a good device chosen while disconnected", false, adapter.path(), QString(), adapter.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().remove(QLatin1String(ConsoleMenu::kPortKey));
        // Both cases start from the simulator's port name, set while disconnected, so the first
        // case's missing device does not carry over into the second.
        if (!windows.console.disconnected()) windows.form1.DisconnectPort();
        windows.console.link().set_port_name(simulator.path());
        if (c.connected) windows.form1.ConnectPort();
        choose(c.port);
        EXPECT_EQ(remembered(), c.remembered_before_connect);
        // Button1 also disconnects, so it is clicked only when there is no connection. In the
        // second case this click opens the adapter, and its path is remembered only then.
        if (windows.console.disconnected()) windows.form1.Button1->click();
        EXPECT_EQ(remembered(), c.remembered_after_connect);
    }
    EXPECT_FALSE(recorder.messages.isEmpty()) << "the failed open was told";
}

}  // namespace
