/*
 * Runs the open and save dialogs and keeps the last folder of each kind of file in QSettings. A
 * dialog starts from folder_for and passes its result to remember_folder, which ignores the empty
 * path of a cancelled one.
 */
#include "ui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace snake::ui {

namespace {

QString settings_key(const char* kind) { return QStringLiteral("Folders/") + QLatin1String(kind); }

}  // namespace

QString folder_for(const char* kind, const QString& fallback) {
    const QString remembered = QSettings().value(settings_key(kind)).toString();
    // A remembered folder that has since gone fails isDir and gives way to the fallback.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
    if (!fallback.isEmpty()) return fallback;
    return QDir::currentPath();
}

void remember_folder(const char* kind, const QString& path) {
    if (path.isEmpty()) return;
    // Stored as an absolute path, since a relative one would change its meaning with the working
    // folder.
    QSettings().setValue(settings_key(kind), QFileInfo(path).absolutePath());
}

QString ask_open_path(QWidget* parent, const char* kind, const QString& caption, const QString& filter,
                      const QString& fallback) {
    const QString path = QFileDialog::getOpenFileName(parent, caption, folder_for(kind, fallback), filter);
    remember_folder(kind, path);
    return path;
}

QString ask_save_path(QWidget* parent, const char* kind, const QString& caption, const QString& filter,
                      const QString& suggested, const QString& fallback) {
    const QString folder = folder_for(kind, fallback);
    const QString start = suggested.isEmpty() ? folder : QDir(folder).filePath(suggested);
    const QString path = QFileDialog::getSaveFileName(parent, caption, start, filter);
    remember_folder(kind, path);
    return path;
}

}  // namespace snake::ui
