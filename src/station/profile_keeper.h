#pragma once
// Keeps the console's profile in its file: every change, whoever made it
// (the pose window's names and limits, the profile window), is saved there.
#include "console/console.h"
#include "profile/robot_profile.h"

#include <QObject>
#include <QString>

namespace snake {

class ProfileKeeper final : public QObject {
public:
    // path: the file the console's profile came from (empty: none).
    explicit ProfileKeeper(Console& console, QString path = {});
    const QString& path() const { return path_; }
    // Uses profile, read from or just written to path, from now on; it is
    // not written again, so a hand-written file keeps its layout.
    void adopt(const RobotProfile& profile, const QString& path);
    // The operator's edit: the console uses profile from now on and its file
    // is saved (also when nothing changed, in case the file went).
    void use(const RobotProfile& profile);
    // Writes profile to path and uses it from there; false (and the
    // operator told why) when it could not be written.
    bool save_as(const RobotProfile& profile, const QString& path);
    // The console's profile came from path: changes are saved there.
    void keep_in(QString path) { path_ = std::move(path); }

private:
    void save();

    Console& console_;
    QString path_;
    bool adopting_ = false;
};

}  // namespace snake
