// The application as main() builds it, opening the folder given as its one
// argument the way the FTP and GitHub windows open a pulled project. Reports
// "Project open with <n> files" on standard error once the files are loaded.
// With --focus-editor as its second argument, the code editor then takes the
// keyboard focus, as after a click into it.
#include "app/ui/TamvelApp.h"
#include "editor/ui/CodeEditorView.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "workspace/ProjectWorkspace.h"

#include <QApplication>
#include <QWebEngineView>
#include <QWidget>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QApplication application(argc, argv);
    TamvelApp app;
    app.start();
    if (argc > 1) {
        const QUrl folder = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
        ProjectWorkspace *workspace = app.workspace();
        const bool focusEditor = argc > 2 && QByteArray(argv[2]) == "--focus-editor";
        QObject::connect(workspace, &ProjectWorkspace::projectFilesChanged, workspace, [workspace, focusEditor] {
            static bool reported = false;
            if (reported || workspace->projectFiles().isEmpty())
                return;
            reported = true;
            if (focusEditor) {
                for (QWidget *widget : QApplication::allWidgets()) {
                    if (auto *editor = qobject_cast<CodeEditorView *>(widget); editor && editor->isVisible()) {
                        editor->window()->activateWindow();
                        QWidget *page = editor->findChild<QWebEngineView *>();
                        (page ? page : editor)->setFocus(Qt::MouseFocusReason);
                    }
                }
            }
            std::fprintf(stderr, "Project open with %lld files\n", (long long)workspace->projectFiles().size());
            std::fflush(stderr);
        });
        QTimer::singleShot(0, workspace, [folder] {
            NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, folder);
        });
    }
    return application.exec();
}
