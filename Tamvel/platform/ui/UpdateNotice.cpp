/*
 * Turns the result of an update check into a message box that doesn't block its caller. attach()
 * routes the finished checks of a checker to show(), which drops the quiet results, fills one
 * Question according to the kind of result and opens it. The answer arrives later through the
 * box's finished signal, and only the update case listens for it.
 */
#include "platform/ui/UpdateNotice.h"

#include "platform/ui/QuestionBox.h"

#include <QApplication>

namespace UpdateNotice {

QuestionBox *show(const UpdateCheckResult &result, const QString &currentVersion, QWidget *parent)
{
    using Kind = UpdateCheckResult::Kind;
    if (!result.userInitiated && result.kind != Kind::updateAvailable)
        return nullptr;
    Question question{QMessageBox::Information, QStringLiteral("Check for Updates"), {}, {},
                      QStringLiteral("updateNotice"), {{QStringLiteral("OK"), QMessageBox::AcceptRole}}, 0};
    switch (result.kind) {
    case Kind::updateAvailable:
        question.text = QStringLiteral("A new version of Tamvel is available");
        question.informativeText = QStringLiteral("Tamvel %1 is available; you have %2. The download page opens in your browser.")
                                       .arg(result.entry.version, currentVersion);
        question.buttons = {{QStringLiteral("Open Download Page"), QMessageBox::AcceptRole},
                            {QStringLiteral("Later"), QMessageBox::RejectRole}};
        break;
    case Kind::upToDate:
        question.text = QStringLiteral("Tamvel is up to date");
        question.informativeText = QStringLiteral("You have the newest version, %1.").arg(currentVersion);
        break;
    case Kind::failed:
        question.icon = QMessageBox::Warning;
        question.text = QStringLiteral("Couldn't check for updates");
        question.informativeText = result.errorText;
        break;
    }
    // Told without waiting: the box goes when it is answered.
    auto *box = new QuestionBox(question, parent ? parent : QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (result.kind == Kind::updateAvailable) {
        // Copied because result is only a reference and the lambda runs after show() has returned.
        const UpdateFeedEntry entry = result.entry;
        QObject::connect(box, &QDialog::finished, box, [box, entry] {
            // Answer 0 is the first button of the list above, Open Download Page, so the order of
            // the buttons matters here.
            if (box->answer() == 0)
                UpdateChecker::openDownloadPage(entry);
        });
    }
    box->open();
    return box;
}

void attach(UpdateChecker *checker, const QString &currentVersion)
{
    // The version is captured by value since the connection outlives this call; it ends with the
    // checker, which is also the context object.
    QObject::connect(checker, &UpdateChecker::checkFinished, checker,
                     [currentVersion](const UpdateCheckResult &result) { show(result, currentVersion); });
}

} // namespace UpdateNotice
