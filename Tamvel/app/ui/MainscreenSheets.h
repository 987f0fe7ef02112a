#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The main window's sheets: window-modal dialogs whose content comes from
// their fields and whose buttons call their actions.

// "Save changes before …?" with Save, Cancel and a destructive third button.
class UnsavedChangesWarningSheet : public QDialog
{
    Q_OBJECT
public:
    UnsavedChangesWarningSheet(const QString &title, const QString &message, const QString &destructiveTitle,
                               std::function<void()> onSave, std::function<void()> onCancel,
                               std::function<void()> onDestructive, QWidget *parent);
};

class NewFileSheet : public QDialog
{
    Q_OBJECT
public:
    NewFileSheet(QWidget *parent, std::function<void(const QString &)> onNameChanged, std::function<void()> onCancel,
                 std::function<void()> onCreate);

    void setFileName(const QString &name);
    void setCollisionMessage(const QString &message);

private:
    QLineEdit *m_field;
    QLabel *m_collision;
    QPushButton *m_create;
};
