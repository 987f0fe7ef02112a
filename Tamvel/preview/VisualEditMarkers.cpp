/*
 * Keeps the list of markers and the key of the one whose editor is open, zero meaning none.
 * Reports from the page open a marker or move its rectangle, the editor's actions save, close or
 * remove it, and the application's edit order sets the numbers. Opening another marker first
 * closes the current one, which drops it if it was never saved. Listeners learn of changes through
 * markersChanged and editorChanged and then read the state back.
 */
#include "preview/VisualEditMarkers.h"

#include <algorithm>

namespace {
// The marker sits on the element's top-left corner, 11 px up and left; the
// editor starts 28 px right of the marker's edge and 4 px above it.
constexpr double markerInset = 11;
constexpr double editorOffsetX = 28;
constexpr double editorOffsetY = -4;
constexpr double pageMargin = 8;
} // namespace

void VisualEditMarkers::setActive(bool active)
{
    m_active = active;
    pageReplaced();
}

void VisualEditMarkers::pageReplaced()
{
    // Both facts are read before clearing, so a signal goes out just for what really changed. The
    // edit order is kept for the next page.
    const bool hadMarkers = !m_markers.isEmpty();
    const bool hadEditor = m_openKey != 0;
    m_markers.clear();
    m_openKey = 0;
    if (hadMarkers)
        emit markersChanged();
    if (hadEditor)
        emit editorChanged();
}

void VisualEditMarkers::setEditOrder(const QList<QUuid> &edits)
{
    m_editOrder = edits;
    const VisualEditMarker *open = openMarker();
    // The number is copied because removing markers below can invalidate the pointer. Zero stands
    // for no open editor, as real numbers start at 1, so an editor that closes here also counts as
    // a change.
    const qint64 openNumber = open ? open->number : 0;
    const qsizetype dropped = m_markers.removeIf(
        [&](const VisualEditMarker &marker) { return marker.isSaved && !m_editOrder.contains(marker.id); });
    if (indexOf(m_openKey) < 0)
        m_openKey = 0;
    const bool renumbered = renumber();
    if (dropped > 0 || renumbered)
        emit markersChanged();
    open = openMarker();
    if ((open ? open->number : 0) != openNumber)
        emit editorChanged();
}

void VisualEditMarkers::handleReport(const VisualEditReport &report)
{
    // Zero is the mark for "none open", so it can't serve as an element's key.
    if (!m_active || report.key <= 0)
        return;
    switch (report.kind) {
    case VisualEditReport::Kind::picked: {
        if (indexOf(report.key) >= 0)
            return;
        // Closing comes first, as it may remove an unsaved marker and so free its number for the
        // new one.
        close();
        m_markers.append({report.key, QUuid::createUuid(), 0, false, QString(), report.selection});
        // Replaces the placeholder number 0 before open announces the marker.
        renumber();
        open(report.key, report.rect);
        return;
    }
    case VisualEditReport::Kind::markerClicked:
        if (report.key == m_openKey || indexOf(report.key) < 0)
            return;
        close();
        open(report.key, report.rect);
        return;
    case VisualEditReport::Kind::moved:
        if (report.key != m_openKey || report.rect == m_openRect)
            return;
        m_openRect = report.rect;
        emit editorChanged();
        return;
    }
}

void VisualEditMarkers::commit(const QString &text)
{
    const qsizetype index = indexOf(m_openKey);
    if (index < 0)
        return;
    const QString instruction = text.trimmed();
    // A marker saved earlier keeps its old instruction here; an unsaved one goes with close.
    if (instruction.isEmpty()) {
        close();
        return;
    }
    VisualEditMarker &marker = m_markers[index];
    marker.instruction = instruction;
    // Must be set before close, which removes unsaved markers.
    marker.isSaved = true;
    // A copy, because close emits signals and a listener may change the list the reference points
    // into.
    const VisualEditMarker kept = marker;
    close();
    emit saved(kept.id, instruction, kept.selection);
}

void VisualEditMarkers::cancel()
{
    close();
}

void VisualEditMarkers::removeOpen()
{
    const qsizetype index = indexOf(m_openKey);
    if (index < 0)
        return;
    // The application never heard of an unsaved marker, so no deleted signal is sent for it.
    if (!m_markers.at(index).isSaved) {
        close();
        return;
    }
    const QUuid id = m_markers.at(index).id;
    m_openKey = 0;
    m_markers.removeAt(index);
    renumber();
    emit markersChanged();
    emit editorChanged();
    emit deleted(id);
}

const VisualEditMarker *VisualEditMarkers::openMarker() const
{
    const qsizetype index = indexOf(m_openKey);
    return index < 0 ? nullptr : &m_markers.at(index);
}

// An element at (100, 50) puts the editor at 100 - 11 + 28 = 117 and 50 - 11 - 4 = 35. On a page
// 800 wide, an editor 300 wide goes no further right than 800 - 8 - 300 = 492. If the editor
// doesn't fit at all, the outer max keeps its left or top edge at 8.
QPointF VisualEditMarkers::editorPosition(const QRectF &element, const QSizeF &editor, const QSizeF &page)
{
    const auto inside = [](double at, double length, double room) {
        return std::max(pageMargin, std::min(at, room - pageMargin - length));
    };
    return {inside(element.left() - markerInset + editorOffsetX, editor.width(), page.width()),
            inside(element.top() - markerInset + editorOffsetY, editor.height(), page.height())};
}

void VisualEditMarkers::open(qint64 key, const QRectF &rect)
{
    m_openKey = key;
    m_openRect = rect;
    emit markersChanged();
    emit editorChanged();
}

void VisualEditMarkers::close()
{
    // Looked up before the key is reset, since the key is what finds the marker.
    const qsizetype index = indexOf(m_openKey);
    if (index < 0)
        return;
    m_openKey = 0;
    if (!m_markers.at(index).isSaved) {
        m_markers.removeAt(index);
        renumber();
    }
    emit markersChanged();
    emit editorChanged();
}

// With an order of two edits A and B, the markers B (saved), C (saved but not in the order yet)
// and D (new) get 2, 3 and 4: B takes its place in the order, the others count on from size + 1.
bool VisualEditMarkers::renumber()
{
    // Markers the order doesn't know yet (the new one, or one just saved)
    // come after its edits, in the order they were made.
    bool changed = false;
    qint64 next = m_editOrder.size() + 1;
    for (VisualEditMarker &marker : m_markers) {
        const qsizetype at = marker.isSaved ? m_editOrder.indexOf(marker.id) : -1;
        const qint64 number = at >= 0 ? at + 1 : next++;
        changed = changed || number != marker.number;
        marker.number = number;
    }
    return changed;
}

qsizetype VisualEditMarkers::indexOf(qint64 key) const
{
    // Lets callers pass m_openKey without first asking whether an editor is open.
    if (key == 0)
        return -1;
    const auto it = std::find_if(m_markers.cbegin(), m_markers.cend(),
                                 [key](const VisualEditMarker &marker) { return marker.key == key; });
    return it == m_markers.cend() ? -1 : it - m_markers.cbegin();
}
