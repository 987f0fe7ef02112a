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

void VisualEditMarkers::setActive(bool active, qint64 nextNumber)
{
    m_active = active;
    pageReplaced(nextNumber);
}

void VisualEditMarkers::pageReplaced(qint64 nextNumber)
{
    const bool hadMarkers = !m_markers.isEmpty();
    const bool hadEditor = m_openKey != 0;
    m_markers.clear();
    m_openKey = 0;
    m_nextNumber = std::max<qint64>(1, nextNumber);
    if (hadMarkers)
        emit markersChanged();
    if (hadEditor)
        emit editorChanged();
}

void VisualEditMarkers::handleReport(const VisualEditReport &report)
{
    if (!m_active || report.key <= 0)
        return;
    switch (report.kind) {
    case VisualEditReport::Kind::picked: {
        if (indexOf(report.key) >= 0)
            return;
        close();
        const qint64 number = std::max<qint64>(m_markers.size() + 1, m_nextNumber);
        m_markers.append({report.key, number, false, QString(), report.selection});
        m_nextNumber = number + 1;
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
    if (instruction.isEmpty()) {
        close();
        return;
    }
    VisualEditMarker &marker = m_markers[index];
    marker.instruction = instruction;
    marker.isSaved = true;
    const VisualEditMarker kept = marker;
    close();
    emit saved(kept.number, instruction, kept.selection);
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
    if (!m_markers.at(index).isSaved) {
        close();
        return;
    }
    const qint64 number = m_markers.at(index).number;
    m_openKey = 0;
    removeAt(index);
    emit markersChanged();
    emit editorChanged();
    emit deleted(number);
}

void VisualEditMarkers::removeNumber(qint64 number)
{
    const auto it = std::find_if(m_markers.cbegin(), m_markers.cend(),
                                 [number](const VisualEditMarker &marker) { return marker.number == number; });
    if (it == m_markers.cend())
        return;
    const qsizetype index = it - m_markers.cbegin();
    const bool editorWasOpen = m_openKey != 0;
    if (m_markers.at(index).key == m_openKey)
        m_openKey = 0;
    removeAt(index);
    emit markersChanged();
    // Closed, or open on a marker whose number may have moved up.
    if (editorWasOpen)
        emit editorChanged();
}

const VisualEditMarker *VisualEditMarkers::openMarker() const
{
    const qsizetype index = indexOf(m_openKey);
    return index < 0 ? nullptr : &m_markers.at(index);
}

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
    const qsizetype index = indexOf(m_openKey);
    if (index < 0)
        return;
    m_openKey = 0;
    if (!m_markers.at(index).isSaved)
        removeAt(index);
    emit markersChanged();
    emit editorChanged();
}

void VisualEditMarkers::removeAt(qsizetype index)
{
    m_markers.removeAt(index);
    for (qsizetype i = 0; i < m_markers.size(); ++i)
        m_markers[i].number = i + 1;
    m_nextNumber = m_markers.size() + 1;
}

qsizetype VisualEditMarkers::indexOf(qint64 key) const
{
    if (key == 0)
        return -1;
    const auto it = std::find_if(m_markers.cbegin(), m_markers.cend(),
                                 [key](const VisualEditMarker &marker) { return marker.key == key; });
    return it == m_markers.cend() ? -1 : it - m_markers.cbegin();
}
