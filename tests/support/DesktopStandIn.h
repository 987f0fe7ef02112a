#pragma once

#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>

// Plays the desktop's browser, mail program and file manager while it lives,
// through Qt's own handler for each scheme the application hands over (web,
// mail and file addresses) and a desktop opener (xdg-open) first on PATH
// for the folders it opens (any other address goes on to the real one, as
// a test that hands one to the desktop itself wants): each address is kept in `opened`, and none
// reaches the machine's own programs. The handlers and PATH go back with it.
class DesktopStandIn : public QObject
{
    Q_OBJECT
public:
    // A refusing desktop takes no address, as one with no browser or file
    // manager: the application is told it couldn't open it (the opener
    // exits 3, as xdg-open does when nothing handles the folder).
    enum class Answer { opens, refuses };

    explicit DesktopStandIn(Answer answer = Answer::opens);
    ~DesktopStandIn() override;

    // The folders reach it from the opener's process: they arrive as the
    // event loop runs.
    QList<QUrl> opened;
    // Called with each address after it is kept.
    std::function<void(const QUrl &)> whenOpened;

public slots:
    void open(const QUrl &url);

private:
    void readOpenerLog();

    QTemporaryDir m_opener;
    QByteArray m_path; // PATH before
    QTimer m_logReader; // the opener's log, looked at as the event loop runs
    qint64 m_logRead = 0;
};
