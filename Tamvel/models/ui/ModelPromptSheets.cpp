#include "models/ui/ModelPromptSheets.h"

#include "platform/ui/Theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *makeButton(const QString &title, bool prominent, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setAutoDefault(false);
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
                                   QList<Button> leadingButtons, Button prominentButton, int width, QWidget *parent)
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
    const auto add = [this, buttons](const Button &entry, bool prominent) {
        QPushButton *button = makeButton(entry.title, prominent, this);
        connect(button, &QPushButton::clicked, this, [this, action = entry.action] { answer(action); });
        buttons->addWidget(button);
    };
    for (qsizetype i = 0; i < leadingButtons.size(); ++i) {
        add(leadingButtons.at(i), false);
        if (i == 0)
            buttons->addStretch(1);
    }
    add(prominentButton, true);
    column->addLayout(buttons);
    m_dismiss = leadingButtons.isEmpty() ? std::function<void()>() : leadingButtons.constFirst().action;
}

void ModelPromptSheet::answer(const std::function<void()> &action)
{
    if (m_answered)
        return;
    m_answered = true;
    if (action)
        action();
    done(QDialog::Accepted);
}

void ModelPromptSheet::reject()
{
    if (!m_answered) {
        m_answered = true;
        if (m_dismiss)
            m_dismiss();
    }
    QDialog::reject();
}

QPushButton *ModelPromptSheet::button(const QString &title) const
{
    return findChild<QPushButton *>(title);
}

ModelDiscoveryPermissionSheet::ModelDiscoveryPermissionSheet(std::function<void()> onAllow,
                                                             std::function<void()> onDeny, QWidget *parent)
    : ModelPromptSheet(QStringLiteral("cpu"), QStringLiteral("Look for local AI models?"),
                       QStringLiteral("Tamvel can check for local AI apps like Ollama running on this computer, and "
                                      "look in known folders for downloaded models, so it can pick the best one for "
                                      "each task. Nothing leaves this computer."),
                       {{QStringLiteral("Not Now"), std::move(onDeny)}}, {QStringLiteral("Allow"), std::move(onAllow)},
                       460, parent)
{
}

ModelLocationPromptSheet::ModelLocationPromptSheet(std::function<void()> onChooseFolder,
                                                   std::function<void()> onDismiss, QWidget *parent)
    : ModelPromptSheet(QStringLiteral("questionmark.folder"), QStringLiteral("No local models found"),
                       QStringLiteral("Tamvel couldn't find Ollama or any local models in known folders. If you "
                                      "already have models installed somewhere else, point Tamvel to that folder."),
                       {{QStringLiteral("Not Now"), std::move(onDismiss)}},
                       {QStringLiteral("Choose Folder…"), std::move(onChooseFolder)}, 460, parent)
{
}

LargeModelWarningSheet::LargeModelWarningSheet(const QString &message, std::function<void()> onUseAuto,
                                               std::function<void()> onContinueAnyway, std::function<void()> onCancel,
                                               QWidget *parent)
    : ModelPromptSheet(QStringLiteral("memorychip"), QStringLiteral("This model needs a lot of RAM"), message,
                       {{QStringLiteral("Cancel"), std::move(onCancel)},
                        {QStringLiteral("Use Auto Instead"), std::move(onUseAuto)}},
                       {QStringLiteral("Continue Anyway"), std::move(onContinueAnyway)}, 480, parent)
{
}
