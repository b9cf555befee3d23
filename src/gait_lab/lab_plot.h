#pragma once
// The sweep as a picture: speed (body lengths per cycle) and turn (degrees
// per cycle) against the swept value, each on its own labelled axis. Drawn
// with QPainter on a QImage: needs a QGuiApplication, no display.
#include "gait_lab/lab_run.h"

#include <QImage>
#include <QString>

#include <string>
#include <vector>

namespace snake::lab {

QImage sweep_plot(const std::string& name, const std::vector<SweepRow>& rows);
// False with *error when the file cannot be written.
bool save_sweep_plot(const std::string& name, const std::vector<SweepRow>& rows, const std::string& file,
                     std::string* error);

}  // namespace snake::lab
