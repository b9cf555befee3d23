#pragma once
// The operator's station with its two windows, wired as the program wires
// them.
#include "console/console.h"
#include "station/station.h"
#include "support/line_wait.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"

#include <QString>

namespace snake::testing {

struct ConsoleWindows {
    explicit ConsoleWindows(const QString& port_name) : station(port_name) {}

    // Lets the commands the clicks gave end.
    bool settle() { return testing::settle(console.link()); }

    Station station;
    Console& console = station.console();
    TForm2 form2{station};  // hidden until "Sin"
    TForm1 form1{station, form2};
};

}  // namespace snake::testing
