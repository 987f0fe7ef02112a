#include "platform/ui/CardPane.h"

#include "platform/ui/Theme.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace CardPane {

Frame frame(QWidget *pane, int margin, int spacing)
{
    auto *outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return {scroll, content, column};
}

RoundedPanel *card(QVBoxLayout *&content, int spacing)
{
    auto *panel = new RoundedPanel;
    panel->setShape(Theme::white(0.04), Theme::white(0.07), 12);
    content = new QVBoxLayout(panel);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(spacing);
    return panel;
}

} // namespace CardPane
