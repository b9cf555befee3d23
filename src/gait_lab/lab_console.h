#pragma once
// The console as the gait lab runs it: the operator's station with its
// context, senders and line clock on virtual time, over a device that carries every frame
// at 9600 baud to the modelled far end. What the lab measures is what the
// console sends a robot with this profile, moment for moment.
#include "base/clock.h"
#include "console/console.h"
#include "profile/robot_profile.h"
#include "replay/modelled_line.h"
#include "station/station.h"

#include <QStringList>

#include <functional>
#include <string>

namespace snake::lab {

class LabConsole {
public:
    explicit LabConsole(const RobotProfile& profile = {});
    ~LabConsole();
    LabConsole(const LabConsole&) = delete;
    LabConsole& operator=(const LabConsole&) = delete;

    Station& station() { return station_; }
    Console& console() { return station_.console(); }
    ModelledLine& line() { return *line_; }
    VirtualClock& clock() { return clock_; }
    // Seconds since the lab's start.
    double now_s() const;
    // Lets the console's timers and senders run up to t seconds.
    void run_until(double t);
    // Lets them run from one alarm to the next, calling done after each,
    // until it says so (true), or nothing more falls due or the bound of
    // kMaxDryAlarms alarms is spent (false): a dry run that times a cycle.
    static constexpr int kMaxDryAlarms = 200000;
    bool run_alarms_until(const std::function<bool()>& done);

    // What the senders told the operator, in order (a start that refused
    // the gait's values says why here).
    const QStringList& said() const { return said_; }

    // Writes every frame sent from now on, with its simulated time, in the
    // console's recording format. False with *error when path cannot be
    // written.
    bool record_to(const std::string& path, std::string* error);

private:
    VirtualClock clock_;
    ModelledLine* line_;  // owned by the device the console holds
    Station station_;
    QStringList said_;
    MessageSink previous_sink_;
};

}  // namespace snake::lab
