/*
 * Builds a window-modal dialog that asks for a destination folder and reports what the user does
 * through signals, moving nothing itself. Typing emits the raw text and checks again whether Move
 * may be clicked. A click on Move or Cancel just emits a request and leaves the dialog open, so
 * its owner has to close it.
 */
#include "filetree/ui/DirectoryMoveSheet.h"

#include "platform/TextUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DirectoryMoveSheet::DirectoryMoveSheet(const QString &targetName, const QString &draft, QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(340);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto *title = new QLabel(QStringLiteral("Move “%1”").arg(targetName), this);
    QFont titleFont = title->font();
    titleFont.setPointSize(14);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *message = new QLabel(
        QStringLiteral("Enter the destination folder path. It will be created if it doesn't already exist."), this);
    message->setWordWrap(true);
    QFont messageFont = message->font();
    messageFont.setPointSize(11);
    message->setFont(messageFont);
    message->setEnabled(false); // the secondary style
    layout->addWidget(message);

    m_field = new QLineEdit(draft, this);
    m_field->setPlaceholderText(QStringLiteral("e.g. assets/images"));
    layout->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    m_move = new QPushButton(QStringLiteral("Move"), this);
    m_move->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_move);
    layout->addLayout(buttons);

    // Sets the button for the draft the field opens with; textEdited reports typing, not text set
    // by code.
    m_move->setEnabled(canMove());
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_move->setEnabled(canMove());
        emit destinationEdited(text);
    });
    // Return reaches the default button, which is disabled while the field is blank.
    connect(m_move, &QPushButton::clicked, this, &DirectoryMoveSheet::moveRequested);
    connect(cancel, &QPushButton::clicked, this, &DirectoryMoveSheet::cancelRequested);
    // Escape ends in rejected without a click on Cancel, so both ways lead to the same request.
    connect(this, &QDialog::rejected, this, &DirectoryMoveSheet::cancelRequested);
}

bool DirectoryMoveSheet::canMove() const
{
    // Blanks alone don't count: "  " trims to nothing and keeps Move off, while " assets " passes
    // and is still reported untrimmed.
    return !TextUtil::trimmedWhitespaceAndNewlines(m_field->text()).isEmpty();
}
