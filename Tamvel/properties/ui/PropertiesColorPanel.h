#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class QColorDialog;
class QWidget;

// The one non-modal colour panel of the properties panel. It edits the colour
// of the last well that opened it; the previous owner is told it lost it.
class PropertiesColorPanel : public QObject
{
    Q_OBJECT
public:
    // The shared instance whose signals the wells listen to.
    static PropertiesColorPanel *instance();
    // Null until a well first opens it.
    static QColorDialog *dialog();
    static QObject *owner();

    // Picks are told as colorPicked(owner, …) until another owner opens the
    // panel or it is closed; then released(owner) follows.
    static void open(QObject *owner, QWidget *window, const QColor &initial);
    // Lets go of the panel if `owner` holds it; the panel stays open.
    static void release(QObject *owner);

signals:
    void colorPicked(QObject *owner, const QColor &color);
    void released(QObject *owner);

private:
    PropertiesColorPanel() = default;
    void letGo();

    QPointer<QColorDialog> m_dialog;
    QPointer<QObject> m_owner;
};
