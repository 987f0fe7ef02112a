#include "editor/ui/DirectoryPanelView.h"

#include "editor/ui/DirectoryMoveSheet.h"
#include "editor/ui/DirectoryTreeRows.h"
#include "platform/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

DirectoryPanelView::DirectoryPanelView(DirectoryPanel *panel, QWidget *parent)
    : QScrollArea(parent)
    , m_panel(panel)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(panel, &DirectoryPanel::changed, this, &DirectoryPanelView::scheduleRefresh);
    refresh();
}

DirectoryMoveSheet *DirectoryPanelView::moveSheet() const
{
    return m_moveSheet;
}

void DirectoryPanelView::setSectionExpanded(const QString &directoryPath, bool expanded)
{
    m_expanded.insert(directoryPath, expanded);
    scheduleRefresh();
}

void DirectoryPanelView::scheduleRefresh()
{
    // During a drag only the marks change: repaint, rebuild when it ends.
    if (property("tamvelDragging").toBool()) {
        if (m_content) {
            for (DirectoryTreeItemBase *item : m_content->findChildren<DirectoryTreeItemBase *>())
                item->updateMarks();
        }
        return;
    }
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &DirectoryPanelView::refresh, Qt::QueuedConnection);
}

void DirectoryPanelView::refresh()
{
    m_refreshQueued = false;
    const int scroll = verticalScrollBar()->value();
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 6, 8, 10);
    layout->setSpacing(8);

    const QList<DirectoryGroup> groups = m_panel->buildDirectoryGroups();
    QHash<QString, bool> keptExpanded;
    for (const DirectoryGroup &group : groups) {
        const bool expanded = m_expanded.value(group.directoryPath, true);
        keptExpanded.insert(group.directoryPath, expanded);
        auto *section = new QWidget(content);
        section->setObjectName(QStringLiteral("section:") + group.directoryPath);
        auto *sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        sectionLayout->setSpacing(0);
        auto *header = new DirectoryFolderHeader(m_panel, this, group, expanded, section);
        const QString path = group.directoryPath;
        connect(header, &DirectoryFolderHeader::toggled, this,
                [this, path] { setSectionExpanded(path, !isSectionExpanded(path)); });
        sectionLayout->addWidget(header);
        if (expanded) {
            auto *rows = new QVBoxLayout;
            rows->setContentsMargins(4, 0, 0, 0);
            rows->setSpacing(1);
            for (const TarnProjectFile &file : group.files)
                rows->addWidget(new DirectoryFileRow(m_panel, this, file, section));
            sectionLayout->addLayout(rows);
        }
        layout->addWidget(section);
    }
    m_expanded = keptExpanded;

    const QList<TarnProjectFile> hidden = m_panel->hiddenProjectFiles();
    if (!hidden.isEmpty()) {
        layout->addSpacing(8);
        auto *header = new QWidget(content);
        auto *headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(0, 1, 0, 1);
        headerLayout->setSpacing(5);
        auto *disclosure = new QToolButton(header);
        disclosure->setArrowType(m_panel->hiddenSectionExpanded() ? Qt::DownArrow : Qt::RightArrow);
        disclosure->setAutoRaise(true);
        disclosure->setFixedSize(14, 14);
        disclosure->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(disclosure, &QToolButton::clicked, m_panel,
                [panel = m_panel] { panel->setHiddenSectionExpanded(!panel->hiddenSectionExpanded()); });
        headerLayout->addWidget(disclosure);
        auto *icon = new QLabel(header);
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("eye.slash"), DirectoryTreeColors::secondary(), QSize(11, 11),
                                           devicePixelRatioF()));
        icon->setFixedWidth(12);
        headerLayout->addWidget(icon);
        auto *title = new QLabel(QStringLiteral("HIDDEN"), header);
        QFont font = title->font();
        font.setPointSize(10);
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, DirectoryTreeColors::secondary());
        title->setPalette(p);
        headerLayout->addWidget(title, 1);
        layout->addWidget(header);
        if (m_panel->hiddenSectionExpanded()) {
            auto *rows = new QVBoxLayout;
            rows->setContentsMargins(4, 0, 0, 0);
            rows->setSpacing(1);
            for (const TarnProjectFile &file : hidden)
                rows->addWidget(new HiddenFileRow(m_panel, file, content));
            layout->addLayout(rows);
        }
    }
    layout->addStretch(1);

    if (QWidget *old = takeWidget())
        old->deleteLater();
    m_content = content;
    setWidget(content);
    verticalScrollBar()->setValue(scroll);
    presentConfirmations();
}

void DirectoryPanelView::presentConfirmations()
{
    DirectoryPanel *panel = m_panel;
    if (panel->pendingExtensionChange() && !m_extensionAlert) {
        auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Change file extension?"),
                                      QStringLiteral("Changing a file extension may make the file unusable or preview "
                                                     "incorrectly. Continue?"),
                                      QMessageBox::NoButton, this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->addButton(QMessageBox::Cancel);
        QPushButton *rename = alert->addButton(QStringLiteral("Rename Anyway"), QMessageBox::DestructiveRole);
        connect(alert, &QMessageBox::buttonClicked, panel, [panel, rename](QAbstractButton *button) {
            if (button == rename)
                panel->confirmExtensionChange();
            else
                panel->cancelExtensionChange();
        });
        connect(alert, &QMessageBox::finished, panel, [panel] {
            if (panel->pendingExtensionChange())
                panel->cancelExtensionChange();
        });
        m_extensionAlert = alert;
        alert->open();
    }
    if (panel->pendingDeleteTarget() && !m_deleteAlert) {
        auto *alert = new QMessageBox(
            QMessageBox::Warning,
            QStringLiteral("Delete “%1”?").arg(panel->pendingDeleteTarget()->targetDisplayName()),
            QStringLiteral("This permanently removes it from disk. This can't be undone."), QMessageBox::NoButton, this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->addButton(QMessageBox::Cancel);
        QPushButton *remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        // The Delete action reads the target before the dismissal clears it.
        connect(alert, &QMessageBox::buttonClicked, panel, [panel, remove](QAbstractButton *button) {
            if (button == remove)
                panel->confirmDelete();
            else
                panel->cancelDelete();
        });
        connect(alert, &QMessageBox::finished, panel, [panel] {
            if (panel->pendingDeleteTarget())
                panel->cancelDelete();
        });
        m_deleteAlert = alert;
        alert->open();
    }
    const std::optional<DirectoryPanelMoveTarget> &target = panel->pendingMoveTarget();
    if (m_moveSheet && (!target || target->id() != m_moveSheetTargetID)) {
        m_moveSheet->disconnect(this);
        m_moveSheet->disconnect(panel);
        m_moveSheet->hide();
        m_moveSheet->deleteLater();
        m_moveSheet.clear();
    }
    if (target && !m_moveSheet) {
        auto *sheet = new DirectoryMoveSheet(target->targetDisplayName(), panel->moveDestinationDraft(), this);
        connect(sheet, &DirectoryMoveSheet::destinationEdited, panel, &DirectoryPanel::setMoveDestinationDraft);
        connect(sheet, &DirectoryMoveSheet::moveRequested, panel, &DirectoryPanel::confirmMove);
        connect(sheet, &DirectoryMoveSheet::cancelRequested, panel, &DirectoryPanel::cancelMove);
        m_moveSheet = sheet;
        m_moveSheetTargetID = target->id();
        sheet->open();
    }
}
