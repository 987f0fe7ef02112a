#pragma once

#include <QHash>
#include <QLayout>
#include <QList>

#include <array>
#include <utility>

// The transcript's column: widgets stacked from the top at the full width,
// each as tall as its height for that width. Unlike a box layout it asks
// its items only for their cached heights, so a change to one bubble (or the
// typing indicator growing) re-lays out that bubble, not every bubble's text.
class TranscriptLayout : public QLayout
{
    Q_OBJECT
public:
    explicit TranscriptLayout(QWidget *parent = nullptr);
    ~TranscriptLayout() override;

    void insertWidget(int index, QWidget *widget);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Each shown item's height at an inner width. Kept here for the last few
    // widths the scroll area asks about: Qt's own per-widget cache holds
    // three, fewer than the widths a growing transcript is measured at, so
    // every unchanged bubble's text was laid out again on each streamed piece.
    int itemHeight(QLayoutItem *item, int width) const;
    int stackHeight(int innerWidth) const;
    void watch(QLayoutItem *item);

    struct Heights
    {
        static constexpr int size = 6;
        std::array<std::pair<int, int>, size> byWidth{};
        int count = 0;
        int next = 0;
    };
    mutable QHash<const QWidget *, Heights> m_heights;
    QList<QLayoutItem *> m_items;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};
