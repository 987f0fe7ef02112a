/*
 * Holds the state of a server connection form and runs the pushes and pulls started from it, over
 * FTP or SFTP. The setters change one field and emit formChanged. A push or pull first checks the
 * form, then startTransfer copies it into a TransferStart, and a TransferRun coroutine works from
 * that copy alone. Such a coroutine reaches the controller through a QPointer that it tests after
 * each wait, so it can run on after the controller is gone. A transfer begins with
 * m_activity.start() and ends in TransferRun::end. m_passwordUse ties a keyring read to the form
 * state that asked for it.
 */
#include "publish/server/FTPConnectionController.h"

#include "platform/KeyringAccounts.h"
#include "platform/AppNotifications.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "publish/server/ServerTransfer.h"
#include "workspace/ProjectContext.h"

#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

namespace {

// Strips spaces and tabs only; unlike QString::trimmed(), it leaves line breaks and other
// whitespace in place.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    // Both loops stop where the two ends meet, so text made of blanks alone leaves start == end
    // and gives an empty string.
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// The pieces a running transfer keeps: it outlives the pane that started it.
TransferLog logTo(QPointer<FTPConnectionController> pane)
{
    // The closure holds a QPointer, not a reference: once the pane is deleted, further lines are
    // dropped and the transfer goes on.
    return [pane](const QString &line) {
        if (pane)
            pane->activity().append(line);
    };
}

} // namespace

// What a transfer takes from the form when it starts: it outlives the pane
// and the form may change meanwhile.
struct TransferStart
{
    // Both limits and options are filled whatever the protocol is; push and pull hand on the one
    // that suits the client they build.
    ServerTransferProtocol protocol = ServerTransferProtocol::ftp;
    ServerCredentials credentials;
    SavedFTPConnection record;
    FTPClient::Limits limits;
    SFTPClient::Options options;
};

// The two transfer bodies, friends of the controller so they can end it.
struct TransferRun
{
    // Closes what startTransfer opened with m_activity.start(); an empty failure means success.
    // With the pane gone there is nothing left to finish.
    static void end(const QPointer<FTPConnectionController> &pane, std::optional<PublishFailure> failure)
    {
        if (pane)
            pane->m_activity.finish(std::move(failure));
    }

    // Saves the connection, as the entry of the same destination when there
    // is one. The keyring's part goes on by itself: nothing waits for it, and
    // a connection or password that wasn't kept is told in the pane.
    static QCoro::Task<> remember(QPointer<FTPConnectionController> pane, SavedFTPConnection record, QString password)
    {
        // The record arrives with a fresh id from connectionRecord. Taking over the matching
        // entry's id matters because the keyring account of a remembered password is derived from
        // that id.
        if (const std::optional<SavedFTPConnection> same = matchingSavedConnection(loadSavedFTPConnections(), record))
            record.id = same->id;
        // A QCoro task starts running at the call, up to its first suspension, so the reload just
        // below already shows what was written by then. The reload after the wait shows the final
        // state.
        QCoro::Task<SavedConnectionOutcome> saving = saveFTPConnection(record, password);
        if (pane)
            pane->reloadSavedConnections();
        const SavedConnectionOutcome outcome = co_await saving;
        // The pane may have been closed while the keyring was asking. The save itself is complete
        // by now; only the telling is skipped.
        if (!pane)
            co_return;
        pane->reloadSavedConnections();
        if (const std::optional<QString> notice = noticeOf(outcome, record.rememberInKeychain)) {
            pane->m_keyringNotice = notice;
            emit pane->formChanged();
        }
    }

    // Turns the outcome of a save into the sentence for the pane, or nothing when all went well.
    // With rememberPassword set, an unreadable list reads "so this connection isn't saved and its
    // password isn't remembered."
    static std::optional<QString> noticeOf(SavedConnectionOutcome outcome, bool rememberPassword)
    {
        switch (outcome) {
        case SavedConnectionOutcome::saved:
            return std::nullopt;
        case SavedConnectionOutcome::savedWithoutPassword:
            return QStringLiteral("The keyring didn't take the password (its prompt was cancelled, or it isn't available), "
                                  "so this connection is saved without it: you'll type it again next time.");
        case SavedConnectionOutcome::listUnreadable:
            return QStringLiteral("Tamvel can't read its list of saved connections, so this connection isn't saved%1. "
                                  "The list is left as it is.")
                .arg(rememberPassword ? QStringLiteral(" and its password isn't remembered") : QString());
        }
        return std::nullopt;
    }

    // A server is remembered once it has let the user in: a refused sign-in leaves no entry.
    static void signedIn(const QPointer<FTPConnectionController> &pane, const TransferStart &start)
    {
        // The returned task is dropped on purpose: a QCoro coroutine keeps running without its
        // Task object, so the transfer doesn't wait for a keyring prompt.
        remember(pane, start.record, start.credentials.password);
    }

    // Any failure with its sentence; one in the middle of the upload says what it left behind.
    static PublishFailure failureOf(std::exception_ptr error, const PushProgress &progress)
    {
        PublishFailure failure(error);
        if (!progress.uploadStarted)
            return failure;
        // Built again from the same exception, so the cause is kept and only the sentence grows.
        return PublishFailure(error, failure.sentence()
                                         + QStringLiteral(" Some files had already gone up, so the site on the server may "
                                                          "now be half updated: push again to bring all of it up to date."));
    }

    // The parameters are taken by value because the caller drops the task and returns at the first
    // suspension; references to its locals would dangle.
    static QCoro::Task<> push(QPointer<FTPConnectionController> pane, TransferStart start, QString projectFolder)
    {
        std::optional<PublishFailure> failure;
        // Declared outside the try so the handler can still see whether the upload had begun when
        // the exception came.
        PushProgress progress;
        try {
            if (start.protocol == ServerTransferProtocol::ftp) {
                FTPClient client(start.limits);
                QCoro::Task<> connecting = client.connect(start.credentials);
                co_await connecting;
                // Reached only when connect didn't throw, which is what keeps a refused sign-in
                // out of the saved list.
                signedIn(pane, start);
                QCoro::Task<> pushing = pushProjectWithFTPClient(client, start.credentials.remotePath, projectFolder, logTo(pane), &progress);
                co_await pushing;
            } else {
                SFTPClient client(start.options);
                QCoro::Task<> connecting = client.connectSFTP(start.credentials);
                co_await connecting;
                signedIn(pane, start);
                QCoro::Task<> pushing = pushProjectWithSFTPClient(client, start.credentials.remotePath, projectFolder, logTo(pane), &progress);
                co_await pushing;
            }
        } catch (...) {
            // Whatever went wrong, the pane ends the push with a sentence and its buttons back.
            failure = failureOf(std::current_exception(), progress);
        }
        end(pane, std::move(failure));
    }

    // One body for both clients, with if constexpr choosing the calls each type has. The client is
    // a reference into pull's frame, which stays alive because pull awaits this task. It returns
    // the failure instead of throwing, or nullopt on success.
    template<typename Client>
    static QCoro::Task<std::optional<PublishFailure>> pullWith(Client &client, QString folder,
                                                        QPointer<FTPConnectionController> pane, TransferStart start)
    {
        const TransferLog log = logTo(pane);
        try {
            if constexpr (std::is_same_v<Client, FTPClient>) {
                QCoro::Task<> connecting = client.connect(start.credentials);
                co_await connecting;
            } else {
                QCoro::Task<> connecting = client.connectSFTP(start.credentials);
                co_await connecting;
            }
        } catch (...) {
            // No close here, as sign-in didn't succeed; the exits further down call it once each.
            co_return failureOf(std::current_exception(), {});
        }
        signedIn(pane, start);
        const auto close = [&client] {
            if constexpr (std::is_same_v<Client, FTPClient>)
                client.disconnect();
            else
                client.closeSFTP();
        };
        try {
            const QString root = normalizeRemotePath(start.credentials.remotePath, std::is_same_v<Client, FTPClient>
                                                                                  ? ServerTransferProtocol::ftp
                                                                                  : ServerTransferProtocol::sftp);
            // The local folder is made only after sign-in, so a refused one leaves no empty folder
            // behind. mkpath also returns true when the folder is there already.
            if (!QDir().mkpath(folder)) {
                close();
                const QString sentence = QStringLiteral("Couldn't create the folder \"") + folder + QStringLiteral("\".");
                // The error is wrapped without being thrown, so the handler below doesn't run and
                // the connection isn't closed a second time.
                if constexpr (std::is_same_v<Client, FTPClient>)
                    co_return PublishFailure(std::make_exception_ptr(FTPError::fileSystem(sentence)));
                else
                    co_return PublishFailure(std::make_exception_ptr(SFTPError::fileSystem(sentence)));
            }
            if constexpr (std::is_same_v<Client, FTPClient>) {
                QCoro::Task<> pulling = downloadFolderOverFTP(client, root, folder, log);
                co_await pulling;
            } else {
                QCoro::Task<> pulling = downloadFolderOverSFTP(client, root, folder, log);
                co_await pulling;
            }
        } catch (...) {
            close();
            co_return failureOf(std::current_exception(), {});
        }
        log(QStringLiteral("Pull complete."));
        close();
        co_return std::nullopt;
    }

    // Owns the client for the whole pull: it lives in this frame until pullWith has finished, then
    // goes at the end of its branch.
    static QCoro::Task<> pull(QPointer<FTPConnectionController> pane, TransferStart start, QString folder)
    {
        std::optional<PublishFailure> failure;
        if (start.protocol == ServerTransferProtocol::ftp) {
            FTPClient client(start.limits);
            QCoro::Task<std::optional<PublishFailure>> pulling
                = pullWith(client, folder, pane, start);
            failure = co_await pulling;
        } else {
            SFTPClient client(start.options);
            QCoro::Task<std::optional<PublishFailure>> pulling
                = pullWith(client, folder, pane, start);
            failure = co_await pulling;
        }
        // Noted before the failure is moved away, so the test below doesn't lean on a moved-from
        // object.
        const bool pulled = !failure;
        end(pane, std::move(failure));
        // Posted after end, so the activity is finished before any observer opens the project. It
        // doesn't depend on the pane: a pull whose pane was closed still announces its folder.
        if (pulled)
            NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(folder));
    }
};

FTPConnectionController::FTPConnectionController(ServerTransferPanels *panels, std::shared_ptr<HostKeyPrompt> hostKeyPrompt,
                                                 const ProjectContext &project, TransferSetup setup, QObject *parent)
    : QObject(parent)
    , m_panels(panels)
    , m_hostKeyPrompt(std::move(hostKeyPrompt))
    , m_project(project)
    , m_setup(std::move(setup))
{
    reloadSavedConnections();
}

FTPConnectionController::~FTPConnectionController() = default;

// Moves the port along with the protocol only while it is one of the two defaults: going from FTP
// to SFTP turns "21" into "22", while "2222" stays as typed.
void FTPConnectionController::setTransferProtocol(ServerTransferProtocol protocol)
{
    if (protocol == m_protocol)
        return;
    m_protocol = protocol;
    if (m_port == u"21" || m_port == u"22")
        m_port = protocol == ServerTransferProtocol::sftp ? QStringLiteral("22") : QStringLiteral("21");
    emit formChanged();
}

// Each setter emits only on a real change, so a form that writes a value back on formChanged
// doesn't set off a loop. The password has its own setter because it must also call off a keyring
// read.
#define TAMVEL_FORM_SETTER(setter, member, type)                                                                       \
    void FTPConnectionController::setter(type value)                                                                   \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        emit formChanged();                                                                                            \
    }
TAMVEL_FORM_SETTER(setConnectionName, m_connectionName, const QString &)
TAMVEL_FORM_SETTER(setHost, m_host, const QString &)
TAMVEL_FORM_SETTER(setPort, m_port, const QString &)
TAMVEL_FORM_SETTER(setUsername, m_username, const QString &)
TAMVEL_FORM_SETTER(setRemotePath, m_remotePath, const QString &)
TAMVEL_FORM_SETTER(setRememberInKeychain, m_rememberInKeychain, bool)
#undef TAMVEL_FORM_SETTER

void FTPConnectionController::setPassword(const QString &text)
{
    // Writing back the same text must not count as typing: useSavedConnection empties the
    // password, and a field echoing that empty text would otherwise cancel the read under way.
    if (m_password == text)
        return;
    m_password = text;
    // Makes the result of a pending keyring read stale. That read then returns without touching
    // the form, so m_passwordReading has to be cleared here or canStartTransfer would stay false.
    ++m_passwordUse;
    m_passwordReading = false;
    emit formChanged();
}

// Reads a decimal port with an optional sign: "+22" gives 22 and "-0" gives 0, while "", "+",
// "-1", " 22" and "65536" give nothing.
std::optional<quint16> FTPConnectionController::parsePort(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + quint32(c.unicode() - u'0');
        // Checked after each digit: value is at most 65535 before the next step, so it reaches
        // 655359 at most and a long run of digits can't overflow quint32.
        if (value > 65535)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return quint16(value);
}

// A pending keyring read blocks the start, since the password is still empty until it arrives and
// the sign-in would go out without it.
bool FTPConnectionController::canStartTransfer() const
{
    return !trimmedBlanks(m_host).isEmpty() && !trimmedBlanks(m_username).isEmpty() && !m_port.isEmpty()
           && parsedPort().has_value() && !m_passwordReading;
}

void FTPConnectionController::reloadSavedConnections()
{
    m_saved = loadSavedFTPConnections();
    emit savedConnectionsChanged();
}

void FTPConnectionController::useSavedConnection(const SavedFTPConnection &connection)
{
    m_connectionName = connection.name;
    m_host = connection.host;
    m_port = QString::number(connection.port);
    m_username = connection.username;
    m_remotePath = connection.remotePath;
    m_rememberInKeychain = connection.rememberInKeychain;
    // Cleared at once, so the password of the entry used before is never paired with the new host.
    m_password.clear();
    // Counted up even when this entry has no remembered password, so a read still under way for an
    // earlier entry can't fill the field.
    const quint64 use = ++m_passwordUse;
    // Set before formChanged goes out, so listeners that ask canStartTransfer already get false
    // while the password is on its way.
    m_passwordReading = connection.rememberInKeychain;
    emit formChanged();
    setTransferProtocol(connection.protocolName == u"SFTP" ? ServerTransferProtocol::sftp : ServerTransferProtocol::ftp);
    if (connection.rememberInKeychain)
        readRememberedPassword(use, connection.id);
}

QCoro::Task<> FTPConnectionController::readRememberedPassword(quint64 use, QUuid id)
{
    // Taken before the wait, because this may be deleted during it; everything after co_await goes
    // through self.
    QPointer<FTPConnectionController> self(this);
    auto reading = readKeychainSecretAsync(KeyringAccounts::savedServerPassword(id));
    const std::optional<QString> password = co_await reading;
    // Another entry used since, or a password typed: this one is no longer wanted.
    if (!self || self->m_passwordUse != use)
        co_return;
    // With no password in the keyring the field stays empty, and clearing the flag lets the user
    // type one and start.
    self->m_password = password.value_or(QString());
    self->m_passwordReading = false;
    emit self->formChanged();
}

void FTPConnectionController::removeSavedConnection(const SavedFTPConnection &connection)
{
    deleteSavedFTPConnection(connection.id);
    reloadSavedConnections();
}

// Makes the saved form of the fields under a new id, which remember replaces when the destination
// is already listed. An empty remote path becomes "/", as in credentials, so the entry names the
// folder the transfer uses.
SavedFTPConnection FTPConnectionController::connectionRecord(quint16 port) const
{
    SavedFTPConnection connection;
    connection.id = QUuid::createUuid();
    connection.name = m_connectionName;
    connection.host = m_host;
    connection.port = port;
    connection.username = m_username;
    connection.remotePath = m_remotePath.isEmpty() ? QStringLiteral("/") : m_remotePath;
    connection.rememberInKeychain = m_rememberInKeychain;
    connection.protocolName = rawValue(m_protocol);
    return connection;
}

// Saves the form as it stands, by the same route as after a sign-in but without connecting first.
void FTPConnectionController::recordCurrentConnection(quint16 port)
{
    TransferRun::remember(QPointer<FTPConnectionController>(this), connectionRecord(port), m_password);
}

ServerCredentials FTPConnectionController::credentials(quint16 port) const
{
    ServerCredentials result;
    result.host = m_host;
    result.port = port;
    result.username = m_username;
    result.password = m_password;
    result.remotePath = m_remotePath.isEmpty() ? QStringLiteral("/") : m_remotePath;
    return result;
}

SFTPClient::Options FTPConnectionController::sftpOptions() const
{
    SFTPClient::Options options;
    options.connect = m_setup.sftpConnectLimit;
    options.reply = m_setup.sftpReplyLimit;
    options.knownHostsFile = m_setup.knownHostsFile;
    // The prompt is shared, so a transfer that outlives the controller keeps it alive.
    options.prompt = m_hostKeyPrompt;
    return options;
}

// Call it only after the busy and canStartTransfer checks, with no wait in between, and hand the
// result to a TransferRun body: the activity started here is finished only there. A keyring notice
// from an earlier save is cleared first.
TransferStart FTPConnectionController::startTransfer(quint16 port)
{
    if (m_keyringNotice) {
        m_keyringNotice.reset();
        emit formChanged();
    }
    m_activity.start();
    TransferStart start;
    start.protocol = m_protocol;
    start.credentials = credentials(port);
    start.record = connectionRecord(port);
    start.limits = m_setup.ftpLimits;
    start.options = sftpOptions();
    return start;
}

void FTPConnectionController::pushProject()
{
    const QUrl root = m_project.projectRootURL();
    if (root.isEmpty() || m_activity.isBusy() || !canStartTransfer())
        return;
    const std::optional<quint16> port = parsedPort();
    if (!port)
        return;
    TransferRun::push(QPointer<FTPConnectionController>(this), startTransfer(*port), root.toLocalFile());
}

void FTPConnectionController::pullIntoNewProject()
{
    // While the folder panel is open the activity hasn't started, so m_askingWhereToPull is what
    // stops a second panel from opening.
    if (m_askingWhereToPull || m_activity.isBusy() || !canStartTransfer() || !parsedPort() || !m_panels)
        return;
    askWhereToPull(QPointer<FTPConnectionController>(this));
}

QCoro::Task<> FTPConnectionController::askWhereToPull(QPointer<FTPConnectionController> self)
{
    self->m_askingWhereToPull = true;
    // Clears the flag on every way out of the coroutine, a dismissed panel or an exception
    // included; otherwise no further pull could be started.
    const auto asked = qScopeGuard([self] {
        if (self)
            self->m_askingWhereToPull = false;
    });
    QCoro::Task<std::optional<QString>> choosing = self->m_panels->chooseDownloadFolder();
    const std::optional<QString> folder = co_await std::move(choosing);
    // A closed pane, a dismissed panel and an empty path all end here, with nothing started.
    if (!self || !folder || folder->isEmpty())
        co_return;
    // Hidden and system entries count as well, so a folder holding only ".git" still asks for
    // confirmation.
    const bool holdsFiles = !QDir(*folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (holdsFiles) {
        QCoro::Task<bool> confirming = self->m_panels->confirmPullIntoFolderWithFiles(*folder);
        const bool confirmed = co_await std::move(confirming);
        if (!self || !confirmed)
            co_return;
    }
    // The form as it is now: it stayed editable while the panels were up.
    const std::optional<quint16> port = self->parsedPort();
    // Checked again because the answers given before the panels may no longer hold: a push may
    // have started meanwhile, or the host may have been emptied.
    if (self->m_activity.isBusy() || !self->canStartTransfer() || !port)
        co_return;
    TransferRun::pull(self, self->startTransfer(*port), *folder);
}
