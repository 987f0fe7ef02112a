#pragma once

#include "properties/PropertiesController.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

struct Question;

// The question before a save or an edit replaces files the person protected.
Question replaceProtectedFilesQuestion(const QList<ProtectedFile> &files);

// The main window's dialogs that the change sets and the properties
// inspector ask through, shown over `window`. The change sets' questions
// are shown and their answers awaited, with no event loop of their own.
class MainscreenQuestions : public QObject, public ChangeSetOverwriteQuestion, public PropertiesHost
{
    Q_OBJECT
public:
    explicit MainscreenQuestions(QWidget *window) : QObject(window), m_window(window) {}

    // Before an undo, redo or revert writes over text typed since; true: go on.
    QCoro::Task<bool> confirmOverwrite(QStringList paths, QStringList unsavedPaths) override;
    // Before they write over what another program changed on disk.
    QCoro::Task<bool> confirmOverwriteChangedOnDisk(QStringList paths) override;
    // Before an edit replaces files the person made read-only or gave a second name.
    QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile> files) override;
    QCoro::Task<std::optional<QString>> chooseImageFile() override;

private:
    QWidget *dialogParent() const { return m_window ? m_window->window() : nullptr; }

    QPointer<QWidget> m_window;
};
