/*
 * Builds the fixed-height title row above the file tree and turns clicks on its two buttons into
 * signals. It opens no folder itself: the path given to setProjectRootPath is stored, decides
 * whether the reveal button shows, and travels out with that button's signal.
 */
#include "app/ui/DirectoryPaneHeader.h"

#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// The button starts without a parent; the header becomes its parent and owner when the constructor
// adds it to the row.
QToolButton *headerButton(const QString &symbol, const QString &toolTip, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(SymbolIcon::icon(symbol, Theme::secondaryText()));
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(24, 22);
    button->setToolTip(toolTip);
    // Assistive tools get the part of the tooltip before the dash: "Select Project Folder (Ctrl+O)
    // — Choose an…" gives "Select Project Folder (Ctrl+O)".
    button->setAccessibleName(toolTip.section(QStringLiteral(" — "), 0, 0));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 7px; }")
                              .arg(Theme::css(Theme::subtleFill()), Theme::css(Theme::white(0.08))));
    return button;
}

} // namespace

DirectoryPaneHeader::DirectoryPaneHeader(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(45);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    // The title is shown as written, never translated.
    row->addWidget(Theme::label(QStringLiteral("DIRECTORY"), Theme::pixelFont(11, QFont::Bold), Theme::primaryText()));
    row->addStretch(1);
    m_reveal = headerButton(QStringLiteral("folder"),
                            QStringLiteral("Open Project in File Manager — Reveal this project's folder in the file manager."),
                            QStringLiteral("openProjectInFinderButton"));
    m_select = headerButton(QStringLiteral("folder.badge.plus"),
                            QStringLiteral("Select Project Folder (Ctrl+O) — Choose an existing folder on disk to open as a "
                                           "project."),
                            QStringLiteral("selectProjectFolderButton"));
    row->addWidget(m_reveal);
    row->addWidget(m_select);
    // The path starts empty, so the button stays hidden until setProjectRootPath brings a folder.
    m_reveal->hide();
    // Reads the member at the time of the click, so the signal carries the latest path.
    connect(m_reveal, &QToolButton::clicked, this, [this] { emit openProjectInFinder(m_projectRootPath); });
    connect(m_select, &QToolButton::clicked, this, &DirectoryPaneHeader::showProjectFolderImporter);
}

void DirectoryPaneHeader::setProjectRootPath(const QString &path)
{
    m_projectRootPath = path;
    m_reveal->setVisible(!path.isEmpty());
}
