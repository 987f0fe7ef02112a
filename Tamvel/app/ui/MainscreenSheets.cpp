/*
 * Two window-modal dialogs: one asks what to do with unsaved changes, the other asks for a new
 * file's name. Neither saves or creates anything itself; clicks and keys end in signals, and the
 * owner acts on them. The file sheet also takes data back: typing goes out as a signal, and the
 * owner returns the name and any collision text through two setters.
 */
#include "app/ui/MainscreenSheets.h"

#include "platform/ui/Theme.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/TextUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Built once, at static initialisation. Qt style sheets have no $accent, so the text must pass
// through Theme::sheet before a widget gets it.
const QString prominentStyle = Theme::sheet(QStringLiteral(
    "QPushButton { background: $accent; color: #15151a; border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
    "QPushButton:disabled { background: $accent(0.35); }"));
// QColor::name() gives #rrggbb, a form style sheets accept; alpha is dropped.
const QString destructiveStyle =
    QStringLiteral("QPushButton { color: %1; padding: 5px 12px; }").arg(Theme::errorText().name());

// Wrapping makes a label's height depend on its width, which the warning sheet's height sum relies
// on.
QLabel *label(const QString &text, int pixelSize, int weight, const QColor &color = QColor())
{
    QLabel *l = Theme::label(text, Theme::pixelFont(pixelSize, weight), color);
    l->setWordWrap(true);
    return l;
}
} // namespace

UnsavedChangesWarningSheet::UnsavedChangesWarningSheet(const QString &title, const QString &message,
                                                       const QString &destructiveTitle, QWidget *parent,
                                                       const QString &saveTitle)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    // The height at the end is worked out from width(), so this must come first. 460 less two
    // margins of 22 leaves 416; the icon's 24 and the gap of 12 leave about 380 for the words.
    setFixedWidth(460);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(18);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), Theme::accent(),
                                       QSize(24, 24), devicePixelRatioF()));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(label(title, 18, QFont::Bold));
    texts->addWidget(label(message, 13, QFont::Medium, QColor(160, 160, 170)));
    top->addLayout(texts, 1);
    root->addLayout(top);

    auto *buttons = new QHBoxLayout;
    auto *destructive = new QPushButton(destructiveTitle);
    destructive->setStyleSheet(destructiveStyle);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    auto *save = new QPushButton(saveTitle);
    save->setStyleSheet(prominentStyle);
    buttons->addWidget(destructive);
    // The stretch keeps the destructive button at the far left, away from Cancel and Save.
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    root->addLayout(buttons);
    // Return presses Save, which has the first focus, and Escape is Cancel:
    // no key at hand throws the typing away.
    save->setDefault(true);
    // Push buttons in a dialog are auto-default, so Return follows the focus from one to another;
    // it has to start here.
    save->setFocus();
    // Wrapped text is as tall as the fixed width makes it: a longer message (a failed save's) shows whole.
    setFixedHeight(root->totalHeightForWidth(width()));

    // Each action hides its own sheet through the state it changes.
    connect(save, &QPushButton::clicked, this, &UnsavedChangesWarningSheet::saveChosen);
    connect(cancel, &QPushButton::clicked, this, &UnsavedChangesWarningSheet::cancelChosen);
    connect(destructive, &QPushButton::clicked, this, &UnsavedChangesWarningSheet::destructiveChosen);
    // Escape and the close button go through reject(), which emits rejected. The Cancel button
    // emits cancelChosen directly without rejecting, so one click gives one signal.
    connect(this, &QDialog::rejected, this, &UnsavedChangesWarningSheet::cancelChosen);
}

NewFileSheet::NewFileSheet(QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Create File"));
    setFixedWidth(420);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(16);
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(label(QStringLiteral("Create File"), 18, QFont::Bold));
    // The path is set in code type, as the text's backticks ask.
    QLabel *hint = label(QStringLiteral("Add a new file to the current project tree. Use folders in the name to create "
                                        "a path, like <code>src/components/Hero.tsx</code>."),
                         12, QFont::Medium, QColor(160, 160, 170));
    hint->setObjectName(QStringLiteral("hint"));
    // Without rich text the code tags could not be relied on to format the path; only this fixed
    // wording goes in.
    hint->setTextFormat(Qt::RichText);
    header->addWidget(hint);
    root->addLayout(header);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("File name or path"));
    root->addWidget(m_field);
    m_collision = label(QString(), 12, QFont::DemiBold, Theme::errorText());
    // A hidden widget takes no room in the layout, so there is no gap until a collision is
    // reported.
    m_collision->hide();
    root->addWidget(m_collision);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    m_create = new QPushButton(QStringLiteral("Create"));
    m_create->setStyleSheet(prominentStyle);
    // A line edit passes Return on to the dialog, which would click a default button as well. With
    // auto-default off on both, Return gives a single createChosen.
    cancel->setAutoDefault(false);
    m_create->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(m_create);
    root->addLayout(buttons);

    // textEdited comes from the person's edits and not from setText, so setFileName can't echo
    // back as nameEdited. Two spaces leave Create disabled; " a.txt" enables it and is emitted
    // with its space.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_create->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(text).isEmpty());
        emit nameEdited(text);
    });
    // Return in the field creates whatever the text is.
    connect(m_field, &QLineEdit::returnPressed, this, &NewFileSheet::createChosen);
    // A disabled Create stops clicks but not Return in the field, so whoever handles createChosen
    // must cope with a blank name.
    connect(m_create, &QPushButton::clicked, this, &NewFileSheet::createChosen);
    connect(cancel, &QPushButton::clicked, this, &NewFileSheet::cancelChosen);
    connect(this, &QDialog::rejected, this, &NewFileSheet::cancelChosen);
    // The field starts empty and no edit has yet run the check above.
    m_create->setEnabled(false);
}

void NewFileSheet::setFileName(const QString &name)
{
    // setText moves the cursor to the end and clears the undo history, so a name that merely comes
    // back from nameEdited must not be set again.
    if (m_field->text() != name)
        m_field->setText(name);
    // setText doesn't emit textEdited, so the button's state is worked out here too.
    m_create->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(name).isEmpty());
}

void NewFileSheet::setCollisionMessage(const QString &message)
{
    m_collision->setText(message);
    // An empty message takes the line away again. Only the sheet's width is fixed, so its height
    // can follow.
    m_collision->setVisible(!message.isEmpty());
}
