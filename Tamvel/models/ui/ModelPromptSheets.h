#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QPushButton;

// The shared layout of the model layer's small sheets: an accent symbol, a
// title over a wrapping message, and two buttons (the second prominent).
// Every answer closes the sheet; Escape and the window's close button give
// the first leading answer ("Not Now", "Cancel"). A sheet answers once.
class ModelPromptSheet : public QDialog
{
    Q_OBJECT
public:
    // Buttons by title.
    ModelPromptSheet(const QString &symbolName, const QString &title, const QString &message,
                     const QStringList &leadingButtons, const QString &prominentButton, int width,
                     QWidget *parent = nullptr);

    QPushButton *button(const QString &title) const;

    void reject() override;

signals:
    // The title of the button chosen, before the sheet closes.
    void answered(const QString &buttonTitle);

private:
    void answer(const QString &buttonTitle);

    QString m_dismissal;
    bool m_answered = false;
};

// Asks before the first search for local models.
class ModelDiscoveryPermissionSheet : public ModelPromptSheet
{
    Q_OBJECT
public:
    explicit ModelDiscoveryPermissionSheet(QWidget *parent = nullptr);

signals:
    void allowed();
    void denied();
};

// Shown after a search that found no model at all.
class ModelLocationPromptSheet : public ModelPromptSheet
{
    Q_OBJECT
public:
    explicit ModelLocationPromptSheet(QWidget *parent = nullptr);

signals:
    void chooseFolderChosen();
    void dismissed();
};

// Warns before a prompt goes to a local model that may be too large.
class LargeModelWarningSheet : public ModelPromptSheet
{
    Q_OBJECT
public:
    explicit LargeModelWarningSheet(const QString &message, QWidget *parent = nullptr);

signals:
    void useAutoChosen();
    void continueAnywayChosen();
    void cancelled();
};
