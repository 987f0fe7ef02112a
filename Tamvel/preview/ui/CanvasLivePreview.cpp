/*
 * Stacks the live preview out of a web view, a placeholder, three banners, a cover for device
 * changes and an overlay supplied from outside. The controller holds the state: when it changes,
 * applyState passes the document to the web view and sets what is visible, then layoutChildren
 * places and stacks everything by hand. The web view is created on first need, so the setters
 * store their values and webView() hands them over once it exists. Most reports from the web view
 * go to the controller, and the selection, edit and loading signals pass straight on.
 */
#include "preview/ui/CanvasLivePreview.h"

#include "preview/ui/CanvasPreviewWebView.h"
#include "preview/ui/VisualEditField.h"

#include "platform/PlainNames.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"
#include "platform/ui/WebViewName.h"

#include <QChildEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QColor accentColor = Theme::accent();
}

// One rounded banner at the top of the pane: a glyph, a text and, for the
// missing page, a button.
class PreviewBanner : public QWidget
{
public:
    // fillOpacity runs from 0 to 1 and scales the black fill's alpha: 0.58 gives int(147.9) = 147.
    PreviewBanner(const QString &symbolName, const QColor &symbolColor, double fillOpacity, QWidget *parent)
        : QWidget(parent), m_fillOpacity(fillOpacity)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 9, 12, 9);
        row->setSpacing(8);
        auto *icon = new QLabel(this);
        icon->setPixmap(SymbolIcon::pixmap(symbolName, symbolColor, QSize(13, 13), devicePixelRatioF()));
        m_text = new QLabel(this);
        // Wrapping makes the banner's height depend on its width, which is why layoutChildren asks
        // for heightForWidth.
        m_text->setWordWrap(true);
        m_text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,224); font-size: 12px; font-weight: 600;"));
        row->addWidget(icon);
        // The stretch gives the text all spare width, so a button added later ends up at the right
        // edge.
        row->addWidget(m_text, 1);
    }

    QPushButton *addButton(const QString &title)
    {
        auto *button = new QPushButton(title, this);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: black; font-size: 12px; font-weight: bold; "
                                             "background: %1; border: none; border-radius: 7px; padding: 6px 12px; }")
                                  .arg(accentColor.name()));
        // The cast relies on the constructor having installed a QHBoxLayout; change both together.
        static_cast<QHBoxLayout *>(layout())->addWidget(button);
        return button;
    }

    void setText(const QString &text) { m_text->setText(text); }
    QString text() const { return m_text->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset centres the 1 px outline on whole pixels, which keeps it sharp and
        // inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, QColor(0, 0, 0, int(255 * m_fillOpacity)));
        painter.setPen(QPen(QColor(255, 255, 255, 26), 1));
        painter.drawPath(shape);
    }

private:
    QLabel *m_text = nullptr;
    double m_fillOpacity;
};

CanvasLivePreview::CanvasLivePreview(const ProjectWorkspace &workspace, Clock &clock, QWidget *parent)
    : QWidget(parent), m_workspace(workspace)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    // Made before the child widgets because the connections and the closing applyState read it.
    m_controller = new LivePreviewController(workspace, clock, nullptr, this);

    // The pane has no layout object: layoutChildren sets the geometry of this and the other direct
    // children.
    m_cover = new QWidget(this);
    m_cover->setStyleSheet(QStringLiteral("background: black;"));
    m_cover->hide();

    m_placeholder = new QWidget(this);
    m_placeholder->setAttribute(Qt::WA_StyledBackground);
    m_placeholder->setStyleSheet(QStringLiteral("background: rgba(0,0,0,224);"));
    auto *column = new QVBoxLayout(m_placeholder);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(10);
    // This stretch and the one after the labels keep the symbol and texts in the vertical middle.
    column->addStretch();
    auto *symbol = new QLabel(m_placeholder);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("rectangle.dashed"), QColor(255, 255, 255, 184), QSize(30, 30),
                                         devicePixelRatioF()));
    column->addWidget(symbol);
    for (const auto &[text, style] :
         {std::pair{QStringLiteral("Preview is waiting for renderable code"),
                    QStringLiteral("color: rgba(255,255,255,235); font-size: 18px; font-weight: bold;")},
          std::pair{QStringLiteral("Open or generate an HTML entry point to render the live canvas."),
                    QStringLiteral("color: rgba(255,255,255,143); font-size: 13px; font-weight: 500;")}}) {
        auto *label = new QLabel(text, m_placeholder);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(style);
        column->addWidget(label);
    }
    column->addStretch();

    m_pausedBanner = new PreviewBanner(QStringLiteral("pause.circle.fill"), accentColor, 0.58, this);
    m_pausedBanner->setText(QStringLiteral("Preview paused while edits are still being applied"));
    // Clicks pass through to the page below. The missing-page banner doesn't get this attribute,
    // because its button has to be clickable.
    m_pausedBanner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_warningBanner = new PreviewBanner(QStringLiteral("exclamationmark.triangle.fill"), QColor(Qt::yellow), 0.58, this);
    m_warningBanner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_missingBanner = new PreviewBanner(QStringLiteral("exclamationmark.triangle.fill"), QColor(Qt::yellow), 0.78, this);
    m_missingBanner->setText(QStringLiteral("This page isn't part of your project"));
    QPushButton *back = m_missingBanner->addButton(QStringLiteral("Back to Preview"));
    back->setObjectName(QStringLiteral("backToPreview"));
    connect(back, &QPushButton::clicked, this, [this] { m_controller->returnToPreview(); });

    connect(m_controller, &LivePreviewController::referenceIssueTapped, this, &CanvasLivePreview::referenceIssueTapped);
    // The web view hears of the rebuilt document before anyone outside the pane does.
    connect(m_controller, &LivePreviewController::renderedEntryChanged, this, [this](const std::optional<QUuid> &id) {
        if (m_webView)
            m_webView->documentRebuilt();
        emit renderedEntryChanged(id);
    });
    connect(m_controller, &LivePreviewController::navigationStateChanged, this,
            &CanvasLivePreview::navigationStateChanged);
    connect(m_controller, &LivePreviewController::stateChanged, this, &CanvasLivePreview::applyState);
    // Needs all the widgets above to exist. There is no web view yet, so this run sets up the
    // placeholder and banners.
    applyState();
}

// Returns the one web view, building it on the first call. The order matters: connections first,
// then the stored settings, then the event filters and edit field, and last applyState, which
// gives the view its document.
CanvasPreviewWebView &CanvasLivePreview::webView()
{
    if (m_webView)
        return *m_webView;
    // Made when first needed: a preview nobody has seen starts no web engine.
    m_webView = new CanvasPreviewWebView(m_workspace, this);
    // What the web view reports goes through the pane's own logic first.
    connect(m_webView, &CanvasPreviewWebView::referenceIssueTapped, m_controller,
            &LivePreviewController::handlePreviewReferenceIssue);
    connect(m_webView, &CanvasPreviewWebView::inspectSelected, this, &CanvasLivePreview::inspectSelected);
    connect(m_webView, &CanvasPreviewWebView::visualEditSaved, this, &CanvasLivePreview::visualEditSaved);
    connect(m_webView, &CanvasPreviewWebView::visualEditDeleted, this, &CanvasLivePreview::visualEditDeleted);
    connect(m_webView, &CanvasPreviewWebView::loadingStateChanged, this, &CanvasLivePreview::loadingStateChanged);
    connect(m_webView, &CanvasPreviewWebView::projectPageRequested, m_controller,
            &LivePreviewController::navigateToPreviewPage);
    connect(m_webView, &CanvasPreviewWebView::missingLinkFollowed, m_controller,
            &LivePreviewController::showMissingPage);
    connect(m_webView, &CanvasPreviewWebView::externalLinkUnopened, m_controller,
            &LivePreviewController::reportUnopenedLink);
    connect(m_webView, &CanvasPreviewWebView::fileNotLoaded, m_controller, &LivePreviewController::showPassingWarning);
    connect(m_webView, &CanvasPreviewWebView::pageWarningChanged, m_controller, &LivePreviewController::setPageWarning);
    // Values set before the view existed were just stored; they are replayed here ahead of the
    // first document.
    m_webView->setInspecting(m_inspecting);
    m_webView->setVisualEditing(m_visualEditing);
    m_webView->setVisualEditOrder(m_visualEditOrder);
    if (m_propertiesController) {
        // The script goes in before the controller, the same order as in setPropertiesController.
        m_webView->setPropertiesSetupScript(m_propertiesSetupScript);
        m_webView->setPropertiesController(m_propertiesController);
    }
    // The surface that takes the page's keys is made and replaced by the engine.
    m_webView->installEventFilter(this);
    // Children that already exist sent their ChildAdded event before the filter was installed, so
    // they are hooked up one by one.
    for (QWidget *child : m_webView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->installEventFilter(this);
    // Works on the web view's own markers, so it can't be made before the view.
    m_visualEditField = new VisualEditField(m_webView->visualEditMarkers(), this);
    connect(m_visualEditField, &VisualEditField::closedWithFocus, m_webView, [this] { m_webView->setFocus(); });
    // A new child starts on top of its siblings; this puts the page beneath the banners,
    // placeholder and cover.
    m_webView->lower();
    // Qt doesn't show a child by itself when it is added to a parent that is already visible.
    m_webView->show();
    applyState();
    return *m_webView;
}

// A null controller detaches the inspector: the view is told of it, but the script is not passed
// on.
void CanvasLivePreview::setPropertiesController(PreviewPropertiesController *controller, const QString &setupScript)
{
    m_propertiesController = controller;
    m_propertiesSetupScript = setupScript;
    if (!m_webView)
        return;
    if (controller)
        m_webView->setPropertiesSetupScript(setupScript);
    m_webView->setPropertiesController(controller);
}

// Like the two setters below, this remembers the value for a view made later and forwards it at
// once if there is one.
void CanvasLivePreview::setInspecting(bool inspecting)
{
    m_inspecting = inspecting;
    if (m_webView)
        m_webView->setInspecting(inspecting);
}

void CanvasLivePreview::setVisualEditing(bool visualEditing)
{
    m_visualEditing = visualEditing;
    if (m_webView)
        m_webView->setVisualEditing(visualEditing);
}

void CanvasLivePreview::setVisualEditOrder(const QList<QUuid> &edits)
{
    m_visualEditOrder = edits;
    if (m_webView)
        m_webView->setVisualEditOrder(edits);
}

void CanvasLivePreview::setDeviceMode(PreviewDeviceMode mode)
{
    // Without this check, setting the same mode again would flash the cover for nothing.
    if (mode == m_deviceMode)
        return;
    m_deviceMode = mode;
    transitionDeviceMode(mode);
}

void CanvasLivePreview::setNavigationCommand(const std::optional<PreviewNavigationCommand> &command)
{
    // Callers may hand over the same command repeatedly; it runs once, until a different value
    // arrives.
    if (command == m_navigationCommand)
        return;
    m_navigationCommand = command;
    m_controller->handleNavigationCommand(command);
}

void CanvasLivePreview::setPropertiesOverlay(QWidget *overlay)
{
    m_overlay = overlay;
    if (m_overlay) {
        // setParent hides a widget, hence the show that follows. The overlay becomes the pane's
        // child and is deleted with it.
        m_overlay->setParent(this);
        m_overlay->show();
    }
    layoutChildren();
}

void CanvasLivePreview::transitionDeviceMode(PreviewDeviceMode mode)
{
    // A black cover hides the re-layout of the frame.
    m_cover->show();
    m_cover->raise();
    // The displayed mode changes when the timer fires, so a resize in between still uses the old
    // frame width. With this as context object, the call is dropped if the pane is destroyed
    // first.
    QTimer::singleShot(170, this, [this, mode] {
        m_displayedDeviceMode = mode;
        m_cover->hide();
        layoutChildren();
    });
}

int CanvasLivePreview::frameWidth() const
{
    return previewFrameWidth(m_displayedDeviceMode, width());
}

int CanvasLivePreview::frameLeft() const
{
    // A frame 390 wide in a pane 1000 wide starts at 610 / 2 = 305. The clamp keeps a frame wider
    // than the pane at the left edge.
    return std::max(0, (width() - frameWidth()) / 2);
}

// Watches the web view for new child widgets, and its direct children for focus. Together these
// keep m_keyboardInPage right even when the engine replaces the widget that takes the keys.
bool CanvasLivePreview::eventFilter(QObject *watched, QEvent *event)
{
    if (m_webView && watched == m_webView && event->type() == QEvent::ChildAdded) {
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            child->installEventFilter(this);
    } else if (m_webView && watched->parent() == m_webView
               && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Focus gained by a mouse click doesn't count, so clicking into the page leaves the
        // banners over it; Tab or focus set by code moves the page down. Losing focus gives false.
        const bool keyboard = event->type() == QEvent::FocusIn
            && static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason;
        // Lays out again just when the answer flips, not at each focus event.
        if (keyboard != m_keyboardInPage) {
            m_keyboardInPage = keyboard;
            layoutChildren();
        }
    }
    // The events are observed, not consumed: they still reach the widget they were meant for.
    return QWidget::eventFilter(watched, event);
}

void CanvasLivePreview::showEvent(QShowEvent *event)
{
    // Before paneShown, so that any state the controller changes in response finds a view to show
    // it in.
    webView();
    QWidget::showEvent(event);
    m_controller->paneShown();
}

void CanvasLivePreview::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_controller->paneHidden();
}

void CanvasLivePreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// Brings the widgets in line with the controller's state. It runs on each stateChanged, even if
// just a banner is concerned, so it sets everything anew instead of tracking differences.
void CanvasLivePreview::applyState()
{
    const LivePreviewController &state = *m_controller;
    if (m_webView) {
        m_webView->setDocument(state.renderedHTML(), state.webViewBaseURL(), state.renderedMarksStamp());
        // What a screen reader calls the pane: the page it shows.
        const std::optional<QString> page = state.renderedPagePath();
        WebViewName::set(m_webView, page ? QStringLiteral("Live preview: ") + PlainNames::plain(*page)
                                         : QStringLiteral("Live preview"));
    }
    m_placeholder->setVisible(state.renderedHTML().isEmpty());
    m_pausedBanner->setVisible(state.isWaitingForStableCode());
    const auto warning = state.warningMessage();
    // The text is set before the layout below, since the banner's height follows from it.
    m_warningBanner->setText(warning.value_or(QString()));
    // While the paused banner shows, the warning gives way to it and comes back afterwards if it
    // still stands.
    m_warningBanner->setVisible(warning.has_value() && !state.isWaitingForStableCode());
    m_missingBanner->setVisible(state.isShowingMissingPage());
    // Comes last because the layout counts just the banners that are visible by now.
    layoutChildren();
}

// Places the children first and then raises them in turn, so the last one raised lies on top. From
// bottom to top the order is page, placeholder, banners, overlay, edit field, cover.
void CanvasLivePreview::layoutChildren()
{
    const int w = width();
    const int h = height();
    const int frame = frameWidth();
    const int left = frameLeft();
    // While the keyboard is in the page, the banners stand above it, not over it.
    int pageTop = 0;
    if (m_keyboardInPage) {
        int below = 0;
        for (PreviewBanner *banner : {m_pausedBanner, m_warningBanner, m_missingBanner}) {
            if (!banner->isVisible())
                continue;
            const int bannerWidth = std::max(0, w - 28);
            // heightForWidth is not positive for a widget whose height doesn't depend on its
            // width; the size hint stands in then. The 8 is the gap after each banner, as in the
            // placing loop below.
            below += (banner->heightForWidth(bannerWidth) > 0 ? banner->heightForWidth(bannerWidth) : banner->sizeHint().height()) + 8;
        }
        // One banner 40 high gives 48 in the sum and a page top of 14 + 48 - 2 = 60. The banner
        // ends at 54, so 6 px stay free. With no visible banner the page keeps the full height.
        pageTop = below > 0 ? 14 + below - 2 : 0;
    }
    if (m_webView)
        m_webView->setGeometry(left, pageTop, frame, std::max(0, h - pageTop));
    // The same rectangle as the web view's, so the field and the page agree on where the page lies
    // in the pane.
    if (m_visualEditField)
        m_visualEditField->setPageArea(QRect(left, pageTop, frame, std::max(0, h - pageTop)));
    m_cover->setGeometry(rect());
    m_placeholder->setGeometry(rect());
    if (m_overlay) {
        m_overlay->setGeometry(0, 0, w, h);
        // Tells the overlay's owner where the page frame begins, as the overlay itself covers the
        // whole pane.
        emit propertiesOverlayLaidOut(left);
    }
    int top = 14;
    for (PreviewBanner *banner : {m_pausedBanner, m_warningBanner, m_missingBanner}) {
        if (!banner->isVisible())
            continue;
        const int bannerWidth = std::max(0, w - 28);
        const int bannerHeight = banner->heightForWidth(bannerWidth) > 0 ? banner->heightForWidth(bannerWidth)
                                                                          : banner->sizeHint().height();
        // The 14 px on either side make up the 28 taken off the width. After a first banner 40
        // high, the next one starts at 14 + 40 + 8 = 62.
        banner->setGeometry(14, top, bannerWidth, bannerHeight);
        banner->raise();
        top += bannerHeight + 8;
    }
    if (m_placeholder->isVisible())
        m_placeholder->raise();
    // Raised once more because the placeholder has just gone above them.
    for (PreviewBanner *banner : {m_pausedBanner, m_warningBanner, m_missingBanner})
        if (banner->isVisible())
            banner->raise();
    if (m_overlay)
        m_overlay->raise();
    if (m_visualEditField && m_visualEditField->isVisible())
        m_visualEditField->raise();
    // Raised last, so that nothing of the change of frame shows around it.
    if (m_cover->isVisible())
        m_cover->raise();
}
