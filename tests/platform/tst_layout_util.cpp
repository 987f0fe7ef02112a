#include "platform/ui/LayoutUtil.h"

#include "support/QStringPrinting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QPushButton *button(const QString &name, int height, QWidget *parent)
{
    auto *b = new QPushButton(name, parent);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setFixedHeight(height);
    return b;
}

QStringList names(const QList<QWidget *> &widgets)
{
    QStringList out;
    for (const QWidget *widget : widgets)
        out << widget->objectName();
    return out;
}

} // namespace

// Tab reads a pane as a person does: a row of controls of different heights,
// centred on it, left to right, whatever their tops; a list's own buttons
// after the list, not beside it; hidden and disabled controls not at all; a
// pane that is a list itself is a stop.
TEST(LayoutUtil, TabStopsReadEachRowLeftToRight)
{
    QWidget pane;
    auto *column = new QVBoxLayout(&pane);
    auto *field = new QLineEdit(&pane);
    field->setObjectName(QStringLiteral("prompt"));
    column->addWidget(field);
    auto *list = new QListWidget(&pane);
    list->setObjectName(QStringLiteral("list"));
    list->setFixedHeight(200);
    auto *inList = new QVBoxLayout(list);
    inList->addStretch(1);
    inList->addWidget(button(QStringLiteral("copy"), 20, list));
    column->addWidget(list);
    auto *row = new QHBoxLayout;
    row->addWidget(button(QStringLiteral("attach"), 26, &pane), 0, Qt::AlignVCenter);
    row->addWidget(button(QStringLiteral("model"), 18, &pane), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(button(QStringLiteral("send"), 30, &pane), 0, Qt::AlignVCenter);
    button(QStringLiteral("hidden"), 20, &pane)->hide();
    auto *off = button(QStringLiteral("off"), 20, &pane);
    off->setEnabled(false);
    row->addWidget(off);
    column->addLayout(row);
    pane.resize(400, 400);
    pane.show();
    QApplication::processEvents();

    // A part that is a control itself comes first of its own.
    QListWidget files;
    files.setObjectName(QStringLiteral("files"));
    files.show();
    EXPECT_EQ(names(LayoutUtil::tabStops({&files, &pane})),
              QStringList({QStringLiteral("files"), QStringLiteral("prompt"), QStringLiteral("list"), QStringLiteral("copy"),
                           QStringLiteral("attach"), QStringLiteral("model"), QStringLiteral("send")}));
}

// A list in a scroll area reads row by row after the area, at any length:
// its middle row never joins the area's line, nor a row scrolled out of view
// the line of a control below the list.
TEST(LayoutUtil, AScrolledListReadsInItsOwnOrder)
{
    for (const int count : {3, 8, 12}) {
        SCOPED_TRACE(count);
        QWidget pane;
        auto *column = new QVBoxLayout(&pane);
        column->addWidget(button(QStringLiteral("clear"), 20, &pane), 0, Qt::AlignRight);
        auto *scroll = new QScrollArea(&pane);
        scroll->setObjectName(QStringLiteral("scroll"));
        scroll->setFocusPolicy(Qt::StrongFocus);
        scroll->setWidgetResizable(true);
        scroll->setFixedHeight(300);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        QStringList expected{QStringLiteral("clear"), QStringLiteral("scroll")};
        for (int i = 1; i <= count; ++i) {
            auto *row = new QHBoxLayout;
            row->addWidget(button(QStringLiteral("open%1").arg(i), 48, list), 1);
            row->addWidget(button(QStringLiteral("remove%1").arg(i), 20, list));
            rows->addLayout(row);
            expected << QStringLiteral("open%1").arg(i) << QStringLiteral("remove%1").arg(i);
        }
        scroll->setWidget(list);
        column->addWidget(scroll);
        column->addWidget(button(QStringLiteral("other"), 36, &pane));
        expected << QStringLiteral("other");
        pane.resize(500, 420);
        pane.show();
        QApplication::processEvents();
        EXPECT_EQ(names(LayoutUtil::tabStops({&pane})), expected);
    }
}
