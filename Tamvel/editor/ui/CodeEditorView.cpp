#include "editor/ui/CodeEditorView.h"

#include "editor/EditorPageLocation.h"
#include "platform/AppLog.h"
#include "platform/PlainNames.h"
#include "platform/ui/PageBridge.h"
#include "platform/ui/Theme.h"
#include "platform/ui/WebViewName.h"

#include <QBuffer>
#include <QChildEvent>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

// Functions, not globals: the scheme may be registered during static initialisation.
QByteArray editorScheme()
{
    return QByteArrayLiteral("tamvel-editor");
}
QString editorHost()
{
    return QStringLiteral("monaco");
}

// Serves the files of one bundle folder; nothing outside it.
class EditorSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    EditorSchemeHandler(QString folder, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent)
        , m_folder(std::move(folder))
    {
    }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        if (job->requestMethod() != QByteArrayLiteral("GET") || job->requestUrl().host() != editorHost()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const std::optional<QString> path = EditorPageLocation::bundleFile(m_folder, job->requestUrl().path());
        if (!path) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *file = new QFile(*path, job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(EditorPageLocation::contentType(*path), file);
    }

private:
    QString m_folder;
};

// Script errors come back as the thrown value's text.
class WebEditorPage : public CodeEditorPage
{
public:
    explicit WebEditorPage(QWebEnginePage *page)
        : m_page(page)
    {
    }
    void evaluate(const QString &script, std::function<void(PageScriptRun)> done) override
    {
        const QString guarded = QStringLiteral("(function () { try { ") + script
            + QStringLiteral("; return null; } catch (e) { return String((e && e.message) || e); } })()");
        PageBridge::runJavaScript(m_page, guarded, [done](const QVariant &result) {
            if (result.typeId() == QMetaType::QString)
                done(Unexpected(PageScriptError{result.toString()}));
            else
                done({});
        });
    }
    bool pressMarkerKey(QChar marker) override
    {
        QWebEngineView *view = m_page ? QWebEngineView::forPage(m_page) : nullptr;
        QWidget *input = view ? view->focusProxy() : nullptr;
        // A hidden editor takes no keys, and has none on their way.
        if (!input || !view->isVisible())
            return false;
        // Straight to the page's input, past the window's shortcuts. The key
        // is the character itself, with no key code of a keyboard's.
        const auto key = int(marker.unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, 0, 0, 0, QString(marker));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, 0, 0, 0, QString(marker));
        QCoreApplication::sendEvent(input, &press);
        QCoreApplication::sendEvent(input, &release);
        return true;
    }

private:
    QPointer<QWebEnginePage> m_page;
};

} // namespace

namespace {

// What a screen reader calls the pane: the file it shows.
QString paneName(const CodeEditor &editor)
{
    return editor.fileName.isEmpty() ? QStringLiteral("Code editor")
                                     : QStringLiteral("Code editor: ") + PlainNames::plain(editor.fileName);
}

} // namespace

void CodeEditorView::registerEditorScheme()
{
    if (QWebEngineUrlScheme::schemeByName(editorScheme()).name() == editorScheme())
        return;
    QWebEngineUrlScheme scheme(editorScheme());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void CodeEditorView::runEditCommand(const QString &command)
{
    if (!m_page)
        return;
    // Its edit comes some time after the script, with no key the page counts.
    m_coordinator->noteOtherInputSent();
    // Everything goes through the editor's own model and selections: the
    // page's native editing actions see only the few lines the editor keeps
    // in its hidden input, and the editor's commands act only while it holds
    // the page's focus, which an open menu takes away.
    const QString editor = QStringLiteral("const e = window.monaco && monaco.editor.getEditors()[0];"
                                          " const m = e && e.getModel(); if (!m) return null; e.focus();");
    if (command == u"cut" || command == u"copy") {
        // With nothing selected the keyboard's copy takes the whole line; so does the menu's.
        const QString script = QStringLiteral(
            "(function () { %1"
            " const all = e.getSelections() || []; const chosen = all.filter(function (s) { return !s.isEmpty(); });"
            " const text = chosen.length"
            "   ? chosen.map(function (s) { return m.getValueInRange(s); }).join(m.getEOL())"
            "   : all.map(function (s) { return m.getLineContent(s.positionLineNumber) + m.getEOL(); }).join('');"
            " if (%2) { e.pushUndoStop();"
            "   if (chosen.length) e.executeEdits('menu', chosen.map(function (s) { return { range: s, text: '' }; }));"
            "   else e.trigger('menu', 'editor.action.deleteLines', null);"
            "   e.pushUndoStop(); }"
            " return text; })()")
                                   .arg(editor, command == u"cut" ? QStringLiteral("true") : QStringLiteral("false"));
        PageBridge::runJavaScript(m_page, script, [](const QVariant &text) {
            if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
                QGuiApplication::clipboard()->setText(text.toString());
        });
        return;
    }
    QString action;
    if (command == u"paste") {
        const QString text = QGuiApplication::clipboard()->text();
        if (text.isEmpty())
            return;
        action = QStringLiteral("e.trigger('menu', 'paste', { text: %1 });").arg(jsonStringLiteral(text));
    } else if (command == u"undo") {
        action = QStringLiteral("m.undo();");
    } else if (command == u"redo") {
        action = QStringLiteral("m.redo();");
    } else if (command == u"selectAll") {
        action = QStringLiteral("e.setSelection(m.getFullModelRange());");
    } else if (command == u"find") {
        action = QStringLiteral("e.trigger('menu', 'actions.find', null);");
    } else {
        return;
    }
    PageBridge::runJavaScript(m_page, QStringLiteral("(function () { %1 %2 return null; })()").arg(editor, action), {});
}

bool CodeEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // What goes to the page's input: the coordinator knows when nothing is on its way.
    if (watched != m_webView && watched->parent() == m_webView) {
        switch (event->type()) {
        case QEvent::KeyPress: m_coordinator->noteKeySent(); break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::InputMethod:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease: m_coordinator->noteOtherInputSent(); break;
        default: break;
        }
    }
    if (event->type() == QEvent::ChildAdded && watched == m_webView) {
        // The surface that takes the keys is made and replaced by the page.
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            child->installEventFilter(this);
    } else if (event->type() == QEvent::ShortcutOverride) {
        // The web view claims the rich-text formatting keys (Ctrl+I for
        // italics among them), which a code editor has no use for: the
        // application's shortcuts on them win, and without one the key
        // still reaches the page.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Italic) || key->matches(QKeySequence::Bold)
            || key->matches(QKeySequence::Underline)) {
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString CodeEditorView::schemeName()
{
    return QString::fromLatin1(editorScheme());
}

CodeEditorView::CodeEditorView(CodeEditorHost &host, const CodeEditor &editor, QWidget *parent,
                               std::optional<std::optional<QString>> resourceFolder)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0, 0, 0, 230));
    setPalette(p);

    m_coordinator = new CodeEditorCoordinator(host, editor, this);
    m_name = paneName(editor);
    m_resourceFolder = resourceFolder ? *resourceFolder : EditorPageLocation::resourceFolder();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice = Theme::label(QString(), Theme::pixelFont(12, QFont::Medium), QColor(230, 200, 140));
    m_notice->setObjectName(QStringLiteral("readOnlyNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 7, 12, 7);
    m_notice->setAutoFillBackground(true);
    QPalette noticePalette = m_notice->palette();
    noticePalette.setColor(QPalette::Window, QColor(70, 55, 20, 235));
    m_notice->setPalette(noticePalette);
    m_notice->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    layout->addWidget(m_notice);

    m_note = Theme::label(QString(), 11, QFont::Medium, Theme::secondaryPaneText(), this);
    m_note->setObjectName(QStringLiteral("editorNote"));
    m_note->setContentsMargins(8, 3, 8, 3);
    m_note->setStyleSheet(QStringLiteral("#editorNote { background: rgba(60, 62, 72, 235); border: 1px solid "
                                         "rgba(255, 255, 255, 31); border-radius: 9px; }"));
    m_note->hide();

    m_opening = Theme::label(QStringLiteral("Opening the editor…"), 12, QFont::Medium, Theme::secondaryPaneText(), this);
    m_opening->setObjectName(QStringLiteral("editorOpening"));
    m_opening->hide();
    connect(m_coordinator, &CodeEditorCoordinator::ready, m_opening, &QWidget::hide);
    update(editor);
}

void CodeEditorView::setNote(const QString &text)
{
    if (text == m_note->text() && m_note->isHidden() == text.isEmpty())
        return;
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
    placeNote();
}

QString CodeEditorView::note() const
{
    return m_note->isHidden() ? QString() : m_note->text();
}

void CodeEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeNote();
}

void CodeEditorView::placeNote()
{
    if (!m_opening->isHidden()) {
        m_opening->adjustSize();
        m_opening->move((width() - m_opening->width()) / 2, (height() - m_opening->height()) / 2);
        m_opening->raise();
    }
    if (m_note->isHidden())
        return;
    m_note->adjustSize();
    // Clear of the editor's scroll bar and overview ruler on the right, and
    // below the read-only notice, which spans the top.
    const int top = m_notice->isHidden() ? 8 : m_notice->heightForWidth(width()) + 8;
    m_note->move(std::max(8, width() - m_note->width() - 24), top);
    m_note->raise();
}

void CodeEditorView::showEvent(QShowEvent *event)
{
    createEditorPage();
    QWidget::showEvent(event);
}

void CodeEditorView::createEditorPage()
{
    if (m_webView)
        return;
    m_profile = new QWebEngineProfile(this); // off the record: the page keeps no data
    m_page = new QWebEnginePage(m_profile, this);
    m_page->setBackgroundColor(Qt::transparent);
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

    QWebEngineScript accent;
    accent.setName(QStringLiteral("tamvel-editor-accent"));
    accent.setSourceCode(Theme::accentPageScript());
    accent.setInjectionPoint(QWebEngineScript::DocumentCreation);
    accent.setWorldId(QWebEngineScript::MainWorld);
    accent.setRunsOnSubFrames(false);
    m_page->scripts().insert(accent);

    QWebEngineScript style;
    style.setName(QStringLiteral("tamvel-editor-style"));
    style.setSourceCode(EditorPageLocation::editorStyleScript());
    style.setInjectionPoint(QWebEngineScript::DocumentReady);
    style.setWorldId(QWebEngineScript::MainWorld);
    style.setRunsOnSubFrames(false);
    m_page->scripts().insert(style);

    m_bridge = new PageBridge(m_page, {QStringLiteral("tamvelBridge")}, this);
    connect(m_bridge, &PageBridge::messageReceived, m_coordinator,
            [this](const QString &name, const QVariant &body) {
                if (name == QLatin1String("tamvelBridge"))
                    m_coordinator->handleMessage(body);
            });

    m_webView = new QWebEngineView(this);
    m_webView->installEventFilter(this);
    m_webView->setPage(m_page);
    for (QWidget *child : m_webView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->installEventFilter(this);
    m_webView->setZoomFactor(1.0);
    WebViewName::set(m_webView, m_name);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_webView, 1);

    m_pageAdapter = std::make_unique<WebEditorPage>(m_page);
    m_coordinator->attachPage(m_pageAdapter.get());
    m_opening->show();
    loadEditorPage(m_resourceFolder);
    placeNote();
}

CodeEditorView::~CodeEditorView()
{
    m_coordinator->detachPage();
    // The page must go before its profile.
    delete m_webView;
    delete m_bridge;
    delete m_page;
}

void CodeEditorView::update(const CodeEditor &editor)
{
    m_name = paneName(editor);
    WebViewName::set(m_webView, m_name);
    m_notice->setText(editor.readOnlyReason.value_or(QString()));
    m_notice->setVisible(editor.readOnlyReason.has_value());
    placeNote();
    m_coordinator->update(editor);
}

void CodeEditorView::loadEditorPage(const std::optional<QString> &resourceFolder)
{
    const EditorPageLocation::Result location = EditorPageLocation::locate(resourceFolder);
    if (!location.bundleFolder) {
        qCWarning(logPreview, "Code editor unavailable: %s", qUtf8Printable(location.fallbackDetail));
        m_showingFallback = true;
        m_opening->hide();
        m_page->setHtml(EditorPageLocation::editorFallbackPage(location.fallbackDetail));
        return;
    }
    m_profile->installUrlSchemeHandler(editorScheme(), new EditorSchemeHandler(*location.bundleFolder, m_profile));
    QUrl url;
    url.setScheme(schemeName());
    url.setHost(editorHost());
    url.setPath(QStringLiteral("/index.html"));
    m_page->load(url);
}
