#include "platform/ui/UpdateNotice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace UpdateNotice {

QMessageBox *show(const UpdateCheckResult &result, const QString &currentVersion, QWidget *parent)
{
    using Kind = UpdateCheckResult::Kind;
    if (!result.userInitiated && result.kind != Kind::updateAvailable)
        return nullptr;
    auto *box = new QMessageBox(parent ? parent : QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Check for Updates"));
    switch (result.kind) {
    case Kind::updateAvailable: {
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("A new version of Tamvel is available"));
        box->setInformativeText(QStringLiteral("Tamvel %1 is available; you have %2. The download page opens in your browser.")
                                    .arg(result.entry.version, currentVersion));
        QPushButton *open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box->setDefaultButton(open);
        const UpdateFeedEntry entry = result.entry;
        QObject::connect(open, &QPushButton::clicked, box, [entry] { UpdateChecker::openDownloadPage(entry); });
        break;
    }
    case Kind::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("Tamvel is up to date"));
        box->setInformativeText(QStringLiteral("You have the newest version, %1.").arg(currentVersion));
        box->addButton(QMessageBox::Ok);
        break;
    case Kind::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Couldn't check for updates"));
        box->setInformativeText(result.errorText);
        box->addButton(QMessageBox::Ok);
        break;
    }
    box->open();
    return box;
}

void attach(UpdateChecker *checker, const QString &currentVersion)
{
    QObject::connect(checker, &UpdateChecker::checkFinished, checker,
                     [currentVersion](const UpdateCheckResult &result) { show(result, currentVersion); });
}

} // namespace UpdateNotice
