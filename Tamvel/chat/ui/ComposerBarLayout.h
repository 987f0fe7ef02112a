#pragma once

#include <QLayout>
#include <QList>

// The composer bar's row: a leading button, a middle one that gives up room
// first, and a trailing one at the far edge. When the row can't hold the
// leading and trailing buttons whole beside the middle one at its smallest,
// the trailing button goes to a second line, still at the far edge, so
// nothing is cut and nothing overlaps.
class ComposerBarLayout : public QLayout
{
    Q_OBJECT
public:
    ComposerBarLayout(QWidget *leading, QWidget *middle, QWidget *trailing, QWidget *parent = nullptr);
    ~ComposerBarLayout() override;

    // Whether the trailing button stands on a line of its own at this width.
    bool wrapsAt(int width) const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in rect when place is set; returns the height used.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
};
