#pragma once
// What the second-hour flows read off the window: Edit menu items and the
// chat's messages.
#include "AppDriver.h"

#include <QMenu>
#include <QMenuBar>

namespace e2e {

class SecondHour : public AppFixture
{
protected:
    QAction *editItem(const QString &title) const
    {
        for (QAction *menu : window()->menuBar()->actions())
            if (menu->text() == u"Edit")
                for (QAction *action : menu->menu()->actions())
                    if (action->text() == title)
                        return action;
        return nullptr;
    }

    QStringList bubbleTexts() const { return chatTexts(); }
};

} // namespace e2e
