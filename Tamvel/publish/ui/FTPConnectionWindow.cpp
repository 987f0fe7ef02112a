/*
 * Lets the person describe an FTP or SFTP server, reuse a saved one, and start a push or a pull
 * that the controller carries out. The controller holds the form's values: typing goes to its
 * setters, and its formChanged signal brings the values back into the fields through updateForm.
 * updateActions decides from the controller, its activity and the open project which buttons can
 * be used. The questions asked along the way, about a host key, a folder or replacing files, are
 * coroutines that wait for an answer without blocking the window.
 */
#include "publish/ui/FTPConnectionWindow.h"

#include "platform/ui/QuestionBox.h"
#include "platform/ui/SymbolIcon.h"
#include "publish/server/ServerTransfer.h"
#include "publish/ui/PublishPaneParts.h"
#include "platform/ui/Theme.h"
#include "workspace/ProjectContext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor periwinkle() { return Theme::accent(); }

QLabel *sectionTitle(const QString &text)
{
    return Theme::label(text, 10, QFont::Bold, Theme::secondaryText());
}

// Asks on the pane's window before the password goes to a server seen for the first time.
class DialogHostKeyPrompt : public HostKeyPrompt
{
public:
    explicit DialogHostKeyPrompt(QWidget *pane)
        : m_pane(pane)
    {
    }

    // The arguments are taken by value so that they stay alive in the coroutine while the dialog
    // is open. A false result means that the key is not trusted.
    QCoro::Task<bool> trustNewHostKey(QString host, quint16 port, QString fingerprint) override
    {
        // With the pane gone there is nobody to ask.
        if (!m_pane)
            co_return false;
        // Trusting is a choice made after reading the fingerprint, never one Return makes.
        const Question question{QMessageBox::Question,
                                QStringLiteral("Unknown Server"),
                                QStringLiteral("Tamvel hasn't connected to %1 (port %2) before.").arg(host).arg(port),
                                QStringLiteral("Its host key fingerprint is\n%1\n\nConnect and send your password only "
                                               "if this is the fingerprint of your server.")
                                    .arg(fingerprint),
                                QStringLiteral("unknownServerQuestion"),
                                {{QStringLiteral("Trust and Connect"), QMessageBox::AcceptRole},
                                 {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                                1};
        // The question belongs to the top-level window, while m_pane is a guarded pointer, so a
        // pane destroyed earlier reads as null in the test above.
        QCoro::Task<int> asking = QuestionBox::answerLater(question, m_pane->window());
        const int answer = co_await asking;
        // The answer is an index into the button list, where 0 is "Trust and Connect". Any other
        // value refuses, so changing the order of the buttons would change what is accepted.
        co_return answer == 0;
    }

private:
    QPointer<QWidget> m_pane;
};

} // namespace

// Builds the pane from top to bottom, then connects it and fills it. The project is kept by
// reference and has to outlive the pane.
FTPConnectionWindow::FTPConnectionWindow(ProjectContext &project, ServerTransferSetup setup, QWidget *parent)
    : QWidget(parent)
    , m_project(project)
{
    setObjectName(QStringLiteral("ftpConnectionWindow"));
    // Made before the cards, because their fields and buttons connect to it and the activity card
    // takes its activity. It is a child of this pane and is deleted with it.
    m_controller = new FTPConnectionController(this, std::make_shared<DialogHostKeyPrompt>(this), project, std::move(setup), this);

    const CardPane::Frame pane = PublishPaneParts::frame(this, 22, 16);
    m_column = pane.column;

    m_column->addWidget(makeHeaderCard());
    // m_savedRows is set by this call and is the layout that rebuildSavedConnections fills, so
    // that method cannot run earlier.
    m_savedCard = PublishPaneParts::savedEntriesCard(sectionTitle(QStringLiteral("SAVED CONNECTIONS")),
                                                     QStringLiteral("savedConnectionsCard"), m_savedRows);
    m_column->addWidget(m_savedCard);
    m_column->addWidget(makeDetailsCard());
    QWidget *actions = makeActionsCard();
    m_column->addWidget(actions);
    m_activityCard = new ActivityCard(m_controller->activity(), QStringLiteral("transferError"), QStringLiteral("activityLog"), 160);
    // updateActions uses the anchor returned here, so the first call to it has to wait until the
    // column is finished.
    m_anchor = PublishPaneParts::endColumn(pane, actions, m_activityCard);

    // An edit can change whether a transfer may start, so the buttons are worked out again
    // together with the fields.
    connect(m_controller, &FTPConnectionController::formChanged, this, [this] {
        updateForm();
        updateActions();
    });
    connect(m_controller, &FTPConnectionController::savedConnectionsChanged, this, &FTPConnectionWindow::rebuildSavedConnections);
    connect(&m_controller->activity(), &PublishActivity::changed, this, &FTPConnectionWindow::updateActions);
    connect(&m_project, &ProjectContext::projectRootURLChanged, this, &FTPConnectionWindow::updateActions);
    // No signal has reported the starting state, so each part is filled once by hand. This is also
    // what hides the saved card when there are no connections.
    rebuildSavedConnections();
    updateForm();
    updateActions();
}

FTPConnectionWindow::~FTPConnectionWindow() = default;

QListView *FTPConnectionWindow::logView() const
{
    return m_activityCard->logView();
}

// Reads the saved connections again each time the pane appears. If the list is the same,
// rebuildSavedConnections returns early and the rows stay untouched.
void FTPConnectionWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_controller->reloadSavedConnections();
}

// Asks for the folder to download into, on the window that holds this pane, and passes on the
// optional path that the question box returns.
QCoro::Task<std::optional<QString>> FTPConnectionWindow::chooseDownloadFolder()
{
    QPointer<QFileDialog> dialog = new QFileDialog(window(), QStringLiteral("Choose a Folder for the Downloaded Project"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Set before ShowDirsOnly, since that option only has meaning when the dialog is choosing
    // directories.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QCoro::Task<std::optional<QString>> choosing = QuestionBox::firstChosenLater(dialog);
    co_return co_await std::move(choosing);
}

// Asks before a pull writes into a folder that has files. Only the folder's own name is shown, so
// "/home/me/site" reads as "site".
QCoro::Task<bool> FTPConnectionWindow::confirmPullIntoFolderWithFiles(QString folder)
{
    const Question question{QMessageBox::Warning,
                            QStringLiteral("Pull Into a Folder with Files?"),
                            QStringLiteral("\u201C%1\u201D already holds files.").arg(QFileInfo(folder).fileName()),
                            QStringLiteral("Files from the server replace the files of the same name in this folder. "
                                           "Other files stay as they are."),
                            QStringLiteral("pullIntoFolderWithFiles"),
                            {{QStringLiteral("Pull and Replace"), QMessageBox::DestructiveRole},
                             {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                            1};
    QCoro::Task<int> answering = QuestionBox::answerLater(question, window());
    // The await binds tighter than the comparison, so it is the answered index that is tested.
    // Only index 0, "Pull and Replace", gives true.
    co_return co_await std::move(answering) == 0;
}

QWidget *FTPConnectionWindow::makeHeaderCard()
{
    // Starts as null and is set by card(), which returns the panel and hands back its inner layout
    // through this argument. The other two cards are built the same way.
    QVBoxLayout *column = nullptr;
    RoundedPanel *panel = PublishPaneParts::card(column, 14);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(Theme::symbolLabel(QStringLiteral("server.rack"), periwinkle(), 24), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(Theme::label(QStringLiteral("Server Connection"), Theme::font(18, QFont::Bold, true), Theme::primaryText()));
    titles->addWidget(Theme::wrappingLabel(QStringLiteral("Connect to your own server to push this project's files, or pull an "
                                                          "existing site down to start editing it in Tamvel."),
                                           12, QFont::Medium, Theme::secondaryText()));
    top->addLayout(titles, 1);
    column->addLayout(top);

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    // A button group is exclusive by default, so checking one protocol unchecks the other.
    auto *group = new QButtonGroup(panel);
    for (ServerTransferProtocol protocol : {ServerTransferProtocol::ftp, ServerTransferProtocol::sftp}) {
        // The caption is the protocol's raw value, and updateForm finds the segment to check by
        // comparing this text. A changed or translated caption would need another way to match it.
        auto *segment = new QPushButton(rawValue(protocol));
        segment->setObjectName(QStringLiteral("protocol-") + rawValue(protocol));
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        // Only the outer corners are rounded, so that the pair looks like one control. This counts
        // on exactly two segments: a third would get the right-hand corners as well.
        const bool first = protocol == ServerTransferProtocol::ftp;
        segment->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 0; border: 1px solid rgba(255,255,255,0.14);"
                                              " background: rgba(255,255,255,0.05); color: #e6e6ea; font-size: 12px; %1 }"
                                              "QPushButton:checked { background: rgba(255,255,255,0.2); font-weight: 600; }")
                                   .arg(first ? QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;")
                                              : QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px;")));
        // The protocol's number serves as the button's id, and the click handler below casts the
        // id back to the protocol.
        group->addButton(segment, int(protocol));
        segments->addWidget(segment, 1);
        m_protocolSegments << segment;
    }
    // idClicked comes from clicks and not from setChecked, so updateForm can check a segment
    // without calling back into the controller.
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { m_controller->setTransferProtocol(ServerTransferProtocol(id)); });
    column->addLayout(segments);
    return panel;
}

QWidget *FTPConnectionWindow::makeDetailsCard()
{
    QVBoxLayout *column = nullptr;
    RoundedPanel *panel = PublishPaneParts::card(column, 10);
    column->addWidget(sectionTitle(QStringLiteral("SERVER DETAILS")));
    // labeledTextField creates the line edit and returns it through the edit argument. The card's
    // layout takes the wrapped field, and the returned pointer is kept for the connections and for
    // updateForm.
    const auto field = [column](const QString &caption, const QString &placeholder) {
        QLineEdit *edit = nullptr;
        column->addWidget(PublishPaneParts::labeledTextField(caption, placeholder, edit, caption));
        return edit;
    };
    m_name = field(QStringLiteral("Connection Name (optional)"), QStringLiteral("My Server"));
    m_host = field(QStringLiteral("Host"), QStringLiteral("ftp.example.com"));
    m_port = field(QStringLiteral("Port"), QStringLiteral("21"));
    m_username = field(QStringLiteral("Username"), QStringLiteral("username"));
    m_password = field(QStringLiteral("Password"), QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_remotePath = field(QStringLiteral("Remote Path"), QStringLiteral("/"));
    m_remember = new QCheckBox(QStringLiteral("Remember this connection in keyring"));
    m_remember->setFont(Theme::font(12, QFont::Medium));
    column->addWidget(m_remember);
    m_keyringNotice = PublishPaneParts::note(QString(), Theme::systemOrange());
    m_keyringNotice->setObjectName(QStringLiteral("keyringNotice"));
    // Hidden until updateForm finds a notice in the controller.
    m_keyringNotice->hide();
    column->addWidget(m_keyringNotice);

    FTPConnectionController *c = m_controller;
    // textEdited is sent for the person's typing but not for setText. With textChanged, each value
    // that updateForm writes would go straight back to the controller.
    connect(m_name, &QLineEdit::textEdited, c, &FTPConnectionController::setConnectionName);
    connect(m_host, &QLineEdit::textEdited, c, &FTPConnectionController::setHost);
    connect(m_port, &QLineEdit::textEdited, c, &FTPConnectionController::setPort);
    connect(m_username, &QLineEdit::textEdited, c, &FTPConnectionController::setUsername);
    connect(m_password, &QLineEdit::textEdited, c, &FTPConnectionController::setPassword);
    connect(m_remotePath, &QLineEdit::textEdited, c, &FTPConnectionController::setRemotePath);
    connect(m_remember, &QCheckBox::toggled, c, &FTPConnectionController::setRememberInKeychain);
    return panel;
}

QWidget *FTPConnectionWindow::makeActionsCard()
{
    QVBoxLayout *column = nullptr;
    RoundedPanel *panel = PublishPaneParts::card(column, 10);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // Both are set by the wideButton calls below and then kept in one list, so that updateActions
    // can show and hide them together.
    BusySpinner *pushSpinner = nullptr;
    BusySpinner *pullSpinner = nullptr;
    m_push = PublishPaneParts::wideButton(QStringLiteral("Push This Project"), true, pushSpinner);
    m_pull = PublishPaneParts::wideButton(QStringLiteral("Pull Into New Project"), false, pullSpinner);
    m_push->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pull->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinners = {pushSpinner, pullSpinner};
    row->addWidget(m_push, 1);
    row->addWidget(m_pull, 1);
    column->addLayout(row);
    m_noProjectNote = Theme::label(QStringLiteral("Open a project first to push it to your server."), 11, QFont::Normal,
                                   Theme::secondaryText());
    column->addWidget(m_noProjectNote);
    connect(m_push, &QPushButton::clicked, m_controller, &FTPConnectionController::pushProject);
    connect(m_pull, &QPushButton::clicked, m_controller, &FTPConnectionController::pullIntoNewProject);
    return panel;
}

// Rebuilds the rows from the controller's list, but only when it differs from what is shown, so an
// unchanged reload does not replace buttons under the pointer.
void FTPConnectionWindow::rebuildSavedConnections()
{
    const QList<SavedFTPConnection> &saved = m_controller->savedConnections();
    // m_shownSaved has no value before the first call, so even an empty list gets past this test
    // once and the card is hidden.
    if (m_shownSaved && *m_shownSaved == saved)
        return;
    m_shownSaved = saved;
    // Takes items from the front until none are left. The caller owns a taken item and can delete
    // it at once, but the row widget is deleted later, because its own delete button may be what
    // led here and its click is then still being handled.
    while (QLayoutItem *item = m_savedRows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_savedCard->setVisible(!saved.isEmpty());
    for (const SavedFTPConnection &entry : saved) {
        auto *row = new RoundedPanel;
        row->setObjectName(QStringLiteral("savedConnection"));
        row->setShape(Theme::white(0.03), QColor(), 8);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 10, 10, 10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        // The name is optional in the form, so the host stands in as the title when it is empty.
        QLabel *title = PublishPaneParts::elidedText(entry.name.isEmpty() ? entry.host : entry.name, Theme::font(12, QFont::DemiBold),
                                                     Theme::primaryText());
        title->setObjectName(QStringLiteral("savedConnectionTitle"));
        titleRow->addWidget(title);
        // Only the exact text "SFTP" gets that badge. Any other stored protocol name, including
        // "sftp" in lower case, is shown as FTP.
        QLabel *badge = Theme::label(entry.protocolName == u"SFTP" ? QStringLiteral("SFTP") : QStringLiteral("FTP"), 9,
                                     QFont::Bold, periwinkle());
        badge->setObjectName(QStringLiteral("protocolBadge"));
        badge->setContentsMargins(5, 2, 5, 2);
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(Theme::css(Theme::withOpacity(periwinkle(), 0.14))));
        titleRow->addWidget(badge);
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        // The path tells apart the rows of one server.
        QLabel *detail = PublishPaneParts::elidedText(entry.username + u'@' + entry.host + u':' + QString::number(entry.port)
                                             + QStringLiteral("  \u00B7  /") + normalizeRemotePath(entry.remotePath),
                                                      Theme::font(11, QFont::Normal), Theme::secondaryText());
        detail->setObjectName(QStringLiteral("savedConnectionDetail"));
        texts->addWidget(detail);
        layout->addLayout(texts, 1);
        auto *use = new QPushButton(QStringLiteral("Use"));
        use->setObjectName(QStringLiteral("useSavedConnection"));
        use->setCursor(Qt::PointingHandCursor);
        use->setFont(Theme::font(11, QFont::DemiBold));
        use->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }").arg(Theme::css(periwinkle())));
        layout->addWidget(use);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deleteSavedConnection"));
        remove->setAccessibleName(QStringLiteral("Delete"));
        remove->setIcon(SymbolIcon::icon(QStringLiteral("trash"), Theme::secondaryText()));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        layout->addWidget(remove);
        // Each handler holds its own copy of the entry, so it does not depend on the controller's
        // list, which may change while the row is still there.
        connect(use, &QPushButton::clicked, this, [this, entry] { m_controller->useSavedConnection(entry); });
        connect(remove, &QToolButton::clicked, this, [this, entry] { m_controller->removeSavedConnection(entry); });
        m_savedRows->addWidget(row);
    }
}

// Copies the controller's values into the widgets. It also runs after the person's own edits, so a
// widget that already agrees is left alone where writing to it would have side effects.
void FTPConnectionWindow::updateForm()
{
    const FTPConnectionController &c = *m_controller;
    // setText moves the cursor to the end. Without the comparison, typing in the middle of a host
    // name would send the cursor to the end after each letter.
    const auto sync = [](QLineEdit *field, const QString &text) {
        if (field->text() != text)
            field->setText(text);
    };
    sync(m_name, c.connectionName());
    sync(m_host, c.host());
    sync(m_port, c.port());
    sync(m_username, c.username());
    sync(m_password, c.password());
    sync(m_remotePath, c.remotePath());
    // Unlike textEdited, toggled is also sent when the code changes the box, so it is set only
    // when the two differ.
    if (m_remember->isChecked() != c.rememberInKeychain())
        m_remember->setChecked(c.rememberInKeychain());
    m_keyringNotice->setText(c.keyringNotice().value_or(QString()));
    m_keyringNotice->setVisible(c.keyringNotice().has_value());
    // The order of the segments does not matter. Going from FTP to SFTP, unchecking FTP first has
    // no effect because an exclusive group keeps its checked button, and checking SFTP then
    // releases it.
    for (QAbstractButton *segment : std::as_const(m_protocolSegments))
        segment->setChecked(segment->text() == rawValue(c.transferProtocol()));
}

// Works out the state of the buttons from the form, the activity and the project. It runs again
// whenever one of the three reports a change.
void FTPConnectionWindow::updateActions()
{
    const FTPConnectionController &c = *m_controller;
    const bool busy = c.activity().isBusy();
    const bool hasProject = !m_project.projectRootURL().isEmpty();
    // A failure below the fold is brought into view once the run is over.
    m_anchor->setHolding(busy, c.activity().failure() ? m_activityCard->errorLabel() : nullptr);
    // A push needs an open project and a pull does not. When idle with a complete form but no
    // project, only the pull button is enabled and the note below says why.
    PublishPaneParts::setEnabledInPlace(m_push, !busy && hasProject && c.canStartTransfer(), this);
    PublishPaneParts::setEnabledInPlace(m_pull, !busy && c.canStartTransfer(), this);
    // The spinners follow the busy state alone, so they show for as long as a run lasts, whichever
    // button began it.
    for (QWidget *spinner : std::as_const(m_spinners))
        spinner->setVisible(busy);
    m_noProjectNote->setVisible(!hasProject);
}
