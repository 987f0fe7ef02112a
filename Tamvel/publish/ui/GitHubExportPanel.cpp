/*
 * Puts two GitHub destinations behind one segmented switch: moving the project's source to or from
 * a repository, and publishing it as a site on GitHub Pages. A click on a segment reaches
 * setMode(), which updates the selection and description and has showPane() replace the pane
 * below. One pane exists in the layout at a time and is built afresh on a switch. m_mode decides
 * which one, so it is set before showPane() runs.
 */
#include "publish/ui/GitHubExportPanel.h"

#include "publish/ExportDestination.h"
#include "publish/git/GitHubConnectionModel.h"
#include "publish/ui/GitHubConnectionWindow.h"
#include "publish/ui/HostingDeployPanel.h"
#include "platform/ui/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Returns the widget without a parent, so the caller has to place it in a layout or delete it. The
// equal stretches above and below keep the text centred vertically.
QWidget *unavailablePane(const QString &destinationName)
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("unavailablePane"));
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addStretch(1);
    QLabel *text = Theme::label(destinationName + QStringLiteral(" isn't available in this version of Tamvel yet."),
                                Theme::pixelFont(12, 500), Theme::secondaryText());
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch(1);
    return pane;
}

QString GitHubExportPanel::rawValue(Mode mode)
{
    return mode == Mode::repository ? QStringLiteral("repository") : QStringLiteral("pages");
}

// Finds the mode by comparing with rawValue(), so the two directions can't drift apart. The match
// is exact: "pages" gives Mode::pages, while "Pages" or an empty text gives nullopt. A new mode
// has to be added to this list too.
std::optional<GitHubExportPanel::Mode> GitHubExportPanel::modeFromRawValue(const QString &text)
{
    for (Mode mode : {Mode::repository, Mode::pages}) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

QString GitHubExportPanel::segmentLabel(Mode mode)
{
    return mode == Mode::repository ? QStringLiteral("Repository") : QStringLiteral("Pages");
}

QString GitHubExportPanel::description(Mode mode)
{
    return mode == Mode::repository
               ? QStringLiteral("Push your project's source to a repository, or pull one in as a new project.")
               : QStringLiteral("Publish this project as a live site served by GitHub Pages.");
}

GitHubExportPanel::GitHubExportPanel(const HostingStores &hosting, Mode mode, QWidget *parent)
    : QWidget(parent)
    , m_hosting(hosting)
    , m_mode(mode)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(20, 14, 20, 12);
    column->setSpacing(7);
    auto *segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(0);
    segmentRow->addStretch(1);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    const QString accent = Theme::css(Theme::accent());
    for (Mode each : {Mode::repository, Mode::pages}) {
        auto *segment = new QPushButton(segmentLabel(each));
        segment->setObjectName(QStringLiteral("segment-") + rawValue(each));
        segment->setCheckable(true);
        segment->setMinimumWidth(104); // room for the bold label of the chosen segment
        segment->setChecked(each == m_mode);
        segment->setCursor(Qt::PointingHandCursor);
        const bool first = each == Mode::repository;
        // %1 rounds the outer corners of this segment and %2 is the accent colour, in the order of
        // the arg() calls. The corner rules follow "border-radius: 0" so that they override it,
        // and with no row spacing the two buttons read as one control.
        segment->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 16px; border: 1px solid rgba(255,255,255,0.14);"
                                              " background: rgba(255,255,255,0.05); color: #e6e6ea; font-size: 12px;"
                                              " border-radius: 0; %1 }"
                                              "QPushButton:checked { background: %2; color: #141418; font-weight: 600; }")
                                   .arg(first ? QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;")
                                              : QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px;"))
                                   .arg(accent));
        // The mode's integer value is the button's id; the click handler casts it back to a Mode,
        // and setMode() finds the button by it.
        m_segments->addButton(segment, int(each));
        segmentRow->addWidget(segment);
    }
    segmentRow->addStretch(1);
    column->addLayout(segmentRow);
    m_description = Theme::label(description(m_mode), Theme::pixelFont(10.5, 400), Theme::secondaryText());
    m_description->setWordWrap(true);
    m_description->setObjectName(QStringLiteral("modeDescription"));
    column->addWidget(m_description);
    m_layout->addWidget(block);
    m_layout->addWidget(Theme::hairline());

    // idClicked reports clicks and not setChecked(), so the setChecked() in setMode() doesn't call
    // back into it.
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) { setMode(Mode(id)); });
    showPane();
}

// Choosing the current mode again changes nothing, so the pane and what was typed in it survive.
// When the call comes from code and not a click, setChecked() moves the selection, and the
// exclusive group unchecks the other segment.
void GitHubExportPanel::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    m_segments->button(int(mode))->setChecked(true);
    m_description->setText(description(mode));
    showPane();
}

void GitHubExportPanel::showPane()
{
    // The other mode's pane goes with its state.
    if (m_pane) {
        m_layout->removeWidget(m_pane);
        m_pane->hide();
        m_pane->setParent(nullptr);
        // The old pane leaves the layout at once but is deleted from the event loop, after any of
        // its handlers still running have returned. A folder dialog it left open then finds its
        // guarded pointer null and starts no pull.
        m_pane->deleteLater();
    }
    // The connection window makes itself the model's parent, so the model created here is deleted
    // with the pane. The cast gives both branches the same pointer type.
    m_pane = m_mode == Mode::repository
                 ? new GitHubConnectionWindow(false, new GitHubConnectionModel(m_hosting.project, m_hosting.clock))
                 : static_cast<QWidget *>(new HostingDeployPanel(HostingProvider::githubPages, m_hosting));
    m_pane->setProperty("paneMode", rawValue(m_mode));
    m_layout->addWidget(m_pane, 1);
}
