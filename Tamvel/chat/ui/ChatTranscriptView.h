#pragma once

#include "chat/ChatRecords.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QUrl>

#include <optional>

class ChatBubble;

// The scrolled transcript: one bubble per message and a footer (the typing
// indicator) under the last. Bubbles are made only for the rows in view and
// a margin around it; a row not seen yet counts with a height estimated from
// its text. Heights are measured once per width and again only for the
// bubble that changed, so opening a long chat makes a screenful of bubbles
// and a streamed piece re-lays out the last bubble alone.
class ChatTranscriptView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ChatTranscriptView(QWidget *parent = nullptr);
    ~ChatTranscriptView() override;

    // Rows whose message keeps its id and role keep their bubble, updated in
    // place; from the first row that differs on, the rows are new.
    void setMessages(const QList<TarnChatMessage> &messages, const std::optional<QUrl> &projectRoot);
    // Shown under the last message whenever it is not hidden; its owner
    // decides when it shows.
    void setFooter(QWidget *footer);

    // The bubbles made so far, in message order.
    QList<ChatBubble *> madeBubbles() const;
    // Every message's bubble, making those not made yet (tests reach a
    // message's buttons through it).
    QList<ChatBubble *> allBubbles();

    // Whether the view keeps the end in view as the transcript grows: true
    // until the user scrolls up, and again once they are back near the end.
    bool followsEnd() const { return m_followsEnd; }
    void scrollToEnd();
    // The opaque colour the transcript is seen over. With one, scrolling
    // (following a growing reply included) moves what is drawn already and
    // draws only the band it uncovers; without, it draws the whole view again.
    void setBackdrop(const QColor &color);

signals:
    // A bubble was just made, before it is first shown.
    void bubbleMade(ChatBubble *bubble);
    void followsEndChanged(bool followsEnd);

protected:
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row
    {
        TarnChatMessage message;
        ChatBubble *bubble = nullptr;
        int height = -1;       // at m_width; measured when `measured`, else estimated
        bool measured = false;
    };

    ChatBubble *makeBubble(qsizetype index);
    int innerWidth() const;
    int estimatedHeight(const TarnChatMessage &message) const;
    void measure(Row &row);
    int footerHeight();
    bool footerShown() const;
    void relayoutSoon();
    void relayout();
    void setFollowsEnd(bool follows);

    QList<Row> m_rows;
    std::optional<QUrl> m_projectRoot;
    QWidget *m_footer = nullptr;
    QColor m_backdrop;
    int m_footerHeight = -1;
    int m_width = -1;
    bool m_inLayout = false;
    bool m_followsEnd = true;
    // The scroll value the made bubbles are placed for.
    int m_placedTop = 0;
    // The rows whose bubbles are shown: [m_shownFirst, m_shownEnd).
    qsizetype m_shownFirst = 0;
    qsizetype m_shownEnd = 0;
};
