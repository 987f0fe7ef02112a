#pragma once

#include "platform/ui/CardPane.h"
#include "publish/ExportDestination.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class ActivityCard;
class PaneScrollAnchor;
class PublishActivity;
class QAbstractItemModel;
class QBoxLayout;
class QLabel;
class QScrollArea;
class QListView;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RoundedPanel;

// The small indeterminate indicator of a button that is at work; it turns
// only while it is shown.
class BusySpinner : public QWidget
{
public:
    explicit BusySpinner(const QColor &colour, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_colour;
    QTimer m_timer;
    int m_angle = 0;
};

// The pieces the three publish panes (server, GitHub, hosting) are built
// from. Sizes are in pixels, as in the rest of the Export window.
namespace PublishPaneParts {

QLabel *textLabel(const QString &text, double pixelSize, int weight, const QColor &colour = QColor());
// One line that takes the width its row gives it: a long host, path or
// address is cut in the middle rather than pushing the pane past its edge.
// The whole text is its tool tip.
QLabel *elidedText(const QString &text, const QFont &font, const QColor &colour = QColor());
QLabel *wrappingText(const QString &text, double pixelSize, int weight, const QColor &colour);
QFont headerTitleFont();
// The frame and cards of every pane of cards.
using CardPane::card;
using CardPane::frame;
// The card of a pane's saved entries (connections, repositories): the title
// over the rows, 8 apart.
RoundedPanel *savedEntriesCard(QLabel *title, const QString &name, QVBoxLayout *&rows);
// Ends a pane's column with its activity card and the room below it; the
// view then keeps the actions card in place while a run goes on.
PaneScrollAnchor *endColumn(const CardPane::Frame &pane, QWidget *actions, ActivityCard *activity);
QLabel *caption(const QString &text);
QLabel *note(const QString &text, const QColor &colour);
QLabel *note(const QString &text);
QString fieldSheet();
// A title over a single-line field, as the server and GitHub panes share.
QWidget *labeledTextField(const QString &title, const QString &placeholder, QLineEdit *&field, const QString &name);
// A button whose label row stretches over its width: an indicator while busy, then the title.
QPushButton *wideButton(const QString &title, bool prominent, BusySpinner *&spinner, QLabel **titleLabel = nullptr,
                        QWidget *leading = nullptr);
QToolButton *plainButton(const QString &text, double pixelSize, const QColor &colour);
// The line of a pane that is signed in: a check mark, what it is signed in as
// (over a detail, when there is one) and the button that signs out.
QWidget *signedInRow(QLabel *title, QLabel *detail, QToolButton *signOut);
QFont monospaceFont(double pixelSize, int weight);
// The ACTIVITY card's log: one unselectable monospaced line a row, at most
// maxHeight tall. While it shows its last line it follows each new one.
QListView *activityLogView(QAbstractItemModel *model, const QString &name, int maxHeight);

// Enables or disables a pane's button without moving the pane: a focused
// button that is disabled would hand the focus on, and the scroll area would
// scroll to wherever it went. The holder (outside the scroll area) takes it instead.
void setEnabledInPlace(QWidget *button, bool enabled, QWidget *holder);

} // namespace PublishPaneParts

// A provider's sign-in button: its mark, then the title. While a sign-in
// waits for the browser, the spinner stands in the mark's place and the
// title says what it waits for.
class SignInButton
{
public:
    SignInButton(HostingProvider provider, const QString &title, const QString &waitingTitle, qreal devicePixelRatio);

    QPushButton *button() const { return m_button; }
    void setWaiting(bool waiting);

private:
    QString m_title;
    QString m_waitingTitle;
    QLabel *m_mark;
    BusySpinner *m_spinner = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_button;
};

// The ACTIVITY card of a pane over its PublishActivity: the failure in red,
// the log under it (only once it has a line), the card itself only while
// there is either. errorName and logName name the two for the tests.
class ActivityCard : public QWidget
{
public:
    ActivityCard(PublishActivity &activity, const QString &errorName, const QString &logName, int logHeight,
                 QWidget *parent = nullptr);

    QLabel *errorLabel() const { return m_error; }
    QListView *logView() const { return m_log; }

private:
    void refresh();

    PublishActivity &m_activity;
    QLabel *m_error = nullptr;
    QListView *m_log = nullptr;
};

// Keeps the anchor (a pane's action card) where it is in the scroll area's
// view while it holds: when what lies above the anchor grows or shrinks, the
// view scrolls by as much; when the person scrolls, the new place is kept.
// A pane holds its place while a run goes on, and a moment after, for the
// rows the run's end adds. Made once the scroll area's content (a box layout
// of cards) is complete: it adds a floor under the cards, which keeps the
// content tall enough for the view to stay where it is.
class PaneScrollAnchor : public QObject
{
public:
    PaneScrollAnchor(QScrollArea *scroll, QWidget *anchor);

    // reveal: what the run's end brought (a failure) that the view then
    // scrolls to, as little as it takes, once the hold is over.
    void setHolding(bool holding, QWidget *reveal = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void remember();
    void setFloorHeight(int height);
    // The floor's height that makes the content this tall.
    int floorFor(int contentHeight) const;
    void lowerFloor();
    void settle();
    void scheduleSettle();

    QScrollArea *m_scroll;
    QWidget *m_anchor;
    QBoxLayout *m_layout;
    QWidget *m_floor = nullptr;
    QPointer<QWidget> m_reveal;
    int m_floorHeight = 0;
    bool m_holding = false;
    bool m_settling = false;
    bool m_inSettle = false;
    bool m_settleAgain = false;
    int m_viewY = 0; // the anchor's place in the view
    QTimer m_release;
};
