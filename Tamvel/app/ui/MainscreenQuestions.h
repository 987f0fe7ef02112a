#pragma once

#include "properties/PropertiesController.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

// One button of a question, in the order shown.
struct QuestionButton
{
    QString text;
    QMessageBox::ButtonRole role;
};

// Asks in a message box of its own, named objectName; returns the index of
// the button clicked. Escape and the window's close button click the last one.
int askQuestion(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                const QString &objectName, const QList<QuestionButton> &buttons, int defaultButton);

// The main window's dialogs that the change sets and the properties
// inspector ask through, shown over `window`.
class MainscreenQuestions : public QObject, public ChangeSetOverwriteQuestion, public PropertiesHost
{
    Q_OBJECT
public:
    explicit MainscreenQuestions(QWidget *window) : QObject(window), m_window(window) {}

    // Before an undo, redo or revert writes over text typed since; true: go on.
    bool confirmOverwrite(const QStringList &paths, const QStringList &unsavedPaths) override;
    // Before they write over what another program changed on disk.
    bool confirmOverwriteChangedOnDisk(const QStringList &paths) override;
    std::optional<QString> chooseImageFile() override;

private:
    QWidget *dialogParent() const { return m_window ? m_window->window() : nullptr; }

    QPointer<QWidget> m_window;
};
