#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

// Plays the desktop's browser, mail program and file manager while it lives,
// through Qt's own handler for each scheme the application hands over (web,
// mail and file addresses): each address is kept in `opened`, and none
// reaches the machine's own programs. The handlers go with it.
class DesktopStandIn : public QObject
{
    Q_OBJECT
public:
    // A refusing desktop takes no address, as one with no browser: the
    // application is told it couldn't open it.
    enum class Answer { opens, refuses };

    explicit DesktopStandIn(Answer answer = Answer::opens);
    ~DesktopStandIn() override;

    QList<QUrl> opened;
    // Called with each address after it is kept.
    std::function<void(const QUrl &)> whenOpened;

public slots:
    void open(const QUrl &url);
};
