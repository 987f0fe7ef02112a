#include "models/ui/ModelPromptSheets.h"

#include "platform/ui/Theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *makeButton(const QString &title, bool prominent, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(title);
    if (prominent) {
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 6px;"
                                             " padding: 5px 14px; font-weight: 600; }"
                                             "QPushButton:pressed { background: %2; }")
                                  .arg(Theme::accent().name(),
                                       Theme::accent().darker(115).name()));
    }
    return button;
}

} // namespace

ModelPromptSheet::ModelPromptSheet(const QString &symbolName, const QString &title, const QString &message,
                                   const QStringList &leadingButtons, const QString &prominentButton, int width,
                                   QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    Theme::applyDarkAppearance(this);
    setFixedWidth(width);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(Theme::symbolLabel(symbolName, Theme::accent(), 24, this), 0,
                   Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    QLabel *titleLabel = Theme::label(title, 18, QFont::Bold, Theme::labelText(), this);
    titleLabel->setFont(Theme::font(18, QFont::Bold, true));
    texts->addWidget(titleLabel);
    QLabel *messageLabel =
        Theme::wrappingLabel(message, 13, QFont::Medium, Theme::secondaryLabelText(), this);
    messageLabel->setFixedWidth(width - 22 * 2 - 32 - 12);
    texts->addWidget(messageLabel);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto *buttons = new QHBoxLayout;
    const auto add = [this, buttons](const QString &title, bool prominent) {
        QPushButton *button = makeButton(title, prominent, this);
        connect(button, &QPushButton::clicked, this, [this, title] { answer(title); });
        buttons->addWidget(button);
    };
    for (qsizetype i = 0; i < leadingButtons.size(); ++i) {
        add(leadingButtons.at(i), false);
        if (i == 0)
            buttons->addStretch(1);
    }
    add(prominentButton, true);
    column->addLayout(buttons);
    // Return presses the prominent button, which has the first focus; Escape dismisses.
    QPushButton *prominent = button(prominentButton);
    prominent->setDefault(true);
    prominent->setFocus();
    m_dismissal = leadingButtons.isEmpty() ? QString() : leadingButtons.constFirst();
}

void ModelPromptSheet::answer(const QString &buttonTitle)
{
    if (m_answered)
        return;
    m_answered = true;
    emit answered(buttonTitle);
    done(QDialog::Accepted);
}

void ModelPromptSheet::reject()
{
    if (!m_answered) {
        m_answered = true;
        if (!m_dismissal.isEmpty())
            emit answered(m_dismissal);
    }
    QDialog::reject();
}

QPushButton *ModelPromptSheet::button(const QString &title) const
{
    return findChild<QPushButton *>(title);
}

ModelDiscoveryPermissionSheet::ModelDiscoveryPermissionSheet(QWidget *parent)
    : ModelPromptSheet(QStringLiteral("cpu"), QStringLiteral("Look for local AI models?"),
                       QStringLiteral("Tamvel can check for local AI apps like Ollama running on this computer, and "
                                      "look in known folders for downloaded models, so it can pick the best one for "
                                      "each task. Nothing leaves this computer."),
                       {QStringLiteral("Not Now")}, QStringLiteral("Allow"), 460, parent)
{
    connect(this, &ModelPromptSheet::answered, this, [this](const QString &title) {
        if (title == u"Allow")
            emit allowed();
        else
            emit denied();
    });
}

ModelLocationPromptSheet::ModelLocationPromptSheet(QWidget *parent)
    : ModelPromptSheet(QStringLiteral("questionmark.folder"), QStringLiteral("No local models found"),
                       QStringLiteral("Tamvel couldn't find Ollama or any local models in known folders. If you "
                                      "already have models installed somewhere else, point Tamvel to that folder."),
                       {QStringLiteral("Not Now")}, QStringLiteral("Choose Folder…"), 460, parent)
{
    connect(this, &ModelPromptSheet::answered, this, [this](const QString &title) {
        if (title == u"Choose Folder…")
            emit chooseFolderChosen();
        else
            emit dismissed();
    });
}

LargeModelWarningSheet::LargeModelWarningSheet(const QString &message, QWidget *parent)
    : ModelPromptSheet(QStringLiteral("memorychip"), QStringLiteral("This model needs a lot of RAM"), message,
                       {QStringLiteral("Cancel"), QStringLiteral("Use Auto Instead")},
                       QStringLiteral("Continue Anyway"), 480, parent)
{
    connect(this, &ModelPromptSheet::answered, this, [this](const QString &title) {
        if (title == u"Continue Anyway")
            emit continueAnywayChosen();
        else if (title == u"Use Auto Instead")
            emit useAutoChosen();
        else
            emit cancelled();
    });
}
