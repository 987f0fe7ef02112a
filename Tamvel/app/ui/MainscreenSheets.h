#pragma once

#include <QDialog>
#include <QString>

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
