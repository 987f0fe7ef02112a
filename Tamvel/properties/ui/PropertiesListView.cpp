#include "properties/ui/PropertiesListView.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/PropertiesSectionModel.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesColorPanel.h"
#include "properties/ui/PropertiesRowDelegate.h"
#include "properties/ui/PropertyDefinitionRow.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

bool isPropertyRow(const QModelIndex &index)
{
    return index.isValid() && index.parent().isValid();
}

} // namespace

PropertiesListView::PropertiesListView(PropertiesController *controller, PropertiesSectionModel *model,
                                       QWidget *parent)
    : QTreeView(parent)
    , m_controller(controller)
    , m_model(model)
    , m_delegate(new PropertiesRowDelegate(controller, this))
{
    setObjectName(QStringLiteral("propertiesList"));
    setAccessibleName(QStringLiteral("Properties"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reached by Tab only, which hands the focus on to a row's field.
    setFocusPolicy(Qt::TabFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoScroll(false);
    setMouseTracking(true);
    // The card behind the list shows through. Rows take their colours as on any panel, not
    // as text in a field (an item view's viewport would make them).
    viewport()->setAutoFillBackground(false);
    viewport()->setBackgroundRole(QPalette::Window);
    setItemDelegate(m_delegate);
    setModel(model);
    expandAll();
}

QModelIndex PropertiesListView::editorIndex() const
{
    if (!m_editor)
        return {};
    const QModelIndex index = m_model->indexOfProperty(m_editor->definition().cssProperty);
    const PropertyDefinition *listed = m_model->definition(index);
    return listed && *listed == m_editor->definition() ? index : QModelIndex();
}

void PropertiesListView::reset()
{
    QTreeView::reset();
    expandAll();
    m_delegate->keepOnly(m_model->listedProperties());
    // A row the new list still holds keeps its editor, and a field being typed in.
    if (m_editor && !editorIndex().isValid())
        closeEditor();
}

PropertyDefinitionRow *PropertiesListView::editRow(const QString &cssProperty)
{
    const QModelIndex index = m_model->indexOfProperty(cssProperty);
    if (!index.isValid())
        return nullptr;
    executeDelayedItemsLayout();
    if (index != editorIndex())
        openEditor(index);
    scrollTo(index);
    placeEditor();
    return m_editor;
}

void PropertiesListView::openEditor(const QModelIndex &target)
{
    // Leaving the old row writes what was typed there, and what that sets off may change the list.
    const QPersistentModelIndex kept(target);
    closeEditor();
    if (!kept.isValid())
        return;
    const QModelIndex index = kept;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    auto *editor = qobject_cast<PropertyDefinitionRow *>(m_delegate->createEditor(viewport(), option, index));
    if (!editor)
        return;
    m_editor = editor;
    m_editorEngaged = false;
    m_delegate->setEditor(editor);
    watchEditorWidget(editor);
    m_delegate->updateEditorGeometry(editor, option, index);
    m_editorHeight = editor->height();
    editor->show();
    if (editor->layout())
        editor->layout()->activate();
    // The live row may stand taller or shorter than its picture did (a composite row's value).
    if (PropertiesRowDelegate::rowArea(option.rect, index).height() != m_editorHeight)
        emit m_delegate->sizeHintChanged(index);
    viewport()->update(option.rect);
}

void PropertiesListView::closeEditor()
{
    if (!m_editor)
        return;
    const QModelIndex index = editorIndex();
    PropertyDefinitionRow *leaving = m_editor;
    m_editor = nullptr;
    m_delegate->setEditor(nullptr);
    m_editorEngaged = false;
    // Leaving the field applies what was typed in it, as clicking elsewhere does.
    if (QWidget *focus = QApplication::focusWidget(); focus && leaving->isAncestorOf(focus))
        focus->clearFocus();
    leaving->hide();
    // Later: the click that moved the editor may come from inside it.
    leaving->deleteLater();
    if (index.isValid()) {
        if (PropertyDefinitionRow::isStacked(leaving->definition().control.kind))
            emit m_delegate->sizeHintChanged(index);
        viewport()->update(visualRect(index));
    }
}

void PropertiesListView::placeEditor()
{
    if (!m_editor || m_placing)
        return;
    const QModelIndex index = editorIndex();
    if (!index.isValid())
        return;
    m_placing = true;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    m_delegate->updateEditorGeometry(m_editor, option, index);
    m_placing = false;
}

void PropertiesListView::watchEditorWidget(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool PropertiesListView::isEditorHeld() const
{
    if (!m_editor)
        return false;
    if (m_editorEngaged)
        return true;
    if (QWidget *focus = QApplication::focusWidget(); focus && m_editor->isAncestorOf(focus))
        return true;
    auto *colourOwner = qobject_cast<QWidget *>(PropertiesColorPanel::owner());
    return colourOwner && (colourOwner == m_editor || m_editor->isAncestorOf(colourOwner));
}

void PropertiesListView::refreshRows()
{
    if (m_editor)
        m_editor->refresh();
    if (m_delegate->forgetChangedHeights({}))
        scheduleDelayedItemsLayout();
    viewport()->update();
}

void PropertiesListView::refreshRows(const QSet<QString> &properties)
{
    if (m_editor && PropertiesPanelModel::rowEditsAny(m_editor->definition(), properties))
        m_editor->refresh();
    if (m_delegate->forgetChangedHeights(properties))
        scheduleDelayedItemsLayout();
    // Rows out of view are drawn anew when they come into it; the editor draws itself.
    const QModelIndex editing = editorIndex();
    const QRect shown = viewport()->rect();
    for (int section = 0; section < m_model->rowCount(); ++section) {
        const QModelIndex heading = m_model->index(section, 0);
        for (int row = 0; row < m_model->rowCount(heading); ++row) {
            const QModelIndex index = m_model->index(row, 0, heading);
            const PropertyDefinition *definition = m_model->definition(index);
            if (index == editing || !definition || !PropertiesPanelModel::rowEditsAny(*definition, properties))
                continue;
            if (const QRect rect = visualRect(index); rect.intersects(shown))
                viewport()->update(rect);
        }
    }
}

void PropertiesListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // No row backgrounds, hover marks or focus frames: only what the delegate draws.
    itemDelegateForIndex(index)->paint(painter, option, index);
}

void PropertiesListView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (m_model->rowCount() > 0 || m_model->emptyText().isEmpty())
        return;
    QPainter painter(viewport());
    painter.setFont(Theme::font(10, QFont::Medium));
    painter.setPen(PropertiesStyle::tertiary());
    const QRect area = viewport()->rect().adjusted(PropertiesRowDelegate::sideMargin,
                                                   PropertiesRowDelegate::topMargin + 6,
                                                   -PropertiesRowDelegate::sideMargin, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_model->emptyText());
}

void PropertiesListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressTarget) {
        if (event->buttons() != Qt::NoButton) {
            forwardToEditor(event);
            return;
        }
        // The release went elsewhere (a menu the press opened took it).
        m_pressTarget = nullptr;
    }
    if (event->buttons() != Qt::NoButton || isEditorHeld())
        return;
    // The editor follows the pointer, so what it points at answers as a live row.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (isPropertyRow(index) && index != editorIndex())
        openEditor(index);
}

void PropertiesListView::mousePressEvent(QMouseEvent *event)
{
    // A forwarded press the editor's widgets left alone comes back up here.
    if (m_forwarding) {
        event->ignore();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!isPropertyRow(index)) {
        event->ignore();
        return;
    }
    if (index != editorIndex()) {
        openEditor(index);
        // A control ignores itself while it takes its first value, until the next turn of the
        // event loop; the press is the user's, so that turn comes first.
        if (m_editor)
            for (QObject *part : m_editor->findChildren<QObject *>())
                QCoreApplication::sendPostedEvents(part, QEvent::MetaCall);
    }
    forwardToEditor(event);
}

void PropertiesListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void PropertiesListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_forwarding || !m_pressTarget) {
        event->ignore();
        return;
    }
    forwardToEditor(event);
    m_pressTarget = nullptr;
}

void PropertiesListView::forwardToEditor(QMouseEvent *event)
{
    if (!m_editor)
        return;
    const QPointF at = event->position();
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        QWidget *target = m_editor->childAt(m_editor->mapFrom(viewport(), at.toPoint()));
        m_pressTarget = target ? target : m_editor.data();
        // As a press from the window system would: the first widget up from the target that
        // takes focus by click gets it.
        for (QWidget *widget = m_pressTarget; widget; widget = widget->parentWidget()) {
            if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
                widget->setFocus(Qt::MouseFocusReason);
                break;
            }
            if (widget == m_editor)
                break;
        }
    }
    QWidget *target = m_pressTarget;
    if (!target)
        return;
    QMouseEvent handed(event->type(), target->mapFrom(viewport(), at), event->scenePosition(),
                       event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                       event->pointingDevice());
    m_forwarding = true;
    QApplication::sendEvent(target, &handed);
    m_forwarding = false;
    event->accept();
}

void PropertiesListView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    placeEditor();
}

void PropertiesListView::updateGeometries()
{
    QTreeView::updateGeometries();
    placeEditor();
}

void PropertiesListView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    updateRowWidth();
}

bool PropertiesListView::viewportEvent(QEvent *event)
{
    // The scroll bar coming or going changes the width rows are laid out at.
    if (event->type() == QEvent::Resize)
        updateRowWidth();
    return QTreeView::viewportEvent(event);
}

void PropertiesListView::updateRowWidth()
{
    const int width = std::max(1, viewport()->width() - 2 * PropertiesRowDelegate::sideMargin);
    if (width == m_delegate->rowWidth())
        return;
    m_delegate->setRowWidth(width);
    scheduleDelayedItemsLayout();
}

bool PropertiesListView::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    const bool inEditor = m_editor && widget && (widget == m_editor || m_editor->isAncestorOf(widget));
    if (inEditor) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
            m_editorEngaged = true;
            break;
        case QEvent::ChildAdded:
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                watchEditorWidget(child);
            break;
        case QEvent::LayoutRequest:
            if (widget == m_editor) {
                // A composite row grew or shrank (a layer added or removed): the rows below move.
                const int height = PropertiesRowDelegate::heightOf(m_editor, m_delegate->rowWidth());
                if (height != m_editorHeight) {
                    m_editorHeight = height;
                    emit m_delegate->sizeHintChanged(editorIndex());
                }
            }
            break;
        default:
            break;
        }
    }
    return QTreeView::eventFilter(watched, event);
}

QList<QWidget *> PropertiesListView::editorFields() const
{
    QList<QWidget *> fields;
    if (!m_editor)
        return fields;
    for (QWidget *widget = m_editor->nextInFocusChain(); widget && widget != m_editor;
         widget = widget->nextInFocusChain()) {
        if (!m_editor->isAncestorOf(widget))
            break;
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(m_editor))
            fields << widget;
    }
    return fields;
}

QModelIndex PropertiesListView::neighbourRow(const QModelIndex &index, bool next) const
{
    QModelIndex at = index;
    for (;;) {
        at = next ? indexBelow(at) : indexAbove(at);
        if (!at.isValid() || isPropertyRow(at))
            return at;
    }
}

bool PropertiesListView::focusNextPrevChild(bool next)
{
    // Tab goes through the editor's fields, then on to the next row's.
    QWidget *focus = QApplication::focusWidget();
    if (m_editor && focus && m_editor->isAncestorOf(focus)) {
        const QList<QWidget *> fields = editorFields();
        const qsizetype at = fields.indexOf(focus);
        const qsizetype to = next ? at + 1 : at - 1;
        if (at >= 0 && to >= 0 && to < fields.size()) {
            fields[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        for (QModelIndex row = neighbourRow(editorIndex(), next); row.isValid(); row = neighbourRow(row, next)) {
            openEditor(row);
            scrollTo(row);
            const QList<QWidget *> rowFields = editorFields();
            if (rowFields.isEmpty())
                continue;
            (next ? rowFields.first() : rowFields.last())->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        // Out past the list's first field: the list itself, next back in the chain, is passed over.
        m_leavingBackwards = !next;
    }
    const bool moved = QTreeView::focusNextPrevChild(next);
    m_leavingBackwards = false;
    return moved;
}

void PropertiesListView::focusInEvent(QFocusEvent *event)
{
    // The list takes no keys of its own: the keyboard comes in to the first field of the first
    // row in view (Tab) or the last field of the last (Shift+Tab).
    QTreeView::focusInEvent(event);
    const bool backwards = event->reason() == Qt::BacktabFocusReason;
    if (event->reason() != Qt::TabFocusReason && !backwards)
        return;
    if (!m_leavingBackwards) {
        QModelIndex row = indexAt(QPoint(0, backwards ? viewport()->height() - 1 : 0));
        if (!row.isValid() && backwards && m_model->rowCount() > 0) {
            // The list ends above the bottom of its view: from its last row.
            const QModelIndex heading = m_model->index(m_model->rowCount() - 1, 0);
            const int count = m_model->rowCount(heading);
            row = count > 0 ? m_model->index(count - 1, 0, heading) : heading;
        }
        if (row.isValid() && !isPropertyRow(row))
            row = neighbourRow(row, !backwards);
        for (; row.isValid(); row = neighbourRow(row, !backwards)) {
            if (row != editorIndex())
                openEditor(row);
            scrollTo(row);
            const QList<QWidget *> fields = editorFields();
            if (fields.isEmpty())
                continue;
            (backwards ? fields.last() : fields.first())->setFocus(event->reason());
            return;
        }
    }
    m_leavingBackwards = false;
    if (backwards)
        focusPreviousChild();
    else
        focusNextChild();
}
