#pragma once
// With a real robot the Robot view watches the commanded pose: every frame
// that changes it (widths, servo power, enabled channels) goes to a robot
// model as a controller would receive it, with its bytes for the line load.
#include "console/console.h"
#include "sim/robot_model.h"

#include <QObject>

#include <memory>

namespace snake {

// Feeds model for as long as context lives.
void feed_commanded_pose(Console& console, const QObject& context, std::shared_ptr<sim::RobotModel> model);

}  // namespace snake
