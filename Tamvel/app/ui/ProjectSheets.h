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

// The questions asked before the project is left: a title, a message, then
// a destructive choice, Cancel and Save (or what still saves).
class ProjectWarningSheet : public QDialog
{
    Q_OBJECT
protected:
    ProjectWarningSheet(const QString &title, const QString &message, const QString &destructiveTitle,
                        const QString &saveTitle, QWidget *parent);

    QPushButton *m_save;
    QPushButton *m_cancel; // also Escape and the window's close button
    QPushButton *m_destructive;
};

// "Save changes before closing?", or after a failed save what failed, with
// "Save Project As…" in place of Save.
class CloseProjectWarningSheet : public ProjectWarningSheet
{
    Q_OBJECT
public:
    explicit CloseProjectWarningSheet(QWidget *parent);
    CloseProjectWarningSheet(const QString &title, const QString &message, const QString &saveTitle, QWidget *parent);

signals:
    void onSave();
    void onCancel();
    void onCloseWithoutSaving();
};

// "Save changes before …?" for a new project or another folder.
class UnsavedChangesWarningSheet : public ProjectWarningSheet
{
    Q_OBJECT
public:
    UnsavedChangesWarningSheet(const QString &title, const QString &message, QWidget *parent);

signals:
    void onSave();
    void onCancel();
    void onDiscard();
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
    void fileNameEdited(const QString &name);
    void onCancel();
    // The Create button, or Return in the field whatever it holds.
    void onCreate();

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
// its buttons the answers.
class ProjectSheetsBinder : public QObject
{
    Q_OBJECT
public:
    ProjectSheetsBinder(ProjectLeaving &leaving, NewFilePanel &newFile, TypingCatchUp &typing, QWidget *anchor,
                        QObject *parent = nullptr);

    // The question up, if any.
    ProjectWarningSheet *warningSheet() const { return m_warningSheet; }
    NewFileSheet *newFileSheet() const { return m_newFileSheet; }

private:
    void updateWarning();
    void updateNewFile();
    CloseProjectWarningSheet *makeCloseWarningSheet();
    UnsavedChangesWarningSheet *makeNewProjectWarning();
    UnsavedChangesWarningSheet *makeOpenProjectWarning();
    NewFileSheet *makeNewFileSheet();
    // Keys still on their way to the editor belong in the save too.
    QCoro::Task<> afterTyping(QCoro::Task<> (ProjectLeaving::*answer)());

    ProjectLeaving &m_leaving;
    NewFilePanel &m_newFile;
    TypingCatchUp &m_typing;
    QWidget *m_anchor;
    QPointer<ProjectWarningSheet> m_warningSheet;
    int m_warningKind = 0;
    QPointer<NewFileSheet> m_newFileSheet;
};
