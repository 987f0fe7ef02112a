#pragma once

#include "workspace/PickedElement.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

// What the Visual Edit page script reports: the element the person clicked,
// a click on one of its markers, or where the element of the open editor went.
// Rectangles are in the page's viewport, in CSS pixels.
struct VisualEditReport
{
    enum class Kind { picked, markerClicked, moved };
    Kind kind = Kind::picked;
    // The page's name for the element, fixed while the page lives.
    qint64 key = 0;
    QRectF rect;
    // The element's description; with picked only.
    ReportedElement selection;

    bool operator==(const VisualEditReport &) const = default;
};

// One numbered marker and the instruction it carries. The page's key lasts
// as long as the page; the edit's id is the marker's for good, and the
// application knows the edit by it.
struct VisualEditMarker
{
    qint64 key = 0;
    QUuid id;
    qint64 number = 0;
    bool isSaved = false;
    QString instruction;
    ReportedElement selection;

    bool operator==(const VisualEditMarker &) const = default;
};

// Visual Edit's markers on the page shown and the one instruction editor.
// The page only draws the markers and says what the person clicked; the
// instruction is typed into the application's own field and kept here, so
// nothing the page runs can read, change or send it. A number is only a
// label: a saved marker shows its edit's place in the application's list of
// saved edits (which may hold edits of other pages), a new one the place
// after the last, so the page and the list always agree.
class VisualEditMarkers : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Mode on or off. Either way no marker is left and the editor is closed,
    // without messages.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // A new page was loaded: its markers went with the old one.
    void pageReplaced();
    // The application's saved edits, in its order: the markers are numbered
    // by it, and a saved marker whose edit is no longer in it goes.
    void setEditOrder(const QList<QUuid> &edits);

    void handleReport(const VisualEditReport &report);

    // The editor's actions. Commit keeps the trimmed text (an empty one
    // closes the editor); cancel closes it; remove takes its marker away.
    // A marker never saved goes when its editor closes.
    void commit(const QString &text);
    void cancel();
    void removeOpen();

    const QList<VisualEditMarker> &markers() const { return m_markers; }
    // The marker whose editor is open, and where its element is.
    const VisualEditMarker *openMarker() const;
    QRectF openRect() const { return m_openRect; }

    // Where the editor goes for an element: just right of the element's
    // marker, a little above it, kept 8 px inside the page on every side.
    static QPointF editorPosition(const QRectF &element, const QSizeF &editor, const QSizeF &page);

signals:
    // The numbers or the open marker changed: the page draws the markers anew.
    void markersChanged();
    // The editor opened, moved, changed marker or number, or closed.
    void editorChanged();
    void saved(const QUuid &id, const QString &instruction, const ReportedElement &selection);
    void deleted(const QUuid &id);

private:
    void open(qint64 key, const QRectF &rect);
    // Closes the editor; its marker goes if it was never saved.
    void close();
    // Each marker's number from the edit order; whether any changed.
    bool renumber();
    qsizetype indexOf(qint64 key) const;

    bool m_active = false;
    QList<QUuid> m_editOrder;
    QList<VisualEditMarker> m_markers;
    qint64 m_openKey = 0;
    QRectF m_openRect;
};
