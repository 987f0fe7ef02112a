#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

class QAbstractItemModel;
class QLabel;
class QListView;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RoundedPanel;

// The small indeterminate indicator of a button that is at work; it turns
// only while it is shown.
class GitHubBusySpinner : public QWidget
{
public:
    explicit GitHubBusySpinner(const QColor &colour, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_colour;
    QTimer m_timer;
    int m_angle = 0;
};

// The pieces the GitHub pane is built from. Sizes are in pixels, as in the
// rest of the Export window.
namespace GitHubPaneParts {

QLabel *textLabel(const QString &text, double pixelSize, int weight, const QColor &colour = QColor());
QLabel *wrappingText(const QString &text, double pixelSize, int weight, const QColor &colour);
QFont headerTitleFont();
// A card: 16 of padding around a column with this spacing, on a rounded rectangle.
RoundedPanel *card(QVBoxLayout *&content, int spacing);
QLabel *caption(const QString &text);
QLabel *note(const QString &text, const QColor &colour);
QLabel *note(const QString &text);
QString fieldSheet();
// A title over a single-line field, as the server and GitHub panes share.
QWidget *labeledTextField(const QString &title, const QString &placeholder, QLineEdit *&field, const QString &name);
// A button whose label row stretches over its width: an indicator while busy, then the title.
QPushButton *wideButton(const QString &title, bool prominent, GitHubBusySpinner *&spinner, QLabel **titleLabel = nullptr,
                        QWidget *leading = nullptr);
QToolButton *plainButton(const QString &text, double pixelSize, const QColor &colour);
QFont monospaceFont(double pixelSize, int weight);
// The ACTIVITY card's log: one unselectable monospaced line a row, at most maxHeight tall.
QListView *activityLogView(QAbstractItemModel *model, const QString &name, int maxHeight);

} // namespace GitHubPaneParts
