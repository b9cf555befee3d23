#pragma once
// The axis a joint turns about: yaw (side to side on the floor, the snake's
// lateral undulation) or pitch (up and down, lifting the body). The robot
// profile names it per joint; the gaits and the twin read it.

namespace snake {

enum class JointAxis { Yaw, Pitch };

}  // namespace snake
