#pragma once
// The console's file dialogs open in the folder last used for that kind of
// file (scripts, recordings, logs, sine tables, robot profiles), so that
// reading a script does not start among the robot profiles. The folder is
// remembered in the settings ("Folders/<kind>") once a file was chosen.
#include <QString>
#include <QWidget>

namespace snake::ui {

namespace file_kind {
inline constexpr const char* kScripts = "scripts";  // "read", the pose window's export and import
inline constexpr const char* kRecordings = "recordings";
inline constexpr const char* kLogs = "logs";
inline constexpr const char* kSineTables = "sine tables";
inline constexpr const char* kRobots = "robots";
}  // namespace file_kind

// What a recording of the line is called: written by the console, replayed by the Robot view.
inline constexpr const char* kRecordingFilter = "Recordings (*.rec *.log *.txt);;All files (*)";

// The folder a dialog for `kind` opens in: the one last used for it, while
// it exists; else `fallback`, else the working folder.
QString folder_for(const char* kind, const QString& fallback = {});
// Remembers the folder of `path` for `kind`.
void remember_folder(const char* kind, const QString& path);

// A file to read or to write; empty when the operator cancels. `suggested`
// is the file name a save dialog proposes.
QString ask_open_path(QWidget* parent, const char* kind, const QString& caption, const QString& filter,
                      const QString& fallback = {});
QString ask_save_path(QWidget* parent, const char* kind, const QString& caption, const QString& filter,
                      const QString& suggested = {}, const QString& fallback = {});

}  // namespace snake::ui
