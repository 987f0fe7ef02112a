#pragma once

#include <QPlainTextEdit>

// The prompt box: Return sends, Shift+Return breaks the line; a placeholder
// shows while the text is empty.
class PromptField : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PromptField(QWidget *parent = nullptr);
    static QString placeholder();
    // Height the viewport needs to show the whole placeholder at its width.
    int placeholderHeight() const;

signals:
    // Return without Shift.
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitPlaceholder();
};
