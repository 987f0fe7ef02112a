#pragma once

#include "platform/Result.h"

#include "workspace/TarnProjectFile.h"
#include "workspace/TextReplacement.h"

#include <QElapsedTimer>
#include <QObject>
#include <QUuid>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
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
    // No file is shown: the text is a hint, read-only, with no reason above it.
    bool placeholder = false;
    bool isReadOnly() const { return readOnlyReason.has_value() || placeholder; }
    // The shown file's name, in what the pane is called for a screen reader.
    QString fileName;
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
    // The page's edits of editorText(), in their order; false when they
    // weren't taken (the text can't be edited, or they don't fit it).
    virtual bool applyEditorEdits(const QList<TextReplacement> &edits) = 0;
    // None while no reveal is asked for.
    virtual std::optional<CodeEditorRevealRequest> editorRevealRequest() const = 0;
    // Runs after the page's message has been handled.
    virtual void runEditorCommand(CodeEditorCommand command) = 0;
};

// Why a script failed in the editor page: what it threw.
struct PageScriptError
{
    QString message;
};

using PageScriptRun = Result<void, PageScriptError>;

// The editor page as the coordinator sees it: somewhere to evaluate a script.
// done receives whether it ran, or what it threw.
class CodeEditorPage
{
public:
    virtual ~CodeEditorPage() = default;
    virtual void evaluate(const QString &script, std::function<void(PageScriptRun ran)> done) = 0;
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
// lands in a text that is still arriving.
//
// The page sends its edits, not its text: each names the host text it edits
// (the generation of the value the host last sent) and its place in the
// page's edits of it (a version, counted from 1). An edit of an older text is
// dropped; one out of its place asks the page for its whole text, which then
// stands for every edit before it. The coordinator keeps the page's text as
// it is, and hands the host each edit to apply in place. Main thread only.
class CodeEditorCoordinator : public QObject
{
    Q_OBJECT
public:
    // host outlives the coordinator.
    // A page that sends nothing for answerWait is let go by a catch-up.
    CodeEditorCoordinator(CodeEditorHost &host, const CodeEditor &first, QObject *parent = nullptr,
                          std::chrono::milliseconds answerWait = std::chrono::seconds(answerSeconds));

    // The page being loaded (none when it is gone); takes the view's values as pending.
    void attachPage(CodeEditorPage *page);
    void detachPage();
    // A rebuild of the editor pane.
    void update(const CodeEditor &editor);
    // A message of the "tamvelBridge" handler.
    void handleMessage(const QVariant &body);
    // What the view sent towards the page: a key press, which the page
    // counts and names in its messages, or another input that may edit the
    // text with no key the page counts (a click, a drop, an input method's
    // text, an Edit menu command).
    void noteKeySent();
    void noteOtherInputSent();

    // Characters per script while a long text goes to the page.
    static constexpr qsizetype valuePieceSize = 256 * 1024;

    bool isReady() const { return m_isReady; }
    bool isApplyingHostUpdate() const { return m_isApplyingHostUpdate || m_transfer.has_value(); }
    // A long text is still on its way to the page.
    bool isSendingValue() const { return m_transfer.has_value(); }
    // The text the page holds, as the coordinator follows it.
    const QString &pageText() const { return m_pageText; }

    // Ends once every key sent to the page before it was asked has reached
    // the host as an edit: the page's edits arrive some time after its keys,
    // so a key that acts on the text (a save) waits for this first. Ends at
    // once without a ready page. A page busy with its edits is waited for;
    // one that sends nothing for the answer wait is let go: false then. When the page's messages have counted every key sent
    // and nothing else went to it since the last catch-up, nothing can be on
    // its way: it ends at once, or after the edits already come when some
    // are still queued.
    QCoro::Task<bool> catchUpWithPage();
    static constexpr int answerSeconds = 15;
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
    void finishCatchUp(quint64 token);
    void takeLater(std::function<void()> work);
    void takeEdit(quint64 generation, qint64 version, const QList<TextReplacement> &edits);
    void takePageValue(quint64 generation, qint64 version, const QString &value);
    void askForPageValue();
    // The host's text as the page now holds it, or sent to it again when it can't take it.
    void handOverPageText();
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
    // What the page holds: the text, the host value it came from, and how
    // many of the page's edits of that are in it.
    QString m_pageText;
    qint64 m_pageVersion = 0;
    // The host text last sent, kept only while the page holds it in another
    // form (its own line ends); the host's text is then still in step.
    std::optional<QString> m_sentInOtherForm;
    // Edits are taken once the page's whole text (asked for) is in.
    bool m_awaitingPageValue = false;
    bool m_applyingPageEdit = false;
    int m_waitingFromPage = 0; // edits and texts of the page queued, not yet taken
    QElapsedTimer m_sincePageMessage;
    std::chrono::milliseconds m_answerWait;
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
        quint64 inputAt = 0;   // the view's inputs noted when its key went
        quint64 keysSent = 0; // keys sent by then, its own included
    };
    QList<MarkedCatchUp> m_markedCatchUps; // catch-ups whose marker key is on its way, oldest first
    // Keys the view sent towards the page, and the most the page has said it saw.
    quint64 m_keysSent = 0;
    quint64 m_keysAnswered = 0;
    // Inputs the view noted, the last that no key count covers, and the
    // last before a marker that came back.
    quint64 m_inputSerial = 0;
    quint64 m_otherInputAt = 0;
    quint64 m_settledInputAt = 0;
};
