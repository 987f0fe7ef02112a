// The composer at every width the chat pane can be dragged to: every text
// whole, the bar's buttons side by side or wrapped, never over each other.
#include "ChatPanelFixture.h"

#include "chat/ui/ChatTranscriptView.h"
#include "chat/ui/PromptField.h"
#include "chat/ui/TamvelChatPanel.h"
#include "models/AutoModelChoice.h"
#include "models/ui/ModelPickerMenu.h"
#include "platform/Clock.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

class ChatComposerFit : public ChatPanelFixture
{
protected:
    void SetUp() override
    {
        ChatPanelFixture::SetUp();
        if (HasFatalFailure())
            return;
        panel = std::make_unique<TamvelChatPanel>(*controller, clock);
        panel->resize(380, 720);
        panel->show();
    }

    void TearDown() override
    {
        panel.reset();
        ChatPanelFixture::TearDown();
    }

    // The pane as the main window sizes it: a fixed width, whatever the panel's own minimum.
    void showAt(int width)
    {
        panel->setFixedWidth(width);
        // The prompt box fits its placeholder on the turn after a resize.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QTest::qWait(1);
        }
    }

    void screenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QPixmap picture(panel->size());
        picture.fill(QColor(24, 25, 30));
        panel->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    // Every shown text of the panel outside the transcript and the sideways chip row that is cut.
    QStringList cutTexts() const
    {
        QStringList cut;
        const QRect pane = panel->rect();
        for (QWidget *widget : panel->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(panel.get()) || widget->size().isEmpty())
                continue;
            bool scrolled = false;
            for (QWidget *up = widget->parentWidget(); up && up != panel.get(); up = up->parentWidget())
                scrolled = scrolled || qobject_cast<ChatTranscriptView *>(up) || qobject_cast<QScrollArea *>(up);
            if (scrolled)
                continue;
            const QRect at(widget->mapTo(panel.get(), QPoint()), widget->size());
            QString text;
            bool whole = true;
            if (auto *picker = qobject_cast<ModelPickerMenu *>(widget)) {
                text = picker->labelText();
                whole = picker->width() >= picker->minimumSizeHint().width()
                        && (picker->shownLabel() == text || picker->shownLabel().endsWith(QChar(0x2026)));
            } else if (auto *button = qobject_cast<QPushButton *>(widget); button && !button->text().isEmpty()) {
                text = button->text();
                whole = button->width() >= button->sizeHint().width() && button->height() >= button->sizeHint().height();
            } else if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty()) {
                text = label->text();
                whole = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                          : label->width() >= label->sizeHint().width();
            } else if (!qobject_cast<QAbstractButton *>(widget)) {
                continue;
            }
            if (!whole || !pane.contains(at))
                cut.append(QStringLiteral("%1 '%2' at %3,%4 %5x%6")
                               .arg(QString::fromLatin1(widget->metaObject()->className()), text)
                               .arg(at.x())
                               .arg(at.y())
                               .arg(at.width())
                               .arg(at.height()));
        }
        return cut;
    }

    SystemClock clock;
    std::unique_ptr<TamvelChatPanel> panel;
};

} // namespace

TEST_F(ChatComposerFit, EveryTextShowsWholeAtEachWidthOfThePane)
{
    // A user message for Copy All; a visual edit and a chip fill the rest of the stack.
    controller->setChatMessages({TarnChatMessage::make(TarnChatRole::user, QStringLiteral("A menu for the bakery")),
                                 TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Done."))});
    writeFile(QStringLiteral("logo.png"), QStringLiteral("not really a picture"));
    controller->addPendingAttachments({QUrl::fromLocalFile(projectPath(QStringLiteral("logo.png")))},
                                      AttachmentIntent::chatOnly);
    controller->setVisualEdits({{QUuid::createUuid(), 1, QStringLiteral("Make the heading bigger"), {}}});

    PromptField *field = panel->promptField();
    QWidget *box = field->parentWidget();
    auto *picker = box->findChild<ModelPickerMenu *>();
    ASSERT_TRUE(picker);
    QList<QWidget *> bar;
    for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QAbstractButton *>(child))
            bar.append(child);
    ASSERT_EQ(bar.size(), 3) << "attach, model and Send";

    // The main window's narrowest, first and widest chat pane; the model's own
    // name, which can be long, and Auto, which is short enough never to be cut.
    const QString local = QStringLiteral("ollama:") + kModel;
    for (const QString &model : {local, AutoModelChoice::autoModelID}) {
        models->setSelectedModelID(model);
        for (const int width : {235, 280, 440}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(model).arg(width).toStdString());
            showAt(width);
            EXPECT_EQ(cutTexts(), QStringList());
            for (qsizetype i = 0; i < bar.size(); ++i) {
                EXPECT_TRUE(box->rect().contains(bar[i]->geometry())) << bar[i]->metaObject()->className();
                for (qsizetype j = i + 1; j < bar.size(); ++j)
                    EXPECT_FALSE(bar[i]->geometry().intersects(bar[j]->geometry()))
                        << bar[i]->metaObject()->className() << " over " << bar[j]->metaObject()->className();
            }
            // The bar stands below the prompt, Send at the far edge.
            EXPECT_GE(bar[0]->y(), field->geometry().bottom());
            EXPECT_EQ(panel->sendButton()->geometry().right(), box->layout()->contentsRect().right());
            if (model == AutoModelChoice::autoModelID) {
                EXPECT_EQ(picker->shownLabel(), QStringLiteral("Auto"));
            }
            // Every line of the placeholder in the empty prompt box.
            EXPECT_GE(field->viewport()->height(), field->placeholderHeight());
                        if (width == 235)
                screenshot(QStringLiteral("chat-composer-narrowest-") + (model == local ? QStringLiteral("local") : QStringLiteral("auto")));
        }
    }
    // At the narrowest the model's name gets the whole first line and Send the next.
    models->setSelectedModelID(local);
    showAt(235);
    EXPECT_GT(panel->sendButton()->y(), picker->geometry().bottom());
    EXPECT_GT(picker->width(), picker->minimumSizeHint().width());
    // At the widest everything stands in one line, the model button as wide as it asks.
    showAt(440);
    EXPECT_EQ(panel->sendButton()->geometry().center().y(), picker->geometry().center().y());
    EXPECT_EQ(picker->width(), picker->sizeHint().width());
}
