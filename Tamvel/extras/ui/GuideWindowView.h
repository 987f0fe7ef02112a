#pragma once

#include "extras/GuideAnswerEngines.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class TypingIndicatorView;

// One entry of the guide's conversation; kept only while the window is open.
struct TamvelGuideMessage
{
    enum class Role { user, assistant };
    QUuid id = QUuid::createUuid();
    Role role = Role::user;
    QString text;
    std::optional<QString> engineLabel; // answers only

    bool operator==(const TamvelGuideMessage &) const = default;
};

// One suggested question on the empty guide.
struct GuideSuggestion
{
    QString icon; // symbol name
    QString question;
};
const QList<GuideSuggestion> &guideSuggestions();

// The guide window's content: a header, the transcript (suggestion cards
// until the first question, then the questions and labelled answers, with
// waiting dots while one is answered) and the composer.
class TamvelGuideWindowView : public QWidget
{
    Q_OBJECT
public:
    explicit TamvelGuideWindowView(GuideAnswerEngines::Engines engines, QWidget *parent = nullptr);

    const QList<TamvelGuideMessage> &messages() const { return m_messages; }
    QString draft() const;
    void setDraft(const QString &draft);
    bool isAnswering() const { return m_isAnswering; }
    bool isSendDisabled() const;

    // Sends the trimmed draft, unless it is empty or an answer is running.
    void sendGuideQuestion();

    QPlainTextEdit *composer() const { return m_composer; }
    QAbstractButton *sendButton() const { return m_send; }
    QList<QAbstractButton *> suggestionCards() const;
    QScrollArea *transcript() const { return m_scroll; }

signals:
    void answerAppended();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeComposer();
    QWidget *makeSuggestions();
    QWidget *makeMessageRow(const TamvelGuideMessage &message);
    void appendMessage(const TamvelGuideMessage &message);
    void setAnswering(bool answering);
    void updateSendButton();
    void fitComposerHeight();
    void scrollGuideToBottom();

    GuideAnswerEngines::Engines m_engines;
    QList<TamvelGuideMessage> m_messages;
    bool m_isAnswering = false;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_suggestions = nullptr;
    QWidget *m_typingRow = nullptr;
    QPlainTextEdit *m_composer = nullptr;
    QAbstractButton *m_send = nullptr;
};
