#include "editor/CodeEditorCoordinator.h"

#include "platform/AppLog.h"

#include <QList>
#include <QPointer>
#include <QRandomGenerator>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

QString editorLanguageIdentifier(TarnProjectLanguage language, const QString &extension)
{
    switch (language) {
    case TarnProjectLanguage::html: return QStringLiteral("html");
    case TarnProjectLanguage::react:
        return extension == QLatin1String("tsx") ? QStringLiteral("typescriptreact") : QStringLiteral("javascriptreact");
    case TarnProjectLanguage::css: return QStringLiteral("css");
    case TarnProjectLanguage::javascript: return QStringLiteral("javascript");
    case TarnProjectLanguage::typescript: return QStringLiteral("typescript");
    case TarnProjectLanguage::json: return QStringLiteral("json");
    case TarnProjectLanguage::markdown: return QStringLiteral("markdown");
    case TarnProjectLanguage::swift: return QStringLiteral("swift");
    case TarnProjectLanguage::python: return QStringLiteral("python");
    case TarnProjectLanguage::other: return QStringLiteral("plaintext");
    }
    return QStringLiteral("plaintext");
}

QString jsonStringLiteral(const QString &text)
{
    // One pass over the text, copying the runs that need no escape whole: a
    // long file goes to the editor page piece by piece, each escaped here on
    // the window's own thread.
    static const char16_t hex[] = u"0123456789abcdef";
    QString literal;
    literal.reserve(text.size() + text.size() / 8 + 2);
    literal += u'"';
    const qsizetype size = text.size();
    const QChar *chars = text.constData();
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        QLatin1StringView escape;
        switch (c) {
        case u'"': escape = QLatin1StringView("\\\""); break;
        case u'\\': escape = QLatin1StringView("\\\\"); break;
        case u'\n': escape = QLatin1StringView("\\n"); break;
        case u'\r': escape = QLatin1StringView("\\r"); break;
        case u'\t': escape = QLatin1StringView("\\t"); break;
        case u'\b': escape = QLatin1StringView("\\b"); break;
        case u'\f': escape = QLatin1StringView("\\f"); break;
        default: break;
        }
        // Line and paragraph separators end a script line in older engines; a
        // half of a character on its own is written as an escape, never raw.
        const bool lone = QChar::isSurrogate(c)
            && !(QChar::isHighSurrogate(c) && i + 1 < size && chars[i + 1].isLowSurrogate())
            && !(QChar::isLowSurrogate(c) && i > 0 && chars[i - 1].isHighSurrogate());
        const bool coded = escape.isEmpty() && (c < 0x20 || c == 0x2028 || c == 0x2029 || lone);
        if (escape.isEmpty() && !coded)
            continue;
        literal += QStringView(chars + run, i - run);
        run = i + 1;
        if (!coded) {
            literal += escape;
            continue;
        }
        const char16_t code[] = {u'\\', u'u', hex[(c >> 12) & 0xf], hex[(c >> 8) & 0xf], hex[(c >> 4) & 0xf], hex[c & 0xf]};
        literal += QStringView(code, 6);
    }
    literal += QStringView(chars + run, size - run);
    literal += u'"';
    return literal;
}

CodeEditorCoordinator::CodeEditorCoordinator(CodeEditorHost &host, const CodeEditor &first, QObject *parent,
                                             std::chrono::milliseconds answerWait)
    : QObject(parent)
    , m_host(host)
    , m_parent(first)
    , m_answerWait(answerWait)
{
}

void CodeEditorCoordinator::takePendingValues(const CodeEditor &editor)
{
    m_pendingText = m_host.editorText();
    m_pendingLanguage = editorLanguageIdentifier(editor.language, editor.extension);
    m_pendingTheme = editor.theme;
    m_pendingFontSize = editor.fontSize;
    m_pendingReadOnly = editor.isReadOnly();
}

void CodeEditorCoordinator::attachPage(CodeEditorPage *page)
{
    m_page = page;
    takePendingValues(m_parent);
    m_pendingRevealRequest = m_host.editorRevealRequest();
}

void CodeEditorCoordinator::detachPage()
{
    m_page = nullptr;
    m_transfer.reset();
    m_markedCatchUps.clear();
    m_keysSent = m_keysAnswered = 0;
    m_awaitingPageValue = false;
    // Nothing more will come from the page.
    emit caughtUp(m_catchUpToken);
}

void CodeEditorCoordinator::noteKeySent()
{
    ++m_keysSent;
    ++m_inputSerial;
}

void CodeEditorCoordinator::noteOtherInputSent()
{
    m_otherInputAt = ++m_inputSerial;
}

void CodeEditorCoordinator::takeLater(std::function<void()> work)
{
    // Queued, as every message is: an answer to a catch-up is seen after the edits before it.
    ++m_waitingFromPage;
    QPointer<CodeEditorCoordinator> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, work = std::move(work)] {
            if (!self)
                return;
            --self->m_waitingFromPage;
            work();
        },
        Qt::QueuedConnection);
}

void CodeEditorCoordinator::finishCatchUp(quint64 token)
{
    // Queued like the edits before it, so it is seen after them.
    QPointer<CodeEditorCoordinator> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, token] {
            if (self)
                emit self->caughtUp(token);
        },
        Qt::QueuedConnection);
}

QCoro::Task<bool> CodeEditorCoordinator::catchUpWithPage()
{
    if (!m_isReady || !m_page)
        co_return true;
    // Each key's edit came in the message that counted it, and nothing else
    // went to the page since a marker came back: nothing is on its way, and
    // once the edits already here are in, the host has them all.
    const bool nothingOnItsWay = m_keysSent == m_keysAnswered && m_otherInputAt <= m_settledInputAt;
    if (nothingOnItsWay && m_waitingFromPage == 0)
        co_return true;
    const quint64 token = ++m_catchUpToken;
    QPointer<CodeEditorCoordinator> self(this);
    if (nothingOnItsWay) {
        finishCatchUp(token);
    } else {
        // A key of its own comes after the keys still on their way; a script
        // is the way only where no key can go. Its character is new among
        // those on their way, so a late or lost one never ends another catch-up.
        char16_t marker = 0;
        do {
            marker = char16_t(firstMarker + QRandomGenerator::global()->bounded(lastMarker - firstMarker + 1));
        } while (std::any_of(m_markedCatchUps.cbegin(), m_markedCatchUps.cend(),
                             [&](const MarkedCatchUp &pending) { return pending.marker == marker; }));
        if (m_page->pressMarkerKey(QChar(marker)))
            m_markedCatchUps.append({token, marker, m_inputSerial, m_keysSent});
        else
            // Not through evaluate(): an edit that arrives meanwhile is the user's, and must count.
            m_page->evaluate(QStringLiteral("window.TamvelEditor.catchUp(%1)").arg(token),
                             [self, token](PageScriptRun ran) {
                                 // A page without its editor has no edits left to send.
                                 if (!ran && self)
                                     emit self->caughtUp(token);
                             });
    }
    // A page busy with its edits (a slow computer, a long text) takes what
    // it takes; one that sends nothing at all for a while is let go.
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        const qint64 quiet = std::min(waiting.elapsed(), m_sincePageMessage.isValid() ? m_sincePageMessage.elapsed()
                                                                                      : waiting.elapsed());
        const qint64 left = m_answerWait.count() - quiet;
        if (left <= 0) {
            qCWarning(logProjectIO, "The code editor page sent nothing for %lld ms; going on without its last keys",
                      static_cast<long long>(m_answerWait.count()));
            co_return false;
        }
        auto answer = qCoro(this, &CodeEditorCoordinator::caughtUp, std::chrono::milliseconds(left));
        const std::optional<quint64> reached = co_await std::move(answer);
        if (!self)
            co_return false;
        if (reached && *reached >= token)
            co_return true;
    }
}

void CodeEditorCoordinator::update(const CodeEditor &editor)
{
    m_parent = editor;
    const std::optional<CodeEditorRevealRequest> reveal = m_host.editorRevealRequest();
    const bool revealIsNew = reveal && reveal->id != m_lastHandledRevealRequestID;
    if (!m_isReady) {
        takePendingValues(editor);
        if (revealIsNew)
            m_pendingRevealRequest = reveal;
        return;
    }
    // Read-only first: no key may reach a text that can't be edited.
    if (editor.isReadOnly() != m_lastReadOnly)
        setEditorReadOnly(editor.isReadOnly());
    // The page's own edit being handed to the host leaves the two in step.
    if (!m_applyingPageEdit) {
        const QString text = m_host.editorText();
        if (text != m_pageText && !(m_sentInOtherForm && text == *m_sentInOtherForm))
            setEditorValue(text);
    }
    const QString language = editorLanguageIdentifier(editor.language, editor.extension);
    if (language != m_lastLanguage)
        setEditorLanguage(language);
    if (editor.theme != m_lastTheme)
        setEditorTheme(editor.theme);
    if (editor.fontSize != m_lastFontSize)
        setEditorFontSize(editor.fontSize);
    if (revealIsNew) {
        m_lastHandledRevealRequestID = reveal->id;
        revealEditorText(reveal->searchText, reveal->occurrenceIndex);
    }
}

void CodeEditorCoordinator::evaluate(const QString &script, std::function<void()> then)
{
    if (!m_isReady || !m_page)
        return;
    m_isApplyingHostUpdate = true;
    QPointer<CodeEditorCoordinator> self(this);
    m_page->evaluate(script, [self, script, then = std::move(then)](PageScriptRun ran) {
        if (!self)
            return;
        self->m_isApplyingHostUpdate = false;
        if (!ran) {
            // The page's diagnostics, for whoever turns the debug level on.
            qCDebug(logProjectIO).noquote()
                << QStringLiteral("Tamvel CodeEditor evaluateJavaScript failed: ") + ran.error().message;
            // A piece of a long text is no use in the log.
            qCDebug(logProjectIO).noquote() << QStringLiteral("Tamvel CodeEditor JS was: ") + script.left(2000);
        }
        if (then)
            then();
    });
}

void CodeEditorCoordinator::setEditorValue(const QString &text)
{
    ++m_hostValueGeneration;
    m_pageText = text;
    m_pageVersion = 0;
    m_sentInOtherForm.reset();
    m_awaitingPageValue = false;
    m_pendingText = text;
    m_transfer.reset();
    if (text.size() <= valuePieceSize) {
        evaluate(QStringLiteral("window.TamvelEditor?.setValue(%1, ").arg(m_hostValueGeneration) + jsonStringLiteral(text)
                 + u')');
        return;
    }
    m_transfer = ValueTransfer{m_hostValueGeneration, text, 0};
    evaluate(QStringLiteral("window.TamvelEditor?.beginValue(%1)").arg(m_hostValueGeneration));
    sendNextValuePiece();
}

void CodeEditorCoordinator::sendNextValuePiece()
{
    if (!m_transfer || !m_isReady || !m_page)
        return;
    const QString &text = m_transfer->text;
    qsizetype end = std::min(text.size(), m_transfer->sent + valuePieceSize);
    // A piece never ends between the two halves of a character.
    if (end < text.size() && text.at(end - 1).isHighSurrogate())
        --end;
    const bool last = end == text.size();
    const QString piece = jsonStringLiteral(text.mid(m_transfer->sent, end - m_transfer->sent));
    m_transfer->sent = end;
    const quint64 generation = m_transfer->generation;
    const QString call = last ? QStringLiteral("endValue") : QStringLiteral("appendValue");
    // The next piece waits for this one's answer: one script per turn of the event loop.
    evaluate(QStringLiteral("window.TamvelEditor?.%1(%2, %3)").arg(call).arg(generation).arg(piece), [this, generation, last] {
        if (!m_transfer || m_transfer->generation != generation)
            return;
        if (last)
            m_transfer.reset();
        else
            sendNextValuePiece();
    });
}

void CodeEditorCoordinator::takeEdit(quint64 generation, qint64 version, const QList<TextReplacement> &edits)
{
    // An edit of a text the host has since replaced (another file, a change
    // set) must not overwrite it; while the page's whole text is asked for,
    // that text stands for this edit too.
    if (generation != m_hostValueGeneration || m_transfer || m_awaitingPageValue)
        return;
    if (version != m_pageVersion + 1 || !applyTextReplacements(m_pageText, edits)) {
        askForPageValue();
        return;
    }
    m_pageVersion = version;
    if (m_sentInOtherForm) {
        // The host's text is in its own form still: the page's, with this edit, takes its place.
        m_sentInOtherForm.reset();
        handOverPageText();
        return;
    }
    m_applyingPageEdit = true;
    const bool taken = m_host.applyEditorEdits(edits);
    m_applyingPageEdit = false;
    if (!taken)
        handOverPageText();
}

void CodeEditorCoordinator::takePageValue(quint64 generation, qint64 version, const QString &value)
{
    if (generation != m_hostValueGeneration || m_transfer || version < m_pageVersion)
        return;
    m_awaitingPageValue = false;
    if (version == 0) {
        // No edit yet: the host's text as the page holds it, with its own line ends.
        if (value != m_pageText && !m_sentInOtherForm)
            m_sentInOtherForm = m_pageText;
        m_pageText = value;
        return;
    }
    // The page's text stands for every edit of it so far.
    m_pageText = value;
    m_pageVersion = version;
    m_sentInOtherForm.reset();
    handOverPageText();
}

void CodeEditorCoordinator::askForPageValue()
{
    if (m_awaitingPageValue || !m_isReady || !m_page)
        return;
    m_awaitingPageValue = true;
    qCDebug(logProjectIO, "Tamvel CodeEditor: the page's edits are out of step; asking for its text");
    QPointer<CodeEditorCoordinator> self(this);
    const quint64 generation = m_hostValueGeneration;
    m_page->evaluate(QStringLiteral("window.TamvelEditor.sendValue(%1)").arg(generation),
                     [self, generation](PageScriptRun ran) {
                         // A page that can't answer gets the host's text again.
                         if (!ran && self && self->m_awaitingPageValue && generation == self->m_hostValueGeneration)
                             self->setEditorValue(self->m_host.editorText());
                     });
}

void CodeEditorCoordinator::handOverPageText()
{
    if (m_host.editorText() != m_pageText)
        m_host.setEditorText(m_pageText);
    // A text the host doesn't take (it can't be edited there) goes back to the page.
    const QString held = m_host.editorText();
    if (held != m_pageText)
        setEditorValue(held);
}

void CodeEditorCoordinator::setEditorLanguage(const QString &identifier)
{
    m_lastLanguage = identifier;
    m_pendingLanguage = identifier;
    evaluate(QStringLiteral("window.TamvelEditor?.setLanguage(") + jsonStringLiteral(identifier) + u')');
}

void CodeEditorCoordinator::setEditorTheme(const QString &theme)
{
    m_lastTheme = theme;
    m_pendingTheme = theme;
    evaluate(QStringLiteral("window.TamvelEditor?.setTheme(") + jsonStringLiteral(theme) + u')');
}

void CodeEditorCoordinator::setEditorFontSize(int size)
{
    m_lastFontSize = size;
    m_pendingFontSize = size;
    evaluate(QStringLiteral("window.TamvelEditor?.setFontSize(") + QString::number(size) + u')');
}

void CodeEditorCoordinator::setEditorReadOnly(bool readOnly)
{
    m_lastReadOnly = readOnly;
    m_pendingReadOnly = readOnly;
    evaluate(QStringLiteral("window.TamvelEditor?.setReadOnly(%1)").arg(readOnly ? u"true" : u"false"));
}

void CodeEditorCoordinator::revealEditorText(const QString &searchText, int occurrenceIndex)
{
    evaluate(QStringLiteral("window.TamvelEditor?.revealText(") + jsonStringLiteral(searchText) + QStringLiteral(", ")
             + QString::number(occurrenceIndex) + u')');
}

void CodeEditorCoordinator::forward(CodeEditorCommand command)
{
    QPointer<CodeEditorCoordinator> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, command] {
            if (self)
                self->m_host.runEditorCommand(command);
        },
        Qt::QueuedConnection);
}

namespace {

// A whole number of a page's message; none for anything else (a text, a fraction, a huge number).
std::optional<qint64> wholeNumber(const QVariant &v)
{
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int)
        return std::nullopt;
    const double number = v.toDouble();
    if (number != std::floor(number) || std::abs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

} // namespace

void CodeEditorCoordinator::handleMessage(const QVariant &body)
{
    if (body.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap message = body.toMap();
    const QVariant typeValue = message.value(QStringLiteral("type"));
    if (typeValue.typeId() != QMetaType::QString)
        return;
    const QString type = typeValue.toString();
    const auto stringField = [&](const char *key) -> std::optional<QString> {
        const QVariant v = message.value(QString::fromLatin1(key));
        return v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
    };

    const auto numberField = [&](const char *key) { return wholeNumber(message.value(QString::fromLatin1(key))); };
    m_sincePageMessage.start();
    // Every message names the key presses the page has seen, its markers' included.
    if (const std::optional<qint64> keys = numberField("keys"); keys && *keys >= 0)
        m_keysAnswered = quint64(*keys);

    if (type == QLatin1String("ready")) {
        if (!m_isReady)
            qCInfo(logPreview, "Code editor page ready");
        m_isReady = true;
        // Keys sent while the page loaded may or may not have reached it: the first catch-up asks.
        noteOtherInputSent();
        setEditorTheme(m_pendingTheme);
        setEditorFontSize(m_pendingFontSize);
        setEditorLanguage(m_pendingLanguage);
        if (m_pendingReadOnly)
            setEditorReadOnly(true);
        setEditorValue(m_pendingText);
        if (m_pendingRevealRequest && m_pendingRevealRequest->id != m_lastHandledRevealRequestID) {
            m_lastHandledRevealRequestID = m_pendingRevealRequest->id;
            revealEditorText(m_pendingRevealRequest->searchText, m_pendingRevealRequest->occurrenceIndex);
        }
        emit ready();
        return;
    }
    if (type == QLatin1String("caughtUp")) {
        std::optional<quint64> reached;
        if (const QVariant marker = message.value(QStringLiteral("marker")); marker.isValid()) {
            // The catch-up of that marker; any older one's key was lost or came before.
            const std::optional<qint64> code = numberField("marker");
            const auto found = std::find_if(m_markedCatchUps.begin(), m_markedCatchUps.end(),
                                            [&](const MarkedCatchUp &pending) { return code && pending.marker == *code; });
            if (found == m_markedCatchUps.end())
                return;
            reached = found->token;
            // Whatever went to the page before its key has been taken in; with
            // no key sent since, the page's count is the count of every key sent.
            m_settledInputAt = std::max(m_settledInputAt, found->inputAt);
            if (m_keysSent == found->keysSent)
                m_keysSent = m_keysAnswered;
            m_markedCatchUps.erase(m_markedCatchUps.begin(), found + 1);
        } else if (const std::optional<qint64> token = numberField("token"); token && *token >= 0) {
            reached = quint64(*token);
        } else {
            return;
        }
        finishCatchUp(*reached);
        return;
    }
    if (type == QLatin1String("edit") || type == QLatin1String("value")) {
        const std::optional<qint64> generation = numberField("generation");
        const std::optional<qint64> version = numberField("version");
        if (!generation || !version || *generation < 0 || *version < 0)
            return;
        if (type == QLatin1String("value")) {
            const std::optional<QString> value = stringField("value");
            if (!value)
                return;
            takeLater([this, generation = quint64(*generation), version = *version, value = *value] {
                takePageValue(generation, version, value);
            });
            return;
        }
        // Changes that don't read as changes put the page out of step, as a lost edit would.
        QList<TextReplacement> edits;
        bool readable = message.value(QStringLiteral("changes")).typeId() == QMetaType::QVariantList;
        for (const QVariant &entry : message.value(QStringLiteral("changes")).toList()) {
            const QVariantMap change = entry.toMap();
            const std::optional<qint64> offset = wholeNumber(change.value(QStringLiteral("offset")));
            const std::optional<qint64> length = wholeNumber(change.value(QStringLiteral("length")));
            const QVariant text = change.value(QStringLiteral("text"));
            if (entry.typeId() != QMetaType::QVariantMap || !offset || *offset < 0 || !length || *length < 0
                || text.typeId() != QMetaType::QString) {
                readable = false;
                break;
            }
            edits.append({qsizetype(*offset), qsizetype(*length), text.toString()});
        }
        takeLater([this, generation = quint64(*generation), version = readable ? *version : -1, edits = std::move(edits)] {
            takeEdit(generation, version, edits);
        });
        return;
    }
    static const QList<std::pair<QLatin1String, CodeEditorCommand>> commands{
        {QLatin1String("save"), CodeEditorCommand::save},
        {QLatin1String("runPreview"), CodeEditorCommand::runPreview},
        {QLatin1String("find"), CodeEditorCommand::find},
        {QLatin1String("newFile"), CodeEditorCommand::newFile},
        {QLatin1String("openFile"), CodeEditorCommand::openFile},
        {QLatin1String("commandPalette"), CodeEditorCommand::toggleCommandPalette},
        {QLatin1String("toggleSidebar"), CodeEditorCommand::toggleSidebar},
        {QLatin1String("duplicateLine"), CodeEditorCommand::duplicateLine},
        {QLatin1String("deleteLine"), CodeEditorCommand::deleteLine},
        {QLatin1String("focusNext"), CodeEditorCommand::focusNext},
        {QLatin1String("focusPrevious"), CodeEditorCommand::focusPrevious}};
    for (const auto &[name, command] : commands) {
        if (type == name) {
            forward(command);
            return;
        }
    }
    if (type == QLatin1String("jsError")) {
        qCDebug(logProjectIO).noquote() << QStringLiteral("Tamvel Monaco JS error [")
                                                + stringField("context").value_or(QStringLiteral("unknown"))
                                                + QStringLiteral("]: ")
                                                + stringField("message").value_or(QStringLiteral("unknown error"));
        if (const std::optional<QString> stack = stringField("stack"))
            qCDebug(logProjectIO).noquote() << *stack;
        return;
    }
    if (type == QLatin1String("jsInfo"))
        qCDebug(logProjectIO).noquote() << QStringLiteral("Tamvel Monaco JS info: ") + stringField("message").value_or(QString());
}
