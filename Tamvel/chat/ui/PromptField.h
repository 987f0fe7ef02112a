#pragma once

#include <QPlainTextEdit>

#include <functional>

// The prompt box: Return sends, Shift+Return breaks the line; a placeholder
// shows while the text is empty.
class PromptField : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PromptField(QWidget *parent = nullptr);
    std::function<void()> onSubmit;
    static QString placeholder();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
