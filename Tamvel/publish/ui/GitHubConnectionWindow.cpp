/*
 * Builds the GitHub pane as a column of cards and keeps it in step with a GitHubConnectionModel.
 * Edits and clicks go out to the model through connected signals, and the model's changed signal
 * brings control back to refresh(), which rewrites the widgets from the model's values. The saved
 * rows are the costly part, so a copy of the list last drawn, m_shownSaved, lets a refresh leave
 * them alone. build() has to run before the first refresh(), which dereferences the widgets that
 * the make functions create. A pull goes through a coroutine, since a folder has to be chosen
 * before the model can start.
 */
#include "publish/ui/GitHubConnectionWindow.h"

#include "publish/git/GitHubConnectionModel.h"
#include "publish/git/GitHubHosts.h"
#include "publish/ui/PublishPaneParts.h"
#include "publish/ui/HostingProviderMark.h"
#include "platform/ui/QuestionBox.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace PublishPaneParts;

namespace {

const QString kTokenTypesHeading = QStringLiteral("GitHub has two token types, either works here:");

// QLineEdit::setText moves the cursor to the end and drops the selection and undo history, even
// when the text is the same. The comparison keeps a refresh that arrives while the user types in
// mid-word from disturbing the field.
void setTextIfChanged(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

} // namespace

GitHubConnectionWindow::GitHubConnectionWindow(bool showsHeader, GitHubConnectionModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    // The pane owns the model from here on: as a QObject child it is deleted with the pane, so
    // callers must not delete it or share it with a pane that may outlive this one.
    m_model->setParent(this);
    setObjectName(QStringLiteral("gitHubConnectionWindow"));
    build(showsHeader);
    // Connected after build(), so a change can't reach refresh() while the widget pointers are
    // still null.
    connect(m_model, &GitHubConnectionModel::changed, this, &GitHubConnectionWindow::refresh);
    // The notice that refresh() fills reads "Code copied: ", and this handler is what puts the
    // code on the clipboard.
    connect(m_model, &GitHubConnectionModel::userCodeReadyToCopy, this, [](const QString &code) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(code);
    });
    // The model may already hold values when it is handed over, and changed reports later ones, so
    // the first fill is done by hand.
    refresh();
}

GitHubConnectionWindow::~GitHubConnectionWindow() = default;

// Building the pane doesn't start the sign-in restore; showing it does. Qt sends a show event
// again when a hidden pane reappears, so the model's restore call has to cope with being repeated.
void GitHubConnectionWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->restoreGitHubSignIn();
}

// Adds the cards from top to bottom. savedEntriesCard() hands back the layout for the rows through
// m_savedRows, which rebuildSavedRows() later empties and fills.
void GitHubConnectionWindow::build(bool showsHeader)
{
    const CardPane::Frame pane = frame(this, 22, 16);
    pane.content->setObjectName(QStringLiteral("gitHubContent"));
    QVBoxLayout *stack = pane.column;
    // GitHubExportPanel passes false here, because it places its own mode switch and description
    // above the pane.
    if (showsHeader)
        stack->addWidget(makeHeader());
    stack->addWidget(makeSignInCard());
    m_savedCard = savedEntriesCard(caption(QStringLiteral("SAVED REPOSITORIES")), QStringLiteral("savedRepositoriesCard"),
                                   m_savedRows);
    stack->addWidget(m_savedCard);
    stack->addWidget(makeDetailsCard());
    QWidget *transfer = makeTransferCard();
    stack->addWidget(transfer);
    m_activityCard = new ActivityCard(m_model->activity(), QStringLiteral("gitHubError"), QStringLiteral("gitHubLog"), 160);
    // The anchor returned here is what refresh() uses to hold the view during a run and to reveal
    // the error label after a failure.
    m_anchor = endColumn(pane, transfer, m_activityCard);
}

QWidget *GitHubConnectionWindow::makeHeader()
{
    QVBoxLayout *column = nullptr;
    RoundedPanel *panel = card(column, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    column->addLayout(row);
    auto *mark = new QLabel;
    mark->setPixmap(HostingProviderMark::templateImage(HostingProviderMark::assetResource(HostingProvider::githubPages), 24, Qt::white, devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(Theme::label(QStringLiteral("GitHub Integration"), headerTitleFont()));
    texts->addWidget(wrappingText(QStringLiteral("Connect a GitHub repository to pull it into a new Tamvel project, and "
                                                         "push your changes back with one click."),
                                          12, QFont::Medium, Theme::secondaryText()));
    row->addLayout(texts, 1);
    return panel;
}

// Builds both the signed-in and the signed-out block. refresh() shows one of them at a time,
// depending on whether the model's signedInAs() has a value, so neither needs rebuilding when the
// user signs in or out.
QWidget *GitHubConnectionWindow::makeSignInCard()
{
    QVBoxLayout *column = nullptr;
    RoundedPanel *panel = card(column, 10);
    panel->setObjectName(QStringLiteral("signInCard"));
    column->addWidget(caption(QStringLiteral("SIGN IN")));

    m_signedInBlock = new QWidget;
    auto *signedIn = new QVBoxLayout(m_signedInBlock);
    signedIn->setContentsMargins(0, 0, 0, 0);
    signedIn->setSpacing(10);
    m_signedInText = textLabel(QString(), 12, QFont::DemiBold);
    m_signedInText->setObjectName(QStringLiteral("signedInAs"));
    QToolButton *signOut = plainButton(QStringLiteral("Sign Out"), 11, Theme::secondaryText());
    connect(signOut, &QToolButton::clicked, m_model, &GitHubConnectionModel::signOutOfGitHub);
    signedIn->addWidget(signedInRow(m_signedInText, nullptr, signOut));
    m_signedInStatus = wrappingText(QString(), 11, QFont::Normal, Theme::secondaryText());
    signedIn->addWidget(m_signedInStatus);
    column->addWidget(m_signedInBlock);

    m_signedOutBlock = new QWidget;
    auto *signedOut = new QVBoxLayout(m_signedOutBlock);
    signedOut->setContentsMargins(0, 0, 0, 0);
    signedOut->setSpacing(10);
    // The optional stays empty until this line. refresh() calls setWaiting() on it without a test,
    // so it must be filled before the first refresh.
    m_signIn.emplace(HostingProvider::githubPages, QStringLiteral("Sign In with GitHub"),
                     QStringLiteral("Waiting for Approval…"), devicePixelRatioF());
    connect(m_signIn->button(), &QPushButton::clicked, m_model, &GitHubConnectionModel::startGitHubSignIn);
    signedOut->addWidget(m_signIn->button());
    // This block is visible while the model has device code details, and refresh() writes the code
    // into m_userCode.
    m_codeNotice = new QWidget;
    auto *notice = new QVBoxLayout(m_codeNotice);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(4);
    m_userCode = Theme::label(QString(), monospaceFont(12, QFont::Bold), Theme::accent());
    m_userCode->setObjectName(QStringLiteral("userCode"));
    // Lets the user select the code by hand if something else has replaced it on the clipboard.
    m_userCode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice->addWidget(m_userCode);
    notice->addWidget(note(QStringLiteral("Paste it at ") + GitHubHosts::webHost()
                           + QStringLiteral("/login/device if the browser page doesn't already have it.")));
    signedOut->addWidget(m_codeNotice);
    m_signedOutStatus = wrappingText(QString(), 11, QFont::Normal, Theme::secondaryText());
    m_signedOutStatus->setObjectName(QStringLiteral("authStatus"));
    signedOut->addWidget(m_signedOutStatus);
    signedOut->addWidget(note(QStringLiteral("Or use a personal access token in the advanced section below.")));
    column->addWidget(m_signedOutBlock);
    return panel;
}

// Builds the form. labeledTextField() returns the captioned block for the layout and sets the
// member pointer passed to it, so the connections below have to come after those calls.
QWidget *GitHubConnectionWindow::makeDetailsCard()
{
    QVBoxLayout *column = nullptr;
    RoundedPanel *panel = card(column, 10);
    column->addWidget(caption(QStringLiteral("REPOSITORY DETAILS")));
    column->addWidget(wrappingText(QStringLiteral("Signing in above fills in your username and token automatically. Only "
                                                          "fill this in by hand if you'd rather use a personal access token directly."),
                                           10, QFont::Normal, Theme::secondaryText()));
    column->addWidget(labeledTextField(QStringLiteral("Connection Name (optional)"), QStringLiteral("My Site Repo"),
                                       m_connectionName, QStringLiteral("connectionName")));
    column->addWidget(labeledTextField(QStringLiteral("Repository URL"),
                                       QStringLiteral("https://") + GitHubHosts::webHost() + QStringLiteral("/owner/repo.git"),
                                       m_repositoryURL, QStringLiteral("repositoryURL")));
    column->addWidget(labeledTextField(QStringLiteral("GitHub Username"), QStringLiteral("username"), m_username,
                                       QStringLiteral("username")));
    // textEdited fires for the user's typing and not for setText(). The values refresh() writes
    // into the fields are therefore not sent back to the model as if they had been typed, which
    // would otherwise turn a filled-in token into an edited one.
    connect(m_connectionName, &QLineEdit::textEdited, m_model, &GitHubConnectionModel::setConnectionName);
    connect(m_repositoryURL, &QLineEdit::textEdited, m_model, &GitHubConnectionModel::setRepositoryURL);
    connect(m_username, &QLineEdit::textEdited, m_model, &GitHubConnectionModel::setUsername);

    // The token block: its caption row, the masked field, where it came from, and how to make one.
    auto *token = new QVBoxLayout;
    token->setSpacing(4);
    auto *captionRow = new QHBoxLayout;
    captionRow->addWidget(textLabel(QStringLiteral("Personal Access Token"), 11, QFont::DemiBold, Theme::secondaryText()));
    captionRow->addStretch(1);
    auto *clear = plainButton(QStringLiteral("Clear"), 10, Theme::accent());
    connect(clear, &QToolButton::clicked, m_model, &GitHubConnectionModel::clearPersonalAccessToken);
    // Kept as a member because refresh() hides the button while the model reports no source for
    // the token.
    m_clearToken = clear;
    captionRow->addWidget(clear);
    token->addLayout(captionRow);
    m_token = new QLineEdit;
    m_token->setObjectName(QStringLiteral("personalAccessToken"));
    m_token->setAccessibleName(QStringLiteral("Personal Access Token"));
    // refresh() also puts tokens from a sign-in or a saved connection in this field, so the
    // masking covers more than typed text. Qt also refuses to copy or cut from a field in this
    // mode.
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(QStringLiteral("ghp_… or github_pat_…"));
    m_token->setStyleSheet(fieldSheet());
    connect(m_token, &QLineEdit::textEdited, m_model, &GitHubConnectionModel::personalAccessTokenChanged);
    token->addWidget(m_token);
    m_tokenNote = note(QString(), Theme::accent());
    m_tokenNote->setObjectName(QStringLiteral("tokenSourceNote"));
    token->addWidget(m_tokenNote);
    auto *help = new QVBoxLayout;
    help->setContentsMargins(0, 2, 0, 0);
    help->setSpacing(3);
    help->addWidget(wrappingText(kTokenTypesHeading, 10, QFont::DemiBold, Theme::secondaryText()));
    help->addWidget(note(QStringLiteral("Fine-grained (recommended): Settings → Developer settings → Personal access tokens → "
                                        "Fine-grained tokens → Generate new token. Under “Repository access,” select this "
                                        "repository. Under “Permissions → Repository permissions,” set “Contents” to “Read and "
                                        "write.”")));
    help->addWidget(note(QStringLiteral("Classic: Settings → Developer settings → Personal access tokens → Tokens (classic) → "
                                        "Generate new token. Check the “repo” scope for full read/write access to your "
                                        "repositories.")));
    auto *settings = plainButton(QStringLiteral("Open GitHub Token Settings…"), 10, Theme::accent());
    connect(settings, &QToolButton::clicked, m_model, &GitHubConnectionModel::openGitHubTokenSettings);
    help->addWidget(settings, 0, Qt::AlignLeft);
    token->addLayout(help);
    column->addLayout(token);

    column->addWidget(labeledTextField(QStringLiteral("Commit Message"), GitHubConnectionModel::defaultCommitMessage,
                                       m_commitMessage, QStringLiteral("commitMessage")));
    connect(m_commitMessage, &QLineEdit::textEdited, m_model, &GitHubConnectionModel::setCommitMessage);
    m_remember = new QCheckBox(QStringLiteral("Remember this connection in the keyring"));
    m_remember->setFont(Theme::pixelFont(12, QFont::Medium));
    // Unlike textEdited, toggled also fires when code calls setChecked(). refresh() therefore
    // compares first, and when it does set the box, the model gets back the value it already
    // holds.
    connect(m_remember, &QCheckBox::toggled, m_model, &GitHubConnectionModel::setRememberInKeychain);
    column->addWidget(m_remember, 0, Qt::AlignLeft);
    m_keyringNotice = note(QString(), Theme::systemOrange());
    m_keyringNotice->setObjectName(QStringLiteral("keyringNotice"));
    m_keyringNotice->hide();
    column->addWidget(m_keyringNotice);
    return panel;
}

// Builds the push and pull row and the hint shown without an open project. wideButton() passes
// back the spinner of its button through the last argument, and both are kept in one list because
// refresh() switches them together.
QWidget *GitHubConnectionWindow::makeTransferCard()
{
    QVBoxLayout *column = nullptr;
    RoundedPanel *panel = card(column, 10);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    BusySpinner *pushSpinner = nullptr;
    BusySpinner *pullSpinner = nullptr;
    m_pushButton = wideButton(QStringLiteral("Push This Project"), true, pushSpinner);
    m_pullButton = wideButton(QStringLiteral("Pull Into New Project"), false, pullSpinner);
    m_transferSpinners = {pushSpinner, pullSpinner};
    connect(m_pushButton, &QPushButton::clicked, m_model, &GitHubConnectionModel::pushToGitHub);
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle, so
    // choosePullFolder() has to guard its own use of this.
    connect(m_pullButton, &QPushButton::clicked, this, [this] { choosePullFolder(); });
    row->addWidget(m_pushButton, 1);
    row->addWidget(m_pullButton, 1);
    column->addLayout(row);
    m_noProjectNote = textLabel(QStringLiteral("Open a project first to push it to GitHub."), 11, QFont::Normal,
                                   Theme::secondaryText());
    m_noProjectNote->setObjectName(QStringLiteral("noProjectNote"));
    column->addWidget(m_noProjectNote);
    return panel;
}

// Asks for a folder without blocking the event loop, then starts the pull. The repository details
// are tested twice: here, to avoid a pointless dialog, and again after the wait, because the user
// may have cleared the form meanwhile.
QCoro::Task<> GitHubConnectionWindow::choosePullFolder()
{
    if (!m_model->hasRepositoryDetails())
        co_return;
    // A coroutine keeps a bare this, which doesn't show whether the pane still exists. The guarded
    // pointer turns null when the pane is destroyed during the wait.
    QPointer<GitHubConnectionWindow> self(this);
    // The parent is the top-level window, not this pane, so the dialog can outlast the pane, for
    // example when GitHubExportPanel switches to the other mode.
    QPointer<QFileDialog> dialog = new QFileDialog(window(), QStringLiteral("Choose Where to Save the Repository"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    // This option takes effect only in the Directory mode set above, so that line has to stay.
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose Parent Folder"));
    dialog->setDirectory(QDir::homePath());
    QCoro::Task<std::optional<QString>> choosing = QuestionBox::firstChosenLater(dialog);
    // Control goes back to the event loop here, and on return the pane may be gone. The test below
    // looks at self first because reading m_model goes through this. An empty result ends the pull
    // without a message.
    const std::optional<QString> chosen = co_await std::move(choosing);
    // The repository's details as they are now: the form stayed editable.
    if (!self || !chosen || !m_model->hasRepositoryDetails())
        co_return;
    m_model->pullIntoNewProject(*chosen);
}

// Redraws the saved list if it differs from the one on screen. m_shownSaved starts out empty, like
// the layout, so a model with nothing saved returns at once on the first call and that is correct.
void GitHubConnectionWindow::rebuildSavedRows()
{
    const QList<SavedGitHubConnection> saved = m_model->savedConnections();
    if (saved == m_shownSaved)
        return;
    m_shownSaved = saved;
    // takeAt() hands over the layout item, and deleting that item doesn't delete its widget, so
    // both are deleted. The widget goes at once, with its buttons, which is why a row's own click
    // must not lead here directly.
    while (QLayoutItem *item = m_savedRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SavedGitHubConnection &entry : saved) {
        auto *row = new RoundedPanel;
        row->setObjectName(QStringLiteral("savedRepository"));
        row->setShape(Theme::white(0.03), QColor(), 8);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 10, 10, 10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // An entry without a name shows its URL as the title, so the title isn't blank; the URL
        // then appears on both lines.
        texts->addWidget(elidedText(entry.name.isEmpty() ? entry.repositoryURL : entry.name, Theme::pixelFont(12, QFont::DemiBold)));
        texts->addWidget(elidedText(entry.repositoryURL, Theme::pixelFont(11, QFont::Normal), Theme::secondaryText()));
        layout->addLayout(texts, 1);
        QToolButton *use = plainButton(QStringLiteral("Use"), 11, Theme::accent());
        // The handler captures its own copy of the entry, as saved is local to this call and gone
        // by the time of a click.
        connect(use, &QToolButton::clicked, m_model, [model = m_model, entry] { model->applySavedGitHubConnection(entry); });
        layout->addWidget(use);
        auto *remove = new QToolButton;
        remove->setAccessibleName(QStringLiteral("Remove"));
        remove->setIcon(QIcon(SymbolIcon::centredPixmap(QStringLiteral("trash"), Theme::secondaryText(), 12, 14, devicePixelRatioF())));
        remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        remove->setCursor(Qt::PointingHandCursor);
        // The model is the timer's context object, so the delayed removal is dropped if the pane
        // and its model are destroyed first.
        connect(remove, &QToolButton::clicked, m_model, [model = m_model, entry] {
            // The row goes with the list it is rebuilt from: leave the click first.
            QTimer::singleShot(0, model, [model, entry] { model->removeSavedGitHubConnection(entry); });
        });
        layout->addWidget(remove);
        m_savedRows->addWidget(row);
    }
}

// Copies the model's state into the widgets, in that direction only. It may run at any time after
// build() and any number of times, so each step sets a full state and doesn't rely on what was
// shown before.
void GitHubConnectionWindow::refresh()
{
    const GitHubConnectionModel &m = *m_model;
    const bool signedIn = m.signedInAs().has_value();
    m_signedInBlock->setVisible(signedIn);
    m_signedOutBlock->setVisible(!signedIn);
    // When signed out this leaves the bare prefix in the label, which isn't seen because the whole
    // block is hidden.
    m_signedInText->setText(QStringLiteral("Signed in as ") + m.signedInAs().value_or(QString()));
    m_signedInStatus->setText(m.authStatusMessage().value_or(QString()));
    // Both blocks have a status label with the same message; the sign-in state decides which one
    // may show, and without a message neither does.
    m_signedInStatus->setVisible(signedIn && m.authStatusMessage());
    m_signIn->setWaiting(m.isAuthorizing());
    m_codeNotice->setVisible(m.deviceCodeInfo().has_value());
    // Without a code the label keeps its last text, hidden along with the notice.
    if (m.deviceCodeInfo())
        m_userCode->setText(QStringLiteral("Code copied: ") + m.deviceCodeInfo()->userCode);
    m_signedOutStatus->setText(m.authStatusMessage().value_or(QString()));
    m_signedOutStatus->setVisible(!signedIn && m.authStatusMessage());

    // Comes before the card's visibility is set, so the card doesn't appear with outdated rows.
    rebuildSavedRows();
    m_savedCard->setVisible(!m.savedConnections().isEmpty());

    setTextIfChanged(m_connectionName, m.connectionName());
    setTextIfChanged(m_repositoryURL, m.repositoryURL());
    setTextIfChanged(m_username, m.username());
    setTextIfChanged(m_token, m.personalAccessToken());
    setTextIfChanged(m_commitMessage, m.commitMessage());
    if (m_remember->isChecked() != m.rememberInKeychain())
        m_remember->setChecked(m.rememberInKeychain());
    m_keyringNotice->setText(m.keyringNotice().value_or(QString()));
    m_keyringNotice->setVisible(m.keyringNotice().has_value());
    m_clearToken->setVisible(m.tokenSource() != GitHubTokenSource::none);
    // The note tells the user where a token they didn't type came from. With no source, the note
    // and the Clear button are both hidden.
    switch (m.tokenSource()) {
    case GitHubTokenSource::none:
        m_tokenNote->clear();
        break;
    case GitHubTokenSource::signIn:
        m_tokenNote->setText(QStringLiteral("This is the token from your GitHub sign-in above. Click Clear to type a different one instead."));
        break;
    case GitHubTokenSource::savedConnection:
        m_tokenNote->setText(QStringLiteral("This is the token saved for this connection. Click Clear to type a different one instead."));
        break;
    }
    m_tokenNote->setVisible(m.tokenSource() != GitHubTokenSource::none);

    const bool busy = m.activity().isBusy();
    // A failure below the fold is brought into view once the run is over.
    m_anchor->setHolding(busy, m.activity().failure() ? m_activityCard->errorLabel() : nullptr);
    // Push needs an open project as well as repository details, while pull needs the details
    // alone, since it makes a new project. With the details filled in, no project open and no run
    // going, Pull is enabled, Push is not, and the note below the buttons says why.
    setEnabledInPlace(m_pushButton, !busy && m.hasOpenProject() && m.hasRepositoryDetails(), this);
    setEnabledInPlace(m_pullButton, !busy && m.hasRepositoryDetails(), this);
    // Both spinners follow the same busy flag, whichever transfer is running. as_const keeps the
    // loop from detaching the list.
    for (BusySpinner *spinner : std::as_const(m_transferSpinners))
        spinner->setVisible(busy);
    m_noProjectNote->setVisible(!m.hasOpenProject());
}
