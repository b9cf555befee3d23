#pragma once
// The program's icon (the snake of packaging/snake-console.svg), for every
// window of the console and of snake-robot-view.
#include <QIcon>

namespace snake::ui {

QIcon program_icon();

}  // namespace snake::ui
