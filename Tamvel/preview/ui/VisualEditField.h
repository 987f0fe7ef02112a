#pragma once

#include <QRect>
#include <QWidget>

class QLineEdit;
class QPushButton;
class VisualEditMarkers;

// Visual Edit's instruction editor: the application's own field and buttons,
// laid over the preview beside the marked element while its marker is being
// edited. Nothing the page runs can read, change or press them; what is typed
// goes to the markers alone. Enter and the Add (Save) button keep the text,
// Escape closes the editor, the ✕ button takes the marker away.
class VisualEditField : public QWidget
{
    Q_OBJECT
public:
    VisualEditField(VisualEditMarkers &markers, QWidget *parent);

    // The rendered page's area in the parent: the element rectangles are relative to it.
    void setPageArea(const QRect &area);

    QLineEdit *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *removeButton() const { return m_remove; }

signals:
    // The editor closed while it had the keyboard: the page takes it back.
    void closedWithFocus();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void place();

    VisualEditMarkers &m_markers;
    QRect m_pageArea;
    // The marker being edited, so that a renumbering or a move keeps the typed text.
    qint64 m_key = 0;
    QLineEdit *m_field = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_remove = nullptr;
};
