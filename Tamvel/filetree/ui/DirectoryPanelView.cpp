/*
 * Shows a DirectoryPanel as a tree of sections with file rows, and turns clicks, drags, drops and
 * menus into calls on that panel. Control runs in a circle: an event handler finds the row and
 * part under the pointer and calls the panel, whose changed signal leads to panelChanged, which
 * brings the rename editor, refusal note, hidden section, current row and questions into line. A
 * press is remembered until the pointer moves far enough for a drag or the button is released on
 * the same spot. The panel holds the pending questions, the rename and the hidden section's state,
 * while the other sections' open state lives in this view.
 */
#include "filetree/ui/DirectoryPanelView.h"

#include "filetree/DirectoryTreeModel.h"
#include "filetree/ui/DirectoryMoveSheet.h"
#include "filetree/ui/DirectoryTreeRows.h"
#include "platform/ui/QuestionBox.h"
#include "platform/ui/SymbolIcon.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <functional>

using RowKind = DirectoryTreeModel::RowKind;
using Part = DirectoryTreeDelegate::Part;

DirectoryPanelView::DirectoryPanelView(DirectoryPanel *panel, QWidget *parent)
    : QTreeView(parent)
    , m_panel(panel)
    , m_model(new DirectoryTreeModel(panel, this))
    , m_delegate(new DirectoryTreeDelegate(panel, this))
    , m_clickTimer(new QTimer(this))
{
    setAccessibleName(QStringLiteral("Project Files"));
    // Set before the model: a scroll mode changed after it lays the rows out
    // again, and a header left to find its own smallest section asks every
    // font of the fallback list for its widest glyph, at start-up.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setMinimumSectionSize(0);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setRootIsDecorated(false);
    // The tree's own indentation, arrows and expanding by mouse are all off; sections open and
    // close through setExpanded, which mouseReleaseEvent calls for a click on the disclosure part.
    setIndentation(0);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click focuses the tree, so the Edit menu's undo acts on the project.
    setFocusPolicy(Qt::StrongFocus);
    // Keeps the rows still when a drag nears an edge, and when panelChanged moves the current row.
    setAutoScroll(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    // The pane's own background shows through, as around the rows.
    viewport()->setBackgroundRole(QPalette::Window);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    m_clickTimer->setSingleShot(true);
    m_clickTimer->setInterval(QApplication::doubleClickInterval());
    connect(m_clickTimer, &QTimer::timeout, this, &DirectoryPanelView::singleClicked);

    // Sections start open; one that returns under a path starts open again.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        // Rows inserted under a valid parent are files within a section, which change nothing
        // about which sections are open.
        if (parent.isValid())
            return;
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = m_model->index(row, 0);
            if (m_model->kind(index) == RowKind::folder)
                setExpanded(index, true);
        }
        // The hidden section isn't a folder row, so the loop passes it by; its open state comes
        // from the panel.
        syncExpansion();
    });
    // Rows the model already held at this point sent no rowsInserted to the connection above, so
    // their sections are opened here.
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->kind(m_model->index(row, 0)) == RowKind::folder)
            setExpanded(m_model->index(row, 0), true);
    // The model refreshes first (it connected first), then the view follows.
    connect(panel, &DirectoryPanel::changed, this, &DirectoryPanelView::panelChanged);
    // Takes over whatever the panel already has under way, such as a rename or a pending question,
    // without waiting for its next change.
    panelChanged();
}

// Null while no sheet is up: presentConfirmations sets the pointer when it opens a sheet and
// clears it when it retires one.
DirectoryMoveSheet *DirectoryPanelView::moveSheet() const
{
    return m_moveSheet;
}

// A path without a section counts as expanded, in keeping with sections that start open.
bool DirectoryPanelView::isSectionExpanded(const QString &directoryPath) const
{
    const QModelIndex index = m_model->folderIndex(directoryPath);
    return !index.isValid() || isExpanded(index);
}

// Does nothing for a path that has no section at the moment; the wish isn't kept for later.
void DirectoryPanelView::setSectionExpanded(const QString &directoryPath, bool expanded)
{
    const QModelIndex index = m_model->folderIndex(directoryPath);
    if (index.isValid())
        setExpanded(index, expanded);
}

// Top-level rows of other kinds, such as the hidden section, are left out, so a position in this
// list need not equal the model's row number.
QStringList DirectoryPanelView::sectionOrder() const
{
    QStringList order;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (m_model->kind(index) == RowKind::folder)
            order.append(m_model->folderPath(index));
    }
    return order;
}

// Visible here means that the section is open. A file scrolled out of the viewport is still
// listed, and the files in the hidden section are not.
QStringList DirectoryPanelView::visibleFilePaths() const
{
    QStringList paths;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex section = m_model->index(row, 0);
        if (m_model->kind(section) != RowKind::folder || !isExpanded(section))
            continue;
        for (int child = 0; child < m_model->rowCount(section); ++child)
            paths.append(m_model->file(m_model->index(child, 0, section))->path);
    }
    return paths;
}

// The row's content area in viewport coordinates, found by walking the open sections. Empty when
// the path is unknown or its section is closed, as such a row has no place on screen.
QRect DirectoryPanelView::fileRowRect(const QString &path) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex section = m_model->index(row, 0);
        if (m_model->kind(section) != RowKind::folder || !isExpanded(section))
            continue;
        for (int child = 0; child < m_model->rowCount(section); ++child) {
            const QModelIndex index = m_model->index(child, 0, section);
            if (m_model->file(index)->path == path)
                return DirectoryTreeDelegate::geometry(RowKind::file, visualRect(index)).content;
        }
    }
    return {};
}

QRect DirectoryPanelView::folderHeaderRect(const QString &folderPath) const
{
    const QModelIndex index = m_model->folderIndex(folderPath);
    return index.isValid() ? DirectoryTreeDelegate::geometry(RowKind::folder, visualRect(index)).content : QRect();
}

// The rename field is the persistent editor that syncEditor opened, looked up by its index. Null
// when nothing is being renamed, so callers must check it.
QLineEdit *DirectoryPanelView::renameField() const
{
    return m_editorIndex.isValid() ? qobject_cast<QLineEdit *>(indexWidget(m_editorIndex)) : nullptr;
}

// The label is kept and hidden between refusals, so its existence alone doesn't mean that one is
// being shown.
QLabel *DirectoryPanelView::renameRefusalNote() const
{
    return m_refusalNote && m_refusalNote->isVisible() ? m_refusalNote.data() : nullptr;
}

// --- Following the panel ---------------------------------------------------------------

void DirectoryPanelView::panelChanged()
{
    // The editor comes before the refusal note, because the note is placed against the field that
    // syncEditor opens.
    syncEditor();
    syncRenameRefusal();
    syncExpansion();
    // The view's current row follows the open file, for assistive tools.
    QModelIndex selected;
    // With no open file, selected stays invalid and the current row is cleared.
    if (m_panel->selectedFile())
        selected = m_model->fileIndex(m_panel->selectedFile()->id);
    if (selectionModel() && selectionModel()->currentIndex() != selected)
        selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
    presentConfirmations();
}

// Keeps at most one rename editor open, on the row the panel names. A file being renamed is looked
// at before a folder.
void DirectoryPanelView::syncEditor()
{
    QModelIndex wanted;
    if (m_panel->editingFileID())
        wanted = m_model->fileIndex(*m_panel->editingFileID());
    else if (m_panel->editingFolderPath())
        wanted = m_model->folderIndex(*m_panel->editingFolderPath());
    // The panel may report changes in the middle of a rename. Leaving the right editor alone keeps
    // the typed text and the cursor; asking whether it is open as well covers an editor that was
    // closed while its index stayed the same.
    if (wanted == m_editorIndex && (!wanted.isValid() || isPersistentEditorOpen(wanted)))
        return;
    if (m_editorIndex.isValid() && isPersistentEditorOpen(m_editorIndex))
        closePersistentEditor(m_editorIndex);
    m_editorIndex = wanted;
    if (wanted.isValid())
        openPersistentEditor(wanted);
}

void DirectoryPanelView::syncRenameRefusal()
{
    QLineEdit *field = renameField();
    const std::optional<QString> &refusal = m_panel->renameRefusal();
    if (field)
        field->setAccessibleDescription(refusal.value_or(QString()));
    // Either the rename ended or its name is no longer refused. The label is hidden, not deleted,
    // to be used again for the next refusal.
    if (!field || !refusal) {
        if (m_refusalNote)
            m_refusalNote->hide();
        return;
    }
    // Made at the first refusal. As a child of the viewport it shares the field's coordinates,
    // which the placing below relies on.
    if (!m_refusalNote) {
        m_refusalNote = new QLabel(viewport());
        m_refusalNote->setObjectName(QStringLiteral("renameRefusal"));
        m_refusalNote->setWordWrap(true);
        m_refusalNote->setTextFormat(Qt::PlainText);
        m_refusalNote->setContentsMargins(8, 5, 8, 5);
        m_refusalNote->setStyleSheet(QStringLiteral("QLabel { background: #5c1f24; color: #ffe3e3; border: 1px solid #b8474f;"
                                                    " border-radius: 6px; font-size: 11px; }"));
    }
    m_refusalNote->setText(*refusal);
    // Under the field it speaks of, across the pane; above it when the row is the last one shown.
    const QRect at = field->geometry();
    // For a field at left 30, top 181, bottom 200 in a viewport of 240 by 230, left is 26 and
    // width 210. A note 40 high would start at 203 and end past 230, so it goes above, at 181 - 3
    // - 40 = 138. The two max(0, …) keep it from starting outside the viewport, and 80 is its
    // least width.
    const int left = std::max(0, at.left() - 4);
    const int width = std::max(80, viewport()->width() - left - 4);
    const int height = m_refusalNote->heightForWidth(width);
    const int below = at.bottom() + 3;
    const int top = below + height <= viewport()->height() ? below : std::max(0, at.top() - 3 - height);
    m_refusalNote->setGeometry(left, top, width, height);
    m_refusalNote->show();
    m_refusalNote->raise();
}

// One-way: the panel's value is copied to the tree. A click on the section's disclosure part
// therefore changes the panel, and the tree follows from here.
void DirectoryPanelView::syncExpansion()
{
    const QModelIndex hidden = m_model->hiddenSectionIndex();
    if (hidden.isValid() && isExpanded(hidden) != m_panel->hiddenSectionExpanded())
        setExpanded(hidden, m_panel->hiddenSectionExpanded());
}

// --- Drawing ---------------------------------------------------------------------------

void DirectoryPanelView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The base class is not called, so the tree draws no branches or selection of its own; the
    // delegate paints the whole row, from the viewport's left edge to its right.
    QStyleOptionViewItem row = option;
    row.rect = QRect(0, option.rect.y(), viewport()->width(), option.rect.height());
    // The flags the view would set are dropped and hover is set again from m_hoverIndex, which
    // setHoverIndex keeps. The current row that panelChanged sets therefore reaches the delegate
    // without a selected or focused state.
    row.state &= ~(QStyle::State_MouseOver | QStyle::State_Selected | QStyle::State_HasFocus);
    if (index == m_hoverIndex)
        row.state |= QStyle::State_MouseOver;
    if (isExpanded(index))
        row.state |= QStyle::State_Open;
    m_delegate->paint(painter, row, index);
}

void DirectoryPanelView::updateGeometries()
{
    QTreeView::updateGeometries();
    // The tree view sets its margins for its header; the rows keep the
    // pane's own margins instead.
    const QMargins margins(8, 0, 8, 10);
    if (viewportMargins() != margins)
        setViewportMargins(margins);
    // The note follows its field when the rows move.
    if (renameRefusalNote())
        QTimer::singleShot(0, this, &DirectoryPanelView::syncRenameRefusal);
}

// The row at a height, wherever the pointer is across it. In a viewport 200 wide, x = -5 becomes 0
// and x = 210 becomes 199, so the side margins count as part of the row. y is left as it is, so a
// point below the last row gives an invalid index. The inner max keeps the bounds in order for a
// viewport of no width.
QModelIndex DirectoryPanelView::rowAt(const QPoint &point) const
{
    return indexAt(QPoint(std::clamp(point.x(), 0, std::max(0, viewport()->width() - 1)), point.y()));
}

// On a miss, kind and part keep their defaults, so callers look at the index first. The part is
// judged from the point itself, not the clamped one, so a row can be hit with no part under the
// pointer.
DirectoryPanelView::RowHit DirectoryPanelView::hitAt(const QPoint &point) const
{
    RowHit hit;
    hit.index = rowAt(point);
    if (hit.index.isValid()) {
        hit.kind = m_model->kind(hit.index);
        hit.part = DirectoryTreeDelegate::partAt(hit.kind, visualRect(hit.index), point);
    }
    return hit;
}

void DirectoryPanelView::setHoverIndex(const QModelIndex &index)
{
    if (index == m_hoverIndex)
        return;
    // The row being left is repainted as well, or it would keep its hover look. update() paints
    // later, when m_hoverIndex already names the new row.
    if (m_hoverIndex.isValid())
        viewport()->update(visualRect(m_hoverIndex).adjusted(-8, 0, 8, 0));
    m_hoverIndex = index;
    if (index.isValid())
        viewport()->update(visualRect(index).adjusted(-8, 0, 8, 0));
}

// Follows the pointer by the hover events that WA_Hover turns on for the viewport, then passes the
// event on to the tree as usual.
bool DirectoryPanelView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHoverIndex(rowAt(static_cast<QHoverEvent *>(event)->position().toPoint()));
        break;
    case QEvent::HoverLeave:
        setHoverIndex({});
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

// --- Clicks ------------------------------------------------------------------------------

void DirectoryPanelView::mousePressEvent(QMouseEvent *event)
{
    // Cleared first, so a press with another button or on empty space leaves no earlier press
    // behind for the move and release handlers. The base class isn't called, which keeps the
    // tree's own press handling out.
    m_pressed = false;
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const RowHit hit = hitAt(point);
    if (!hit.index.isValid())
        return;
    m_pressIndex = hit.index;
    m_pressPart = int(hit.part);
    m_pressPosition = point;
    m_pressed = true;
}

void DirectoryPanelView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) || !m_pressIndex.isValid())
        return;
    const QPoint point = event->position().toPoint();
    // The distance is the sum of both directions: with a start distance of 10, a move by (6, 3) is
    // 9 and may still become a click, while (6, 4) is 10 and starts a drag.
    if ((point - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // From here on the press is used up. Even when the row or part can't be dragged, the release
    // that follows won't count as a click.
    m_pressed = false;
    const RowKind kind = m_model->kind(m_pressIndex);
    const Part part = Part(m_pressPart);
    if ((kind != RowKind::file && kind != RowKind::folder) || part == Part::button || part == Part::disclosure)
        return;
    // An earlier click may still be waiting to select its file, which must not happen in the
    // middle of a drag.
    m_clickTimer->stop();
    // The whole row is the drag source.
    m_panel->beginDrag(kind == RowKind::file ? DirectoryPanelActiveDrag::file(m_model->file(m_pressIndex)->path)
                                             : DirectoryPanelActiveDrag::folder(m_model->folderPath(m_pressIndex)));
    const QRect rowRect = DirectoryTreeDelegate::geometry(kind, visualRect(m_pressIndex)).content;
    const QPixmap image = viewport()->grab(rowRect);
    // The view may be gone by the time start returns. The panel is therefore held in a local and
    // the view reached through self, and nothing after the drag may use a member directly.
    QPointer<DirectoryPanelView> self(this);
    DirectoryPanel *panel = m_panel;
    DirectoryTreeDrag::start(viewport(), image);
    panel->endDrag();
    // Cleared directly, not through setDropIndex, so the panel gets no exit call after endDrag.
    if (self)
        self->m_dropIndex = QPersistentModelIndex();
}

void DirectoryPanelView::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken and reset in one step, so the press is over even when this release is ignored below.
    const bool pressed = std::exchange(m_pressed, false);
    if (!pressed || event->button() != Qt::LeftButton)
        return;
    const auto [index, kind, part] = hitAt(event->position().toPoint());
    // A click needs press and release on the same row and the same part: pressing the button and
    // letting go over the name does nothing.
    if (!index.isValid() || index != m_pressIndex || part != Part(m_pressPart))
        return;
    if (part == Part::disclosure) {
        // The hidden section's state belongs to the panel, and syncExpansion brings it back to the
        // tree; other sections are switched right here.
        if (kind == RowKind::hiddenSection)
            m_panel->setHiddenSectionExpanded(!m_panel->hiddenSectionExpanded());
        else
            setExpanded(index, !isExpanded(index));
        return;
    }
    if (part == Part::button) {
        if (kind == RowKind::folder) {
            m_panel->hideFolder(m_model->folderPath(index));
        } else if (const TarnProjectFile *f = m_model->file(index)) {
            // A copy, because the panel's change can refresh the model that f points into while
            // the call is still running.
            const TarnProjectFile file = *f;
            if (kind == RowKind::file)
                m_panel->hideFile(file);
            else
                m_panel->restoreHiddenFile(file);
        }
        return;
    }
    // A single click waits out the double-click time, so a double click
    // never also selects.
    if (kind == RowKind::file) {
        // A click on another file before the time is up replaces this index and restarts the
        // timer, so just the later file gets selected.
        m_clickIndex = index;
        m_clickTimer->start();
    }
}

void DirectoryPanelView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Drops the selection that the first click left waiting. With m_pressed false, the release
    // that ends the double click returns early and doesn't start the timer again.
    m_clickTimer->stop();
    m_pressed = false;
    if (event->button() != Qt::LeftButton)
        return;
    const auto [index, kind, part] = hitAt(event->position().toPoint());
    if (!index.isValid())
        return;
    if (part == Part::button || part == Part::disclosure) {
        // The second click of a quick pair on a control is one more click.
        mousePressEvent(event);
        return;
    }
    // Rows of other kinds, hidden files among them, can't be renamed by a double click, nor can a
    // point on a row outside its parts.
    if (kind == RowKind::file && part != Part::none) {
        const TarnProjectFile file = *m_model->file(index);
        m_panel->startRenamingFile(file);
    } else if (kind == RowKind::folder && part != Part::none) {
        m_panel->startRenamingFolder(m_model->folderPath(index));
    }
}

void DirectoryPanelView::singleClicked()
{
    // The row may have gone since the click, so the index and the file are both checked again. A
    // file whose name is being edited isn't selected either.
    const TarnProjectFile *f = m_clickIndex.isValid() ? m_model->file(m_clickIndex) : nullptr;
    if (!f || m_model->kind(m_clickIndex) != RowKind::file || m_panel->editingFileID() == f->id)
        return;
    const TarnProjectFile file = *f;
    m_panel->selectFile(file);
}

void DirectoryPanelView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = rowAt(event->pos());
    if (!index.isValid())
        return;
    const RowKind kind = m_model->kind(index);
    // The actions capture the panel and copies of the file or path, not the index, since the rows
    // may change while the menu is open.
    DirectoryPanel *panel = m_panel;
    const QColor color = palette().color(QPalette::Text);
    QMenu menu(this);
    if (kind == RowKind::file) {
        const TarnProjectFile file = *m_model->file(index);
        menu.addAction(SymbolIcon::icon(QStringLiteral("eye.slash"), color), QStringLiteral("Hide"), panel,
                       [panel, file] { panel->hideFile(file); });
        menu.addAction(SymbolIcon::icon(QStringLiteral("folder"), color), QStringLiteral("Move to…"), panel,
                       [panel, file] { panel->requestMoveFile(file); });
        menu.addSeparator();
        // The question about deleting isn't asked here: presentConfirmations raises it from the
        // panel's pending target.
        menu.addAction(SymbolIcon::icon(QStringLiteral("trash"), QColor(255, 69, 58)), QStringLiteral("Delete"), panel,
                       [panel, file] { panel->requestDeleteFile(file); });
    } else if (kind == RowKind::folder && !m_model->folderPath(index).isEmpty()) {
        // The top level has no menu.
        const QString path = m_model->folderPath(index);
        menu.addAction(SymbolIcon::icon(QStringLiteral("eye.slash"), color), QStringLiteral("Hide"), panel,
                       [panel, path] { panel->hideFolder(path); });
        menu.addAction(SymbolIcon::icon(QStringLiteral("folder"), color), QStringLiteral("Move to…"), panel,
                       [panel, path] { panel->requestMoveFolder(path); });
        menu.addSeparator();
        menu.addAction(SymbolIcon::icon(QStringLiteral("trash"), QColor(255, 69, 58)), QStringLiteral("Delete"), panel,
                       [panel, path] { panel->requestDeleteFolder(path); });
    } else {
        return;
    }
    menu.exec(event->globalPos());
}

// --- Dropping ------------------------------------------------------------------------------

void DirectoryPanelView::setDropIndex(const QModelIndex &index)
{
    // Drag moves arrive many times over one row. Stopping here means the panel hears of entering a
    // row once, not at each move.
    if (index == m_dropIndex)
        return;
    // The new index is stored first, then the old row is left before the new one is entered. A
    // previous row that has since been removed is invalid by now and gets no exit call.
    const QPersistentModelIndex previous = std::exchange(m_dropIndex, QPersistentModelIndex(index));
    if (previous.isValid()) {
        if (m_model->kind(previous) == RowKind::file) {
            const TarnProjectFile file = *m_model->file(previous);
            // Whatever isn't a file here is a folder header, because dragMoveEvent passes on no
            // other kinds.
            m_panel->fileDropExited(file);
        } else {
            m_panel->folderDropExited(m_model->folderPath(previous));
        }
    }
    if (m_dropIndex.isValid()) {
        if (m_model->kind(m_dropIndex) == RowKind::file) {
            const TarnProjectFile file = *m_model->file(m_dropIndex);
            m_panel->fileDropEntered(file);
        } else {
            m_panel->folderDropEntered(m_model->folderPath(m_dropIndex));
        }
    }
}

void DirectoryPanelView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!DirectoryTreeDrag::isOwnDrag(event->source(), this, event->mimeData())) {
        event->ignore();
        return;
    }
    // Accepts the drag for the view as a whole, so that move events follow; dragMoveEvent then
    // decides row by row.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void DirectoryPanelView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!DirectoryTreeDrag::isOwnDrag(event->source(), this, event->mimeData())) {
        event->ignore();
        return;
    }
    // A file drops on a file row, a folder on a folder header.
    const QModelIndex index = rowAt(event->position().toPoint());
    const RowKind kind = m_model->kind(index);
    const bool target = index.isValid() && (kind == RowKind::file || kind == RowKind::folder);
    // Over empty space or a row that takes no drops, the previous target is left. A target row
    // becomes the drop index even if the panel then refuses it, as entering and validating are
    // separate calls.
    setDropIndex(target ? index : QModelIndex());
    bool valid = false;
    if (target && kind == RowKind::file)
        valid = m_panel->validateFileDrop(*m_model->file(index));
    else if (target)
        valid = m_panel->validateFolderDrop(m_model->folderPath(index));
    if (valid) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DirectoryPanelView::dragLeaveEvent(QDragLeaveEvent *)
{
    // Leaving the view also leaves the row, so the panel gets the exit call for it.
    setDropIndex({});
}

void DirectoryPanelView::dropEvent(QDropEvent *event)
{
    // Reset without an exit call, unlike a drag that leaves: the panel hears of the end of this
    // drag through the perform call below. The row is found again from the drop position.
    m_dropIndex = QPersistentModelIndex();
    if (!DirectoryTreeDrag::isOwnDrag(event->source(), this, event->mimeData())) {
        event->ignore();
        return;
    }
    const QModelIndex index = rowAt(event->position().toPoint());
    const RowKind kind = m_model->kind(index);
    bool accepted = false;
    if (index.isValid() && kind == RowKind::file) {
        // A copy, since carrying out the drop can change the rows while the panel still uses the
        // file.
        const TarnProjectFile file = *m_model->file(index);
        accepted = m_panel->performFileDrop(file);
    } else if (index.isValid() && kind == RowKind::folder) {
        accepted = m_panel->performFolderDrop(m_model->folderPath(index));
    }
    if (accepted) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// --- Confirmations ---------------------------------------------------------------------------

namespace {

// A warning with one destructive button and Cancel, which has the first
// focus. Its answer goes to the panel at once; closing it any other way
// while the question is still pending counts as Cancel.
QMessageBox *openConfirmation(QWidget *parent, DirectoryPanel *panel, const QString &title, const QString &text,
                              const QString &objectName, const QString &confirmTitle, std::function<bool()> stillPending,
                              void (DirectoryPanel::*confirm)(), void (DirectoryPanel::*cancel)())
{
    auto *alert = new QuestionBox({QMessageBox::Warning,
                                   title,
                                   text,
                                   {},
                                   objectName,
                                   {{confirmTitle, QMessageBox::DestructiveRole},
                                    {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                                   1},
                                  parent);
    // The box deletes itself once closed, so nobody has to free it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The confirming action reads the pending target before the dismissal clears it.
    QObject::connect(alert, &QMessageBox::buttonClicked, panel, [panel, alert, confirm, cancel] {
        (panel->*(alert->answer() == 0 ? confirm : cancel))();
    });
    // finished comes after buttonClicked. If a button already settled the question, stillPending
    // is false and no second answer is sent; if the box was closed without a button, the target is
    // still pending and is cancelled here.
    QObject::connect(alert, &QMessageBox::finished, panel, [panel, stillPending, cancel] {
        if (stillPending())
            (panel->*cancel)();
    });
    // open() returns at once, so the answer arrives later through the two connections above, and
    // the caller goes on without it.
    alert->open();
    return alert;
}

} // namespace

// Runs at each panel change, so every question is opened just when it is pending and has no box or
// sheet up yet; without the second test, further changes would stack up copies.
void DirectoryPanelView::presentConfirmations()
{
    DirectoryPanel *panel = m_panel;
    if (panel->pendingExtensionChange() && !m_extensionAlert) {
        m_extensionAlert = openConfirmation(
            this, panel, QStringLiteral("Change file extension?"),
            QStringLiteral("Changing a file extension may make the file unusable or preview incorrectly. Continue?"),
            QStringLiteral("extensionChangeQuestion"), QStringLiteral("Rename Anyway"), [panel] { return panel->pendingExtensionChange().has_value(); },
            &DirectoryPanel::confirmExtensionChange, &DirectoryPanel::cancelExtensionChange);
    }
    if (panel->pendingDeleteTarget() && !m_deleteAlert) {
        m_deleteAlert = openConfirmation(
            this, panel, QStringLiteral("Delete “%1”?").arg(panel->pendingDeleteTarget()->targetDisplayName()),
            QStringLiteral("This permanently removes it from disk. This can't be undone."),
            QStringLiteral("deleteQuestion"), QStringLiteral("Delete"),
            [panel] { return panel->pendingDeleteTarget().has_value(); }, &DirectoryPanel::confirmDelete,
            &DirectoryPanel::cancelDelete);
    }
    const std::optional<DirectoryPanelMoveTarget> &target = panel->pendingMoveTarget();
    // The sheet belongs to one target. When the pending target goes from one item to another, the
    // old sheet is retired here and a new one opened below, in the same call.
    if (m_moveSheet && (!target || target->id() != m_moveSheetTargetID)) {
        // Cut off before it is hidden, so nothing the old sheet still emits can reach the panel
        // and cancel the target that took its place.
        m_moveSheet->disconnect(this);
        m_moveSheet->disconnect(panel);
        m_moveSheet->hide();
        // This call may come from the sheet's own Move or Cancel click, by way of the panel's
        // changed signal, so deleting the sheet at once would destroy a button still handling its
        // click.
        m_moveSheet->deleteLater();
        // The object lives on until the event loop deletes it; clearing the pointer now lets the
        // test below open the next sheet.
        m_moveSheet.clear();
    }
    if (target && !m_moveSheet) {
        auto *sheet = new DirectoryMoveSheet(target->targetDisplayName(), panel->moveDestinationDraft(), this);
        // The panel holds the draft: the sheet starts from it and sends edits back, so confirmMove
        // needs no text passed to it. The sheet closes when the panel drops the target and this
        // method runs again.
        connect(sheet, &DirectoryMoveSheet::destinationEdited, panel, &DirectoryPanel::setMoveDestinationDraft);
        connect(sheet, &DirectoryMoveSheet::moveRequested, panel, &DirectoryPanel::confirmMove);
        connect(sheet, &DirectoryMoveSheet::cancelRequested, panel, &DirectoryPanel::cancelMove);
        // Noted before open(), so a panel change that arrives while the sheet is opening finds it
        // and doesn't make a second one.
        m_moveSheet = sheet;
        m_moveSheetTargetID = target->id();
        sheet->open();
    }
}
