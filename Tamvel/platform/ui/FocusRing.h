#pragma once

#include <QPointer>
#include <QWidget>

// The mark of the control that has the keyboard focus: an accent ring just
// outside it, drawn by one frame over the control's window. Controls are
// drawn by style sheets and painters of their own, many of which show no
// focus at all; one ring that follows the focus marks them all alike.
class FocusRing : public QWidget
{
    Q_OBJECT
public:
    // Starts following the application's focus; once per process.
    static void install();

    // The control the ring marks now, or null while it shows none.
    static QWidget *markedWidget();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    explicit FocusRing(QWidget *window);
    void follow(QWidget *target);
    void place();
    void placeLater();
    void watch(QWidget *target, bool on);

    QPointer<QWidget> m_target;
    QRect m_ring; // the ring in this frame's coordinates
    bool m_placing = false;
};
