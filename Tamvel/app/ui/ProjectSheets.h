#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class NewFilePanel;
class ProjectLeaving;
class QLabel;
class QLineEdit;
class QPushButton;

// The main window's sheets: window-modal dialogs whose content comes from
// their fields and whose buttons emit their answers.

// "Save changes before …?" with Save (or what still saves), Cancel and a
// destructive third button.
class UnsavedChangesWarningSheet : public QDialog
{
    Q_OBJECT
public:
    UnsavedChangesWarningSheet(const QString &title, const QString &message, const QString &destructiveTitle,
                               QWidget *parent, const QString &saveTitle = QStringLiteral("Save"));

signals:
    void saveChosen();
    // Cancel, Escape or the window's close button.
    void cancelChosen();
    void destructiveChosen();
};

class NewFileSheet : public QDialog
{
    Q_OBJECT
public:
    explicit NewFileSheet(QWidget *parent);

    void setFileName(const QString &name);
    void setCollisionMessage(const QString &message);

signals:
    // Typed, not set.
    void nameEdited(const QString &name);
    void cancelChosen();
    void createChosen();

private:
    QLineEdit *m_field;
    QLabel *m_collision;
    QPushButton *m_create;
};

// What must reach the project before a question's Save runs: the code
// editor's last keys (EditorPaneBinder).
class TypingCatchUp
{
public:
    virtual ~TypingCatchUp() = default;
    virtual QCoro::Task<> catchUp() = 0;
};

// The sheets' wiring: the question ProjectLeaving has up and the New File
// sheet NewFilePanel keeps, each shown over anchor's window while it is up,
// its buttons the answers. The three unsaved-changes questions share one sheet.
class ProjectSheetsBinder : public QObject
{
    Q_OBJECT
public:
    ProjectSheetsBinder(ProjectLeaving &leaving, NewFilePanel &newFile, TypingCatchUp &typing, QWidget *anchor,
                        QObject *parent = nullptr);

    UnsavedChangesWarningSheet *warningSheet() const { return m_warningSheet; }
    NewFileSheet *newFileSheet() const { return m_newFileSheet; }

private:
    void updateWarning();
    void updateNewFile();
    // Keys still on their way to the editor belong in the save too.
    QCoro::Task<> afterTyping(QCoro::Task<> (ProjectLeaving::*answer)());

    ProjectLeaving &m_leaving;
    NewFilePanel &m_newFile;
    TypingCatchUp &m_typing;
    QWidget *m_anchor;
    QPointer<UnsavedChangesWarningSheet> m_warningSheet;
    int m_warningKind = 0;
    QPointer<NewFileSheet> m_newFileSheet;
};
