/*
 * Shows the project's warning and new-file sheets to match the state of two models. The sheets
 * only report clicks and typing; the binder passes these to the models, whose change signals then
 * make it show, replace or hide a sheet. No sheet is closed by the binder in answer to a button:
 * the model's state has to change first. Answers that save wait for typing to catch up, while
 * cancelling and discarding go straight through. The warnings share one slot, so one is up at a
 * time.
 */
#include "app/ui/ProjectSheets.h"

#include "app/NewFilePanel.h"
#include "app/ProjectLeaving.h"
#include "workspace/ProjectSaving.h"

#include "platform/ui/Theme.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/TextUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Filled in once, at static initialisation; the $accent marks are the theme's, not Qt's, and mean
// nothing to a widget until Theme::sheet has replaced them.
const QString prominentStyle = Theme::sheet(QStringLiteral(
    "QPushButton { background: $accent; color: #15151a; border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
    "QPushButton:disabled { background: $accent(0.35); }"));
const QString destructiveStyle =
    QStringLiteral("QPushButton { color: %1; padding: 5px 12px; }").arg(Theme::errorText().name());

// For titles, messages and hints alike: wrapping lets any length fit the sheets' fixed widths.
QLabel *label(const QString &text, int pixelSize, int weight, const QColor &color = QColor())
{
    QLabel *l = Theme::label(text, Theme::pixelFont(pixelSize, weight), color);
    l->setWordWrap(true);
    return l;
}
} // namespace

// The shared look of the warnings. It connects no button, so a subclass must connect all three and
// rejected, or they do nothing beyond what QDialog does.
ProjectWarningSheet::ProjectWarningSheet(const QString &title, const QString &message,
                                         const QString &destructiveTitle, const QString &saveTitle, QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    // Has to precede the height sum at the end, which reads width().
    setFixedWidth(460);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(18);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), Theme::accent(),
                                       QSize(24, 24), devicePixelRatioF()));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(label(title, 18, QFont::Bold));
    texts->addWidget(label(message, 13, QFont::Medium, QColor(160, 160, 170)));
    top->addLayout(texts, 1);
    root->addLayout(top);

    auto *buttons = new QHBoxLayout;
    // The buttons are kept as members so that subclasses can connect them to signals of their own.
    m_destructive = new QPushButton(destructiveTitle);
    m_destructive->setStyleSheet(destructiveStyle);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_save = new QPushButton(saveTitle);
    m_save->setStyleSheet(prominentStyle);
    buttons->addWidget(m_destructive);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    root->addLayout(buttons);
    // Return presses Save, which has the first focus, and Escape is Cancel:
    // no key at hand throws the typing away.
    m_save->setDefault(true);
    // The first focus matters as well as the default: a dialog's push buttons are auto-default,
    // and Return goes to the one that has the focus.
    m_save->setFocus();
    // Wrapped text is as tall as the fixed width makes it: a longer message (a failed save's) shows whole.
    setFixedHeight(root->totalHeightForWidth(width()));
}

// Each action hides its own sheet through the state it changes.
CloseProjectWarningSheet::CloseProjectWarningSheet(QWidget *parent)
    : CloseProjectWarningSheet(ProjectLeaving::closeWarningTitle(), ProjectLeaving::closeWarningMessage(),
                               QStringLiteral("Save"), parent)
{
}

// The other constructor delegates here, so both wordings, the plain question and the one after a
// failed save, get the same connections. The destructive button's words don't vary.
CloseProjectWarningSheet::CloseProjectWarningSheet(const QString &title, const QString &message,
                                                   const QString &saveTitle, QWidget *parent)
    : ProjectWarningSheet(title, message, QStringLiteral("Close Without Saving"), saveTitle, parent)
{
    connect(m_save, &QPushButton::clicked, this, &CloseProjectWarningSheet::onSave);
    connect(m_cancel, &QPushButton::clicked, this, &CloseProjectWarningSheet::onCancel);
    connect(m_destructive, &QPushButton::clicked, this, &CloseProjectWarningSheet::onCloseWithoutSaving);
    // Escape and the window's close button arrive as rejected and count as Cancel, so the model
    // hears of it and doesn't go on believing the question is open.
    connect(this, &QDialog::rejected, this, &CloseProjectWarningSheet::onCancel);
}

// Used for both starting a new project and opening another; only the title and message differ.
UnsavedChangesWarningSheet::UnsavedChangesWarningSheet(const QString &title, const QString &message, QWidget *parent)
    : ProjectWarningSheet(title, message, QStringLiteral("Discard Changes"), QStringLiteral("Save"), parent)
{
    connect(m_save, &QPushButton::clicked, this, &UnsavedChangesWarningSheet::onSave);
    connect(m_cancel, &QPushButton::clicked, this, &UnsavedChangesWarningSheet::onCancel);
    connect(m_destructive, &QPushButton::clicked, this, &UnsavedChangesWarningSheet::onDiscard);
    connect(this, &QDialog::rejected, this, &UnsavedChangesWarningSheet::onCancel);
}

// Holds no rules about names beyond refusing a click on Create for a blank one. Collisions are
// judged elsewhere and come in through setCollisionMessage.
NewFileSheet::NewFileSheet(QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Create File"));
    setFixedWidth(420);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(16);
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(label(QStringLiteral("Create File"), 18, QFont::Bold));
    // The path is set in code type, as the text's backticks ask.
    QLabel *hint = label(QStringLiteral("Add a new file to the current project tree. Use folders in the name to create "
                                        "a path, like <code>src/components/Hero.tsx</code>."),
                         12, QFont::Medium, QColor(160, 160, 170));
    hint->setObjectName(QStringLiteral("hint"));
    hint->setTextFormat(Qt::RichText);
    header->addWidget(hint);
    root->addLayout(header);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("File name or path"));
    root->addWidget(m_field);
    // Starts empty and hidden, so it takes no space until there is something to say.
    m_collision = label(QString(), 12, QFont::DemiBold, Theme::errorText());
    m_collision->hide();
    root->addWidget(m_collision);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    m_create = new QPushButton(QStringLiteral("Create"));
    m_create->setStyleSheet(prominentStyle);
    // Return in the field already leads to onCreate; a default button would be clicked by the same
    // key and create twice.
    cancel->setAutoDefault(false);
    m_create->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(m_create);
    root->addLayout(buttons);

    // Sent for the person's edits only, so names set by setFileName don't loop back. The blank
    // check uses trimmed text, but the text goes out as typed.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_create->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(text).isEmpty());
        emit fileNameEdited(text);
    });
    // This path skips the button's enabled state, so onCreate can come with a blank name.
    connect(m_field, &QLineEdit::returnPressed, this, &NewFileSheet::onCreate);
    connect(m_create, &QPushButton::clicked, this, &NewFileSheet::onCreate);
    connect(cancel, &QPushButton::clicked, this, &NewFileSheet::onCancel);
    connect(this, &QDialog::rejected, this, &NewFileSheet::onCancel);
    // No edit has happened yet, so the empty field's state is set by hand.
    m_create->setEnabled(false);
}

void NewFileSheet::setFileName(const QString &name)
{
    // Typing comes straight back here through the panel. Setting the same text again would throw
    // the cursor to the end in the middle of an edit.
    if (m_field->text() != name)
        m_field->setText(name);
    // Needed because setText doesn't trigger the edit handler above.
    m_create->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(name).isEmpty());
}

void NewFileSheet::setCollisionMessage(const QString &message)
{
    m_collision->setText(message);
    // The same call shows and clears: empty text hides the line.
    m_collision->setVisible(!message.isEmpty());
}

// Keeps references to the models and the typing helper, so they must outlive it. Nothing is shown
// at construction; the first change signal brings the sheets up to date.
ProjectSheetsBinder::ProjectSheetsBinder(ProjectLeaving &leaving, NewFilePanel &newFile, TypingCatchUp &typing,
                                         QWidget *anchor, QObject *parent)
    : QObject(parent)
    , m_leaving(leaving)
    , m_newFile(newFile)
    , m_typing(typing)
    , m_anchor(anchor)
{
    connect(&leaving, &ProjectLeaving::promptsChanged, this, &ProjectSheetsBinder::updateWarning);
    connect(&newFile, &NewFilePanel::changed, this, &ProjectSheetsBinder::updateNewFile);
}

// Runs a saving answer once catchUp() has finished. Callers drop the returned task, which is fine:
// a QCoro coroutine starts at once and runs on without it. The member pointer is a by-value
// parameter, so it lives in the coroutine through the wait.
QCoro::Task<> ProjectSheetsBinder::afterTyping(QCoro::Task<> (ProjectLeaving::*answer)())
{
    // The binder may be destroyed during the wait, and m_leaving is reached through it, so it has
    // to be checked before use.
    QPointer<ProjectSheetsBinder> self(this);
    QCoro::Task<> catchingUp = m_typing.catchUp();
    co_await std::move(catchingUp);
    if (self)
        (m_leaving.*answer)();
}

CloseProjectWarningSheet *ProjectSheetsBinder::makeCloseWarningSheet()
{
    using Sheet = CloseProjectWarningSheet;
    // After a failed save the question says what failed and saves elsewhere.
    auto *sheet = m_leaving.closeWarningOffersSaveAs()
        ? new Sheet(saveFailureTitle(), m_leaving.closeWarningFailureMessage(), QStringLiteral("Save Project As…"),
                    m_anchor->window())
        : new Sheet(m_anchor->window());
    // Chosen when the sheet is made, to match its button's words. It can't go stale, because
    // updateWarning counts the two forms as different kinds and makes a new sheet when one turns
    // into the other.
    const auto save = m_leaving.closeWarningOffersSaveAs() ? &ProjectLeaving::saveAsAndQuit : &ProjectLeaving::saveAndQuit;
    connect(sheet, &Sheet::onSave, &m_leaving, [this, save] { afterTyping(save); });
    // Cancelling and quitting without saving need no typed text, so they don't wait.
    connect(sheet, &Sheet::onCancel, &m_leaving, &ProjectLeaving::cancelCloseWarning);
    connect(sheet, &Sheet::onCloseWithoutSaving, &m_leaving, &ProjectLeaving::quitWithoutSaving);
    return sheet;
}

UnsavedChangesWarningSheet *ProjectSheetsBinder::makeNewProjectWarning()
{
    using Sheet = UnsavedChangesWarningSheet;
    auto *sheet = new Sheet(ProjectLeaving::newProjectWarningTitle(), ProjectLeaving::newProjectWarningMessage(),
                            m_anchor->window());
    // Only the save goes through afterTyping. Discarding skips the wait, since the typing is being
    // given up.
    connect(sheet, &Sheet::onSave, &m_leaving, [this] { afterTyping(&ProjectLeaving::saveThenShowWelcome); });
    connect(sheet, &Sheet::onCancel, &m_leaving, &ProjectLeaving::cancelNewProjectWarning);
    connect(sheet, &Sheet::onDiscard, &m_leaving, &ProjectLeaving::discardThenShowWelcome);
    return sheet;
}

// Same sheet and wiring as the new-project warning, but the answers lead on to choosing a folder.
UnsavedChangesWarningSheet *ProjectSheetsBinder::makeOpenProjectWarning()
{
    using Sheet = UnsavedChangesWarningSheet;
    auto *sheet = new Sheet(ProjectLeaving::openProjectWarningTitle(), ProjectLeaving::openProjectWarningMessage(),
                            m_anchor->window());
    connect(sheet, &Sheet::onSave, &m_leaving, [this] { afterTyping(&ProjectLeaving::saveThenChooseFolder); });
    connect(sheet, &Sheet::onCancel, &m_leaving, &ProjectLeaving::cancelOpenProjectWarning);
    connect(sheet, &Sheet::onDiscard, &m_leaving, &ProjectLeaving::discardThenChooseFolder);
    return sheet;
}

// Compares the warning the model asks for with the one last set up, and changes sheets only when
// they differ.
void ProjectSheetsBinder::updateWarning()
{
    enum Kind { none, close, closeAfterFailure, newProject, openProject };
    // The order decides when several flags are set: close comes before new project, and new
    // project before open. If the close and new-project flags are both true, the close sheet is
    // shown.
    const Kind kind = m_leaving.showCloseWarning()
        ? (m_leaving.closeWarningOffersSaveAs() ? closeAfterFailure : close)
        : m_leaving.showNewProjectWarning()  ? newProject
        : m_leaving.showOpenProjectWarning() ? openProject
                                             : none;
    // promptsChanged can come without a change of kind; the sheet on screen then stays, with its
    // focus. A save that fails while the close question is up moves from close to
    // closeAfterFailure, so it gets past this test.
    if (kind == m_warningKind)
        return;
    if (m_warningSheet) {
        m_warningSheet->disconnect(this);
        m_warningSheet->hide();
        // This can run inside a signal from that very sheet, such as its Cancel click, so deleting
        // it at once would pull it from under its own handler.
        m_warningSheet->deleteLater();
    }
    m_warningKind = kind;
    if (kind == close || kind == closeAfterFailure)
        m_warningSheet = makeCloseWarningSheet();
    else if (kind == newProject)
        m_warningSheet = makeNewProjectWarning();
    else if (kind == openProject)
        m_warningSheet = makeOpenProjectWarning();
    if (m_warningSheet)
        m_warningSheet->show();
}

NewFileSheet *ProjectSheetsBinder::makeNewFileSheet()
{
    auto *sheet = new NewFileSheet(m_anchor->window());
    connect(sheet, &NewFileSheet::fileNameEdited, &m_newFile, &NewFilePanel::setNewFileName);
    // Cancel only changes the panel's state; the sheet goes when updateNewFile sees it.
    connect(sheet, &NewFileSheet::onCancel, &m_newFile, [this] { m_newFile.setNewFilePanelShown(false); });
    // The sheet stays up after Create for as long as the panel still says it is shown, so a
    // refused name can be corrected in place.
    connect(sheet, &NewFileSheet::onCreate, &m_newFile, &NewFilePanel::createNewFile);
    return sheet;
}

// Follows the panel's state at each change, whether it opened, closed or only got a new name or
// message.
void ProjectSheetsBinder::updateNewFile()
{
    if (!m_newFile.showNewFilePanel()) {
        if (m_newFileSheet) {
            m_newFileSheet->disconnect(this);
            m_newFileSheet->hide();
            m_newFileSheet->deleteLater();
        }
        return;
    }
    // Made once for an opening; later changes only refresh the fields, so the focus and the cursor
    // survive typing.
    if (!m_newFileSheet) {
        m_newFileSheet = makeNewFileSheet();
        m_newFileSheet->show();
    }
    // Runs for a new sheet too, which starts blank. With "a" typed, the panel's change brings "a"
    // back here and the field is left alone; a different name from the panel replaces the text.
    m_newFileSheet->setFileName(m_newFile.newFileName());
    m_newFileSheet->setCollisionMessage(m_newFile.newFileCollisionMessage());
}
