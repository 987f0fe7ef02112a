#pragma once

#include "workspace/TarnProjectFile.h"

#include <QObject>
#include <QUuid>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// A request to scroll the editor to one occurrence of a text; performed once per id.
struct CodeEditorRevealRequest
{
    QUuid id;
    QString searchText;
    int occurrenceIndex = 0;

    bool operator==(const CodeEditorRevealRequest &) const = default;
};

// What the editor pane hands the editor at each rebuild: its display settings.
struct CodeEditor
{
    TarnProjectLanguage language = TarnProjectLanguage::other;
    // The shown file's extension, lowercased: of a React file, "tsx" or "jsx".
    QString extension;
    QString theme = QStringLiteral("tamvel-dark");
    int fontSize = 13;
    // Why the shown text can't be edited (shown above it); none when it can.
    std::optional<QString> readOnlyReason;
};

// The commands of the editor page's own shortcuts.
enum class CodeEditorCommand {
    save,
    runPreview,
    find,
    newFile,
    openFile,
    toggleCommandPalette,
    toggleSidebar,
    duplicateLine,
    deleteLine,
    // Tab, after Ctrl+M: the focus goes on to the window's next (previous) control.
    focusNext,
    focusPrevious,
};

// The editor pane's side of the editor: the text it shows and takes edits
// into, the reveal request it asks for, and the page's commands. Read at each
// use. The main screen implements it.
class CodeEditorHost
{
public:
    virtual ~CodeEditorHost() = default;
    virtual QString editorText() const = 0;
    virtual void setEditorText(const QString &text) = 0;
    // None while no reveal is asked for.
    virtual std::optional<CodeEditorRevealRequest> editorRevealRequest() const = 0;
    // Runs after the page's message has been handled.
    virtual void runEditorCommand(CodeEditorCommand command) = 0;
};

// The editor page as the coordinator sees it: somewhere to evaluate a script.
// done receives the error's description, or none on success.
class CodeEditorPage
{
public:
    virtual ~CodeEditorPage() = default;
    virtual void evaluate(const QString &script, std::function<void(std::optional<QString> error)> done) = 0;
    // Presses and releases a key carrying marker (a character of the private
    // use area) and no key of the keyboard, in the page by the road its keys
    // take, so the page sees it after every key sent before; a script can
    // overtake keys still on their way. False where nothing takes keys.
    virtual bool pressMarkerKey(QChar marker)
    {
        (void)marker;
        return false;
    }
};

// "html", "typescript", …, "plaintext" for other; a React file is
// "typescriptreact" by the extension "tsx", else "javascriptreact", which the
// page opens with JSX understood.
QString editorLanguageIdentifier(TarnProjectLanguage language, const QString &extension = {});
// The text as a JSON string literal, quotes included; also a script's
// string literal (line and paragraph separators and lone halves of a
// character are escaped).
QString jsonStringLiteral(const QString &text);

// Keeps the editor page and the main window's text in step: values wait
// until the page says "ready"; afterwards only changed values are sent, and
// a text the host sent never comes back as an edit. A long text goes in
// pieces, one script per turn of the event loop, so the window never waits
// for it; the page holds it read-only until the last piece is in, so no key
// lands in a text that is still arriving. Main thread only.
class CodeEditorCoordinator : public QObject
{
    Q_OBJECT
public:
    // host outlives the coordinator.
    CodeEditorCoordinator(CodeEditorHost &host, const CodeEditor &first, QObject *parent = nullptr);

    // The page being loaded (none when it is gone); takes the view's values as pending.
    void attachPage(CodeEditorPage *page);
    void detachPage();
    // A rebuild of the editor pane.
    void update(const CodeEditor &editor);
    // A message of the "tamvelBridge" handler.
    void handleMessage(const QVariant &body);

    // Characters per script while a long text goes to the page.
    static constexpr qsizetype valuePieceSize = 256 * 1024;

    bool isReady() const { return m_isReady; }
    bool isApplyingHostUpdate() const { return m_isApplyingHostUpdate || m_transfer.has_value(); }
    // A long text is still on its way to the page.
    bool isSendingValue() const { return m_transfer.has_value(); }
    const QString &lastSentText() const { return m_lastSentText; }

    // Ends once every key sent to the page before it was asked has reached
    // the host as an edit: the page's edits arrive some time after its keys,
    // so a key that acts on the text (a save) waits for this first. Ends at
    // once without a ready page, and after some seconds of a page that doesn't answer.
    QCoro::Task<> catchUpWithPage();
    // A catch-up's marker is one of these characters, drawn at random: no
    // keyboard types them, and the page hands back the one it saw.
    static constexpr char16_t firstMarker = 0xE000;
    static constexpr char16_t lastMarker = 0xF8FF;

signals:
    // The page has loaded the editor and shows the text.
    void ready();
    // Every edit the page had made before the catch-up with this number has reached the host.
    void caughtUp(quint64 token);

private:
    void evaluate(const QString &script, std::function<void()> then = {});
    void sendNextValuePiece();
    void setEditorValue(const QString &text);
    void setEditorLanguage(const QString &identifier);
    void setEditorTheme(const QString &theme);
    void setEditorFontSize(int size);
    void setEditorReadOnly(bool readOnly);
    void revealEditorText(const QString &searchText, int occurrenceIndex);
    void takePendingValues(const CodeEditor &editor);
    void forward(CodeEditorCommand command);

    CodeEditorHost &m_host;
    CodeEditor m_parent;
    CodeEditorPage *m_page = nullptr;
    bool m_isReady = false;
    bool m_isApplyingHostUpdate = false;
    QString m_pendingText;
    QString m_pendingLanguage = QStringLiteral("plaintext");
    QString m_pendingTheme = QStringLiteral("tamvel-dark");
    int m_pendingFontSize = 13;
    bool m_pendingReadOnly = false;
    std::optional<CodeEditorRevealRequest> m_pendingRevealRequest;
    QString m_lastSentText;
    QString m_lastLanguage = QStringLiteral("plaintext");
    QString m_lastTheme = QStringLiteral("tamvel-dark");
    int m_lastFontSize = 13;
    bool m_lastReadOnly = false;
    std::optional<QUuid> m_lastHandledRevealRequestID;
    quint64 m_hostValueGeneration = 0;
    struct ValueTransfer
    {
        quint64 generation = 0;
        QString text;
        qsizetype sent = 0;
    };
    std::optional<ValueTransfer> m_transfer;
    quint64 m_catchUpToken = 0;
    struct MarkedCatchUp
    {
        quint64 token = 0;
        char16_t marker = 0;
    };
    QList<MarkedCatchUp> m_markedCatchUps; // catch-ups whose marker key is on its way, oldest first
};
