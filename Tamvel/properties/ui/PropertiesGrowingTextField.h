#pragma once

#include <QPlainTextEdit>

// A plain multi-line field that grows with its text from one to five lines
// and then scrolls, on its own rounded, lightly tinted box. Return
// submits; Shift+Return (or Alt+Return) starts a new line. Losing focus
// submits nothing: the typed text stays as it is.
class PropertiesGrowingTextField : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int minimumLines = 1;
    static constexpr int maximumLines = 5;

    explicit PropertiesGrowingTextField(QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the text without reporting it as typed; the cursor moves to the end.
    void setText(const QString &text);
    // Lines the field shows at its current width, wrapped lines counted.
    int shownLineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Only the user's edits, not setText.
    void textEdited(const QString &text);
    void submitted();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int wrappedLineCount() const;
    int heightForLines(int lines) const;
    void refit();

    bool m_settingText = false;
    int m_fittedHeight = 0;
};
