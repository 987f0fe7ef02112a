#include "editor/CodeEditorCoordinator.h"

#include "editor/EditorConsole.h"
#include "platform/AppLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

QString editorLanguageIdentifier(TarnProjectLanguage language)
{
    switch (language) {
    case TarnProjectLanguage::html: return QStringLiteral("html");
    case TarnProjectLanguage::react: return QStringLiteral("typescript");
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
    // Qt writes JSON only inside an array or object: write ["…"] and unwrap.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (array.size() < 4)
        return QStringLiteral("\"\"");
    QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    // Line and paragraph separators end a script line in older engines.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

CodeEditorCoordinator::CodeEditorCoordinator(CodeEditorHost &host, const CodeEditor &first, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_parent(first)
{
}

void CodeEditorCoordinator::takePendingValues(const CodeEditor &editor)
{
    m_pendingText = m_host.editorText();
    m_pendingLanguage = editorLanguageIdentifier(editor.language);
    m_pendingTheme = editor.theme;
    m_pendingFontSize = editor.fontSize;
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
    const QString text = m_host.editorText();
    if (text != m_lastSentText)
        setEditorValue(text);
    const QString language = editorLanguageIdentifier(editor.language);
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

void CodeEditorCoordinator::evaluate(const QString &script)
{
    if (!m_isReady || !m_page)
        return;
    m_isApplyingHostUpdate = true;
    QPointer<CodeEditorCoordinator> self(this);
    m_page->evaluate(script, [self, script](std::optional<QString> error) {
        if (!self)
            return;
        self->m_isApplyingHostUpdate = false;
        if (error) {
            EditorConsole::print(QStringLiteral("Tamvel CodeEditor evaluateJavaScript failed: ") + *error);
            EditorConsole::print(QStringLiteral("Tamvel CodeEditor JS was: ") + script);
        }
    });
}

void CodeEditorCoordinator::setEditorValue(const QString &text)
{
    ++m_hostValueGeneration;
    m_lastSentText = text;
    m_pendingText = text;
    evaluate(QStringLiteral("window.TamvelEditor?.setValue(") + jsonStringLiteral(text) + u')');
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

    if (type == QLatin1String("ready")) {
        if (!m_isReady)
            qCInfo(logPreview, "Code editor page ready");
        m_isReady = true;
        setEditorTheme(m_pendingTheme);
        setEditorFontSize(m_pendingFontSize);
        setEditorLanguage(m_pendingLanguage);
        setEditorValue(m_pendingText);
        if (m_pendingRevealRequest && m_pendingRevealRequest->id != m_lastHandledRevealRequestID) {
            m_lastHandledRevealRequestID = m_pendingRevealRequest->id;
            revealEditorText(m_pendingRevealRequest->searchText, m_pendingRevealRequest->occurrenceIndex);
        }
        emit ready();
        return;
    }
    if (type == QLatin1String("change")) {
        const std::optional<QString> value = stringField("value");
        // A text equal to the one the host holds for the page is its own
        // setValue coming back, not an edit: writing it would mark the file unsaved.
        if (m_isApplyingHostUpdate || !value || *value == m_lastSentText)
            return;
        QPointer<CodeEditorCoordinator> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, text = *value, generation = m_hostValueGeneration] {
                // The host gave the page another text meanwhile (another file,
                // a change set): this edit was of the old one and must not overwrite it.
                if (!self || generation != self->m_hostValueGeneration)
                    return;
                self->m_lastSentText = text;
                self->m_host.setEditorText(text);
            },
            Qt::QueuedConnection);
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
        {QLatin1String("deleteLine"), CodeEditorCommand::deleteLine}};
    for (const auto &[name, command] : commands) {
        if (type == name) {
            forward(command);
            return;
        }
    }
    if (type == QLatin1String("jsError")) {
        EditorConsole::print(QStringLiteral("Tamvel Monaco JS error [") + stringField("context").value_or(QStringLiteral("unknown"))
                             + QStringLiteral("]: ") + stringField("message").value_or(QStringLiteral("unknown error")));
        if (const std::optional<QString> stack = stringField("stack"))
            EditorConsole::print(*stack);
        return;
    }
    if (type == QLatin1String("jsInfo"))
        EditorConsole::print(QStringLiteral("Tamvel Monaco JS info: ") + stringField("message").value_or(QString()));
}
