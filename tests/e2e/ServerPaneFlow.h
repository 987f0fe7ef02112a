#pragma once

// The server pane of the Export and Publish window as a person uses it: its
// fields found by their captions and typed over, its log read as lines.
#include "AppDriver.h"

#include "publish/ui/FTPConnectionWindow.h"

#include <QListView>

namespace e2e {

class ServerPaneFlow : public AppFixture
{
protected:
    FTPConnectionWindow *pane() const
    {
        QWidget *window = exportWindow();
        return window ? window->findChild<FTPConnectionWindow *>() : nullptr;
    }
    QLineEdit *field(const QString &caption) const
    {
        for (QLineEdit *edit : pane()->findChildren<QLineEdit *>())
            if (edit->accessibleName() == caption && edit->isVisible())
                return edit;
        return nullptr;
    }
    // Clicks into the field, selects what it holds and types over it.
    void type(const QString &caption, const QString &text)
    {
        ASSERT_TRUE(field(caption)) << caption.toStdString();
        ASSERT_NO_FATAL_FAILURE(click(field(caption)));
        QLineEdit *edit = field(caption);
        ASSERT_TRUE(edit) << caption.toStdString();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }
    QStringList logLines() const
    {
        QStringList lines;
        QAbstractItemModel *model = pane()->logView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            lines << model->index(row, 0).data().toString();
        return lines;
    }
    // The pane scrolled to the part first: by default the activity, when
    // there is some, which is what a person looks at; none leaves it as it is.
    void exportScreenshot(const QString &name, const QString &part = QStringLiteral("activityCard")) const
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        auto *scroll = pane()->findChild<QScrollArea *>();
        QWidget *shown = part.isEmpty() ? nullptr : pane()->findChild<QWidget *>(part);
        if (scroll && shown && shown->isVisible())
            scroll->ensureWidgetVisible(shown, 0, 10);
        QTest::qWait(300);
        exportWindow()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
};

} // namespace e2e
