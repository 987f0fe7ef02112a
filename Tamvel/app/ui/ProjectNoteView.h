#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

// A note about the open project over its file tree: its words, a button that
// acts on them when there is one, and a button that closes it. Hidden while
// it says nothing.
class ProjectNoteView : public QWidget
{
    Q_OBJECT
public:
    // `name` names the note and its parts for tests and a screen reader.
    explicit ProjectNoteView(const QString &name, QWidget *parent = nullptr);

    // Shows the text, with the action's button when it has words; an empty text hides the note.
    void say(const QString &text, const QString &action = {});
    QString text() const;

signals:
    void actionChosen();
    void closed();

private:
    QLabel *m_text = nullptr;
    QPushButton *m_action = nullptr;
    QToolButton *m_close = nullptr;
};
