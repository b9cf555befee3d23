/*
 * Registers a pose listener that hands the link's current frame to the robot model, first as a
 * command, then as line load, under one timestamp.
 */
#include "app/commanded_pose_feed.h"

namespace snake {

void feed_commanded_pose(Console& console, const QObject& context, std::shared_ptr<sim::RobotModel> model) {
    console.add_pose_listener(&context, [&console, model = std::move(model)] {
        const auto now = sim::RobotModel::Clock::now();
        const std::string_view frame = console.link().frame();
        model->on_frame(frame, now);
        model->on_bytes(frame.size() + 1, now);  // and its CR
    });
}

}  // namespace snake
