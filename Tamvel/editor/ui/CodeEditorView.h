#pragma once

#include "editor/CodeEditorCoordinator.h"

#include <QWidget>

#include <optional>

class PageBridge;
class QLabel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// The code editor pane: the editor page in a web view, served from the
// Monaco.bundle folder through the "tamvel-editor" scheme (its workers need
// a real origin; no file access is granted), talking to the host over the
// "tamvelBridge" channel. Without the bundle it shows the unavailable page.
// The web view is made when the pane is first shown: a hidden editor costs
// no web engine process.
class CodeEditorView : public QWidget
{
    Q_OBJECT
public:
    // Call once before the application object exists.
    static void registerEditorScheme();
    static QString schemeName();

    // resourceFolder overrides where Monaco.bundle is looked for (tests).
    // host outlives the view.
    CodeEditorView(CodeEditorHost &host, const CodeEditor &editor, QWidget *parent = nullptr,
                   std::optional<std::optional<QString>> resourceFolder = std::nullopt);
    ~CodeEditorView() override;

    // A rebuild of the editor pane with its current values.
    void update(const CodeEditor &editor);

    CodeEditorCoordinator *coordinator() const { return m_coordinator; }
    // None until the pane has been shown.
    QWebEngineView *webView() const { return m_webView; }
    bool isShowingFallback() const { return m_showingFallback; }
    // The line above the text saying why it can't be edited; hidden when it can.
    QLabel *readOnlyNotice() const { return m_notice; }

    // An Edit menu command ("undo", "redo", "cut", "copy", "paste", "selectAll",
    // "find") on the editor's text; the clipboard is the application's.
    void runEditCommand(const QString &command);

    // A short line in the pane's top right corner, over the text; empty hides it.
    void setNote(const QString &text);
    QString note() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createEditorPage();
    void loadEditorPage(const std::optional<QString> &resourceFolder);
    void placeNote();

    CodeEditorCoordinator *m_coordinator = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebEngineView *m_webView = nullptr;
    PageBridge *m_bridge = nullptr;
    std::unique_ptr<CodeEditorPage> m_pageAdapter;
    bool m_showingFallback = false;
    QString m_name; // what a screen reader calls the pane
    QLabel *m_notice = nullptr;
    std::optional<QString> m_resourceFolder;
    QLabel *m_note = nullptr;
    // Said over the empty pane while the editor page starts, which can take seconds.
    QLabel *m_opening = nullptr;
};
