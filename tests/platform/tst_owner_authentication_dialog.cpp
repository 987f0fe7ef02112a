#include "platform/ui/OwnerAuthenticationDialog.h"
#include "support/LastResort.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

OwnerAuthenticationDialog *openDialog()
{
    OwnerAuthenticationDialog *shown = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<OwnerAuthenticationDialog *>(widget);
                if (dialog && dialog->isVisible())
                    shown = dialog;
            }
            return shown != nullptr;
        },
        kLastResortWaitMs);
    return shown;
}

} // namespace

TEST(OwnerAuthenticationDialog, GivesTheTypedPasswordOrNoneWhenCancelled)
{
    auto typed = OwnerAuthenticationDialog::ask(QStringLiteral("Show the API key"), QString());
    OwnerAuthenticationDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("reason"))->text(), QStringLiteral("Show the API key"));
    EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("error"))->isHidden());
    auto *field = dialog->findChild<QLineEdit *>();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    QTest::keyClicks(field, QStringLiteral("s3cret"));
    dialog->accept();
    EXPECT_EQ(QCoro::waitFor(std::move(typed)), QStringLiteral("s3cret"));

    auto cancelled = OwnerAuthenticationDialog::ask(QStringLiteral("Show the API key"),
                                                    QStringLiteral("Incorrect password. Try again."));
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->findChild<QLabel *>(QStringLiteral("error"))->isHidden());
    QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("typed"));
    dialog->reject();
    EXPECT_EQ(QCoro::waitFor(std::move(cancelled)), std::nullopt);
}
