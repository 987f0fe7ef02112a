#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;

// The shared layout of the model layer's small sheets: an accent symbol, a
// title over a wrapping message, and two buttons (the second prominent).
// Every answer closes the sheet; Escape and the window's close button give
// the first leading answer ("Not Now", "Cancel"). A sheet answers once.
class ModelPromptSheet : public QDialog
{
    Q_OBJECT
public:
    struct Button
    {
        QString title;
        std::function<void()> action;
    };

    ModelPromptSheet(const QString &symbolName, const QString &title, const QString &message,
                     QList<Button> leadingButtons, Button prominentButton, int width, QWidget *parent = nullptr);

    QPushButton *button(const QString &title) const;

    void reject() override;

private:
    void answer(const std::function<void()> &action);

    std::function<void()> m_dismiss;
    bool m_answered = false;
};

// Asks before the first search for local models.
class ModelDiscoveryPermissionSheet : public ModelPromptSheet
{
    Q_OBJECT
public:
    ModelDiscoveryPermissionSheet(std::function<void()> onAllow, std::function<void()> onDeny,
                                  QWidget *parent = nullptr);
};

// Shown after a search that found no model at all.
class ModelLocationPromptSheet : public ModelPromptSheet
{
    Q_OBJECT
public:
    ModelLocationPromptSheet(std::function<void()> onChooseFolder, std::function<void()> onDismiss,
                             QWidget *parent = nullptr);
};

// Warns before a prompt goes to a local model that may be too large.
class LargeModelWarningSheet : public ModelPromptSheet
{
    Q_OBJECT
public:
    LargeModelWarningSheet(const QString &message, std::function<void()> onUseAuto,
                           std::function<void()> onContinueAnyway, std::function<void()> onCancel,
                           QWidget *parent = nullptr);
};
