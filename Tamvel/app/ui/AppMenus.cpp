#include "app/ui/AppMenus.h"

#include "app/AppCommands.h"
#include "editor/ui/CodeEditorView.h"
#include "platform/NotificationCenter.h"
#include "properties/ui/PropertiesChrome.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWebEngineView>

namespace {

// Properties fields apply what is typed: their undo would type the old text
// back as a new edit, so Undo and Redo step the project's changes there.
bool leavesUndoToProject(const QWidget *focus, const QString &command)
{
    using namespace AppCommands;
    return (command == EditCommand::undo || command == EditCommand::redo)
        && focus->property(PropertiesStyle::undoStepsProjectProperty).toBool();
}

// Whether the focus is a text field that has nothing of its own to undo (or
// redo) for the command: Undo and Redo then step the project's changes, as
// right after a reply with the focus in the emptied prompt.
bool fieldHasNothingToStep(const QWidget *focus, const QString &command)
{
    using namespace AppCommands;
    const bool undo = command == EditCommand::undo;
    if (!undo && command != EditCommand::redo)
        return false;
    if (auto *line = qobject_cast<const QLineEdit *>(focus))
        return line->isReadOnly() || !(undo ? line->isUndoAvailable() : line->isRedoAvailable());
    const QTextDocument *document = nullptr;
    bool readOnly = false;
    if (auto *text = qobject_cast<const QTextEdit *>(focus)) {
        document = text->document();
        readOnly = text->isReadOnly();
    } else if (auto *plain = qobject_cast<const QPlainTextEdit *>(focus)) {
        document = plain->document();
        readOnly = plain->isReadOnly();
    }
    return document && (readOnly || !(undo ? document->isUndoAvailable() : document->isRedoAvailable()));
}

// A text field takes Ctrl+Z (and Ctrl+Shift+Z) before any shortcut sees
// it; with nothing of its own to step, the key goes on to the Edit menu's
// Undo (Redo) of the window's project.
class ProjectStepKeys : public QObject
{
public:
    explicit ProjectStepKeys(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        const bool undo = key->matches(QKeySequence::Undo);
        if ((!undo && !key->matches(QKeySequence::Redo)) || widget->window() != m_window)
            return false;
        if (!fieldHasNothingToStep(widget, undo ? AppCommands::EditCommand::undo : AppCommands::EditCommand::redo))
            return false;
        event->ignore();
        return true;
    }

private:
    QWidget *m_window;
};

CodeEditorView *codeEditorOf(QWidget *focus)
{
    for (QWidget *widget = focus; widget; widget = widget->parentWidget()) {
        if (auto *editor = qobject_cast<CodeEditorView *>(widget))
            return editor;
    }
    return nullptr;
}

template<typename Field>
bool runOnField(Field *field, const QString &command)
{
    using namespace AppCommands;
    if (command == EditCommand::undo)
        field->undo();
    else if (command == EditCommand::redo)
        field->redo();
    else if (command == EditCommand::cut)
        field->cut();
    else if (command == EditCommand::copy)
        field->copy();
    else if (command == EditCommand::paste)
        field->paste();
    else if (command == EditCommand::selectAll)
        field->selectAll();
    return true;
}

// Whether the focused field can take the command now; none when no field or editor has the focus.
std::optional<bool> focusCanRun(const QString &command)
{
    using namespace AppCommands;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || leavesUndoToProject(focus, command) || fieldHasNothingToStep(focus, command))
        return std::nullopt;
    // Only the code editor has a find bar.
    if (command == EditCommand::find && !codeEditorOf(focus))
        return false;
    if (auto *line = qobject_cast<QLineEdit *>(focus)) {
        const bool writable = !line->isReadOnly();
        const bool copyable = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        if (command == EditCommand::undo)
            return writable && line->isUndoAvailable();
        if (command == EditCommand::redo)
            return writable && line->isRedoAvailable();
        if (command == EditCommand::cut)
            return writable && copyable;
        if (command == EditCommand::copy)
            return copyable;
        if (command == EditCommand::paste)
            return writable;
        return !line->text().isEmpty();
    }
    QTextDocument *document = nullptr;
    bool writable = false;
    bool selection = false;
    if (auto *text = qobject_cast<QTextEdit *>(focus)) {
        document = text->document();
        writable = !text->isReadOnly();
        selection = text->textCursor().hasSelection();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) {
        document = plain->document();
        writable = !plain->isReadOnly();
        selection = plain->textCursor().hasSelection();
    }
    if (document) {
        if (command == EditCommand::undo)
            return writable && document->isUndoAvailable();
        if (command == EditCommand::redo)
            return writable && document->isRedoAvailable();
        if (command == EditCommand::cut)
            return writable && selection;
        if (command == EditCommand::copy)
            return selection;
        if (command == EditCommand::paste)
            return writable;
        return !document->isEmpty();
    }
    // The editor's own web view sits between the focus and the editor, so the
    // editor is looked for first.
    if (codeEditorOf(focus))
        return true;
    for (QWidget *widget = focus; widget; widget = widget->parentWidget()) {
        if (qobject_cast<QWebEngineView *>(widget)) {
            // Pages other than the editor are read, not edited: undo and redo
            // step the project's change sets (the preview takes clicks for the
            // properties inspector).
            if (command == EditCommand::undo || command == EditCommand::redo)
                return std::nullopt;
            return command == EditCommand::copy || command == EditCommand::selectAll;
        }
    }
    return std::nullopt;
}

// Calls act on the host when there is one.
void connectCall(QAction *action, AppMenuHost *host, void (AppMenuHost::*call)())
{
    QObject::connect(action, &QAction::triggered, [host, call] {
        if (host)
            (host->*call)();
    });
}

void connectCall(QAction *action, AppMenuHost *host, void (AppMenuHost::*call)(const QString &), const QString &target)
{
    QObject::connect(action, &QAction::triggered, [host, call, target] {
        if (host)
            (host->*call)(target);
    });
}
} // namespace

bool runEditCommandOnFocus(const QString &command)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || leavesUndoToProject(focus, command) || fieldHasNothingToStep(focus, command))
        return false;
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return runOnField(line, command);
    if (auto *text = qobject_cast<QTextEdit *>(focus))
        return runOnField(text, command);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return runOnField(plain, command);
    if (CodeEditorView *editor = codeEditorOf(focus)) {
        editor->runEditCommand(command);
        return true;
    }
    for (QWidget *widget = focus; widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<QWebEngineView *>(widget)) {
            using namespace AppCommands;
            if (command == EditCommand::undo || command == EditCommand::redo || command == EditCommand::find)
                return false;
            if (command == EditCommand::copy)
                view->page()->triggerAction(QWebEnginePage::Copy);
            else if (command == EditCommand::selectAll)
                view->page()->triggerAction(QWebEnginePage::SelectAll);
            return true;
        }
    }
    return false;
}

QAction *buildAppMenus(QMenuBar *bar, AppMenuHost *host)
{
    using AppCommands::Action;
    new ProjectStepKeys(bar->window());
    QAction *checkForUpdates = nullptr;
    for (const AppCommands::Menu &menuSpec : AppCommands::menuBar()) {
        QMenu *menu = bar->addMenu(QString(menuSpec.title).replace(u'&', QStringLiteral("&&")));
        for (const AppCommands::Item &item : menuSpec.items) {
            if (item.action == Action::separator) {
                menu->addSeparator();
                continue;
            }
            // A single "&" marks a mnemonic in a menu text; the title means the character itself.
            QAction *action = menu->addAction(QString(item.title).replace(u'&', QStringLiteral("&&")));
            action->setShortcut(item.shortcut);
            action->setShortcutContext(Qt::ApplicationShortcut);
            const QString target = item.target;
            switch (item.action) {
            case Action::postNotification:
                QObject::connect(action, &QAction::triggered, [target] { postAppNotification(target); });
                break;
            case Action::openWindow:
                connectCall(action, host, &AppMenuHost::openWindow, target);
                break;
            case Action::openHelpPage:
                connectCall(action, host, &AppMenuHost::openHelpPage, target);
                break;
            case Action::openSupportPage:
                connectCall(action, host, &AppMenuHost::openSupportPage, target);
                break;
            case Action::composeFeedback:
                connectCall(action, host, &AppMenuHost::composeFeedback);
                break;
            case Action::checkForUpdates:
                checkForUpdates = action;
                action->setEnabled(false);
                connectCall(action, host, &AppMenuHost::checkForUpdates);
                break;
            case Action::toggleAutosave:
                action->setCheckable(true);
                action->setChecked(AutosaveSetting::isEnabled());
                QObject::connect(action, &QAction::toggled, [host](bool on) {
                    if (host)
                        host->setAutosaveEnabled(on);
                });
                // Re-read when the menu opens, so a change elsewhere shows.
                QObject::connect(menu, &QMenu::aboutToShow, action,
                                 [action] { action->setChecked(AutosaveSetting::isEnabled()); });
                break;
            case Action::showAbout:
                connectCall(action, host, &AppMenuHost::showAbout);
                break;
            case Action::editCommand: {
                const bool undoStep = target == AppCommands::EditCommand::undo;
                const bool redoStep = target == AppCommands::EditCommand::redo;
                QObject::connect(action, &QAction::triggered, bar, [bar, host, target, undoStep, redoStep] {
                    if (runEditCommandOnFocus(target) || !(undoStep || redoStep) || !host)
                        return;
                    // Another window's shortcut is no step of this window's project.
                    const QWidget *active = QApplication::activeWindow();
                    if (active && active != bar->window())
                        return;
                    host->stepChangeSet(redoStep);
                });
                // Enabled for what the focus can take while the menu is open;
                // always enabled otherwise, so the shortcut reaches the focus.
                QObject::connect(menu, &QMenu::aboutToShow, action, [host, action, target, undoStep, redoStep] {
                    const std::optional<bool> onFocus = focusCanRun(target);
                    if (onFocus)
                        action->setEnabled(*onFocus);
                    else
                        action->setEnabled((undoStep || redoStep) && host && host->canStepChangeSet(redoStep));
                });
                QObject::connect(menu, &QMenu::aboutToHide, action, [action] { action->setEnabled(true); });
                break;
            }
            case Action::separator:
                break;
            }
        }
    }
    return checkForUpdates;
}
