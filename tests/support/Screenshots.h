#pragma once

// Pictures of views under test, for a person to look at: written only when
// TAMVEL_SCREENSHOT_DIR names a folder.
#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>

// Saves the widget as <name>.png in that folder, made when missing.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QTest::qWait(100); // views show new children on the next turn of the event loop
    widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
