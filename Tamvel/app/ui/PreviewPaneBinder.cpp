/*
 * Builds the live preview, its properties overlay and its loading banner, and turns the preview's
 * signals into state that others can read. Page and history changes are stored first and then
 * announced by one shared signal, so listeners read the new values through the getters. Modes,
 * navigation and edit order go the other way, straight to the preview. The banner is driven by the
 * loading state and a single-shot timer.
 */
#include "app/ui/PreviewPaneBinder.h"

#include "platform/AppLog.h"
#include "platform/ui/Theme.h"
#include "preview/ui/CanvasLivePreview.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPageScript.h"
#include "properties/ui/PropertiesOverlay.h"

#include <QHBoxLayout>

PreviewPaneBinder::PreviewPaneBinder(ProjectWorkspace &workspace, PropertiesController &properties, Clock &clock,
                                     QObject *parent)
    : QObject(parent)
{
    // Made without a parent; view() hands it out to be placed in a window.
    m_preview = new CanvasLivePreview(workspace, clock);
    // The stored id and the project are both updated before stateChanged, so a listener finds them
    // in agreement. The controller is captured by reference and must be alive whenever this signal
    // comes.
    connect(m_preview, &CanvasLivePreview::renderedEntryChanged, this,
            [this, &properties](const std::optional<QUuid> &id) {
                m_shownPageFileID = id;
                properties.project().setShownPageFileID(id);
                emit stateChanged();
            });
    m_preview->setPropertiesController(&properties, PropertiesPageScript::propertiesSetupScript());
    auto *propertiesOverlay = new PropertiesOverlay(&properties);
    // The overlay is the connection's context, so the link ends with it. Only the left edge moves:
    // a contentLeft of 40 gives the origin (40, 0).
    connect(m_preview, &CanvasLivePreview::propertiesOverlayLaidOut, propertiesOverlay,
            [propertiesOverlay](int contentLeft) { propertiesOverlay->setContentOrigin(QPointF(contentLeft, 0)); });
    m_preview->setPropertiesOverlay(propertiesOverlay);
    connect(m_preview, &CanvasLivePreview::navigationStateChanged, this, [this](bool back, bool forward) {
        m_canGoBack = back;
        m_canGoForward = forward;
        emit stateChanged();
    });
    connect(m_preview, &CanvasLivePreview::referenceIssueTapped, this, [this](const PreviewReferenceIssue &issue) {
        qCInfo(logPreview, "handleReferenceIssueTapped: %s", qPrintable(issue.original));
        // The zero timer lets the preview finish its own click handling before anyone reacts. The
        // text is copied because the issue is only a reference for the length of this call; with
        // this as context, nothing fires once the binder is gone.
        QTimer::singleShot(0, this, [this, original = issue.original] { emit referenceIssueTapped(original); });
    });
    // Needs m_preview, which becomes the banner's parent.
    makeLoadingBanner();
}

void PreviewPaneBinder::makeLoadingBanner()
{
    connect(m_preview, &CanvasLivePreview::loadingStateChanged, this, [this](bool loading) {
        m_isLoading = loading;
        // Stopping first drops a pending banner and makes each new load wait its full time: loads
        // reported at 0 and 300 ms show the banner at 800 ms, not 500.
        m_loadingBannerTimer.stop();
        if (loading)
            m_loadingBannerTimer.start(); // a load that ends within half a second shows no banner
        else
            m_loadingBanner->hide();
    });
    m_loadingBanner = new QWidget(m_preview);
    m_loadingBanner->setObjectName(QStringLiteral("previewLoadingBanner"));
    m_loadingBanner->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border and background off the label inside.
    m_loadingBanner->setStyleSheet(QStringLiteral("#previewLoadingBanner { background: rgba(40,40,46,0.92);"
                                                  " border: 1px solid rgba(255,255,255,0.12); border-radius: 8px; }"));
    auto *bannerRow = new QHBoxLayout(m_loadingBanner);
    bannerRow->setContentsMargins(12, 7, 12, 7);
    bannerRow->setSpacing(8);
    auto *bannerText = Theme::label(QStringLiteral("Preparing preview… first load of the embedded browser can take "
                                                   "a little longer"),
                                    Theme::pixelFont(11, QFont::Medium));
    bannerRow->addWidget(bannerText);
    // The banner is in no layout of the preview, so it must size itself; the centring below uses
    // that width.
    m_loadingBanner->adjustSize();
    m_loadingBanner->hide();
    m_loadingBannerTimer.setSingleShot(true);
    m_loadingBannerTimer.setInterval(500);
    connect(&m_loadingBannerTimer, &QTimer::timeout, this, [this] {
        if (!m_isLoading)
            return;
        // Centred at the moment of showing: a preview 800 wide and a banner 420 wide give x = 190.
        // raise() then puts it above the preview's other children.
        m_loadingBanner->move((m_preview->width() - m_loadingBanner->width()) / 2, 10);
        m_loadingBanner->show();
        m_loadingBanner->raise();
    });
}

// The command is sent whatever canGoBack and canGoForward say.
void PreviewPaneBinder::navigate(PreviewNavigationCommand::Kind kind)
{
    m_preview->setNavigationCommand(PreviewNavigationCommand::make(kind));
}

void PreviewPaneBinder::setModes(bool inspecting, bool visualEditing, PreviewDeviceMode mode)
{
    m_preview->setInspecting(inspecting);
    m_preview->setVisualEditing(visualEditing);
    m_preview->setDeviceMode(mode);
}

void PreviewPaneBinder::setVisualEditOrder(const QList<QUuid> &order)
{
    m_preview->setVisualEditOrder(order);
}

void PreviewPaneBinder::releaseProperties()
{
    // Takes back what the constructor gave the preview, so call it while the controller still
    // exists.
    m_preview->setPropertiesController(nullptr, QString());
}
