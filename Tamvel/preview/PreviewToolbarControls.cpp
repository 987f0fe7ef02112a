#include "preview/PreviewToolbarControls.h"

#include "platform/SymbolIcon.h"

#include <QButtonGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QToolButton>

namespace {
void setDimmed(QToolButton *button, bool dimmed)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(effect);
    }
    effect->setOpacity(dimmed ? 0.4 : 1.0);
}
} // namespace

PreviewToolbarControls::PreviewToolbarControls(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const auto makeButton = [this, row](const QString &symbol, const QString &help, PreviewNavigationCommand::Kind kind) {
        auto *button = new QToolButton(this);
        button->setIcon(SymbolIcon::icon(symbol, palette().color(QPalette::ButtonText)));
        button->setToolTip(help);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, kind] {
            if (onNavigationCommand)
                onNavigationCommand(PreviewNavigationCommand::make(kind));
        });
        row->addWidget(button);
        return button;
    };
    m_back = makeButton(QStringLiteral("chevron.left"), QStringLiteral("Back — Go to the previously viewed page in the live preview."),
                        PreviewNavigationCommand::Kind::back);
    m_forward = makeButton(QStringLiteral("chevron.right"), QStringLiteral("Forward — Go to the next page in the live preview."),
                           PreviewNavigationCommand::Kind::forward);
    m_home = makeButton(QStringLiteral("house"), QStringLiteral("Home — Return the live preview to the site's main page."),
                        PreviewNavigationCommand::Kind::home);
    row->addSpacing(8);

    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (PreviewDeviceMode mode : allPreviewDeviceModes) {
        auto *button = new QToolButton(this);
        button->setText(previewDeviceModeLabel(mode));
        button->setToolTip(previewDeviceModeHelp(mode));
        button->setCheckable(true);
        button->setChecked(mode == PreviewDeviceMode::desktop);
        group->addButton(button);
        connect(button, &QToolButton::clicked, this, [this, mode] {
            if (onDeviceModeChanged)
                onDeviceModeChanged(mode);
        });
        row->addWidget(button);
        m_deviceButtons.append(button);
    }
    row->addStretch();
    setNavigationState(false, false);
}

void PreviewToolbarControls::setNavigationState(bool canGoBack, bool canGoForward)
{
    setDimmed(m_back, !canGoBack);
    setDimmed(m_forward, !canGoForward);
}

void PreviewToolbarControls::setDeviceMode(PreviewDeviceMode mode)
{
    if (QToolButton *button = deviceButton(mode))
        button->setChecked(true);
}

QToolButton *PreviewToolbarControls::deviceButton(PreviewDeviceMode mode) const
{
    const int index = int(mode);
    return index < m_deviceButtons.size() ? m_deviceButtons.at(index) : nullptr;
}
