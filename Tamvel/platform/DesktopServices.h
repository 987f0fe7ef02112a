#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// Hands addresses and files to the desktop: the default browser or mail
// application, and the file manager. Addresses go through QDesktopServices,
// so a handler set there for a scheme takes them instead.
namespace DesktopServices {

// An invalid or empty address does nothing and gives false.
bool openUrl(const QUrl &url);
bool openUrlText(const QString &text);

// Shows the file selected in the file manager through the freedesktop
// FileManager1 ShowItems call; when no file manager answers it, opens the
// folder holding the file with the desktop's opener (xdg-open) instead.
// Returns at once; when the desktop took neither (the opener failed or
// isn't there), notShown runs later on context's thread (not once context is gone).
void revealFile(const QString &path, QObject *context = nullptr, std::function<void()> notShown = {});

} // namespace DesktopServices

// The application may read any folder the user picks, so access needs no
// grant; the guard keeps call sites in the shape that scoped access needs.
class ScopedFolderAccess
{
public:
    explicit ScopedFolderAccess(const QString &folder) : m_folder(folder) {}
    ScopedFolderAccess(const ScopedFolderAccess &) = delete;
    ScopedFolderAccess &operator=(const ScopedFolderAccess &) = delete;

    bool isGranted() const { return true; }
    QString folder() const { return m_folder; }

private:
    QString m_folder;
};
