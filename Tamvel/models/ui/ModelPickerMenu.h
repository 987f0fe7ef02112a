#pragma once

#include "models/CloudAPIProvider.h"
#include "models/LocalAIModel.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class ModelDiscoveryController;
class QVBoxLayout;

// One choice in the picker's list: an accent symbol, a title over a wrapping
// tagline, and a check mark when selected. No fill marks the selection.
class ModelOptionRow : public QAbstractButton
{
    Q_OBJECT
public:
    ModelOptionRow(const QString &symbolName, const QString &title, const QString &tagline, bool isSelected,
                   QWidget *parent = nullptr);
    bool isSelected() const { return m_isSelected; }
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *) override {}

private:
    bool m_isSelected;
    QString m_title;
};

// The switch of the picker's cloud block, tinted with the accent.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// What the picker is built from; the host rebuilds it whenever the
// controller publishes a change.
struct ModelPickerInputs
{
    QList<LocalAIModel> models;              // the runnable local models
    QList<CloudAPIProvider> cloudProviders;  // providers with a stored key
    std::optional<QString> lastUsedLocalModelID;
    QString selectedModelID = QStringLiteral("auto");
    bool isScanning = false;
};

// The popover list of every choice.
class ModelPickerOptionsMenu : public QFrame
{
    Q_OBJECT
public:
    explicit ModelPickerOptionsMenu(const ModelPickerInputs &inputs, QWidget *parent = nullptr);

    QList<ModelOptionRow *> rows() const;
    // Section headers in order ("ON THIS COMPUTER", "CLOUD API MODELS", "ANTHROPIC", …).
    QStringList sectionHeaders() const;
    ToggleSwitch *autoCloudSwitch() const { return m_autoCloudSwitch; }

signals:
    // A row was chosen; the list is done.
    void modelChosen(const QString &modelID);

private:
    QPointer<ToggleSwitch> m_autoCloudSwitch;
    QStringList m_sectionHeaders;
};

// The capsule button of the chat panel's composer bar that shows and changes
// the controller's selected model.
class ModelPickerMenu : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ModelPickerMenu(QWidget *parent = nullptr);
    ~ModelPickerMenu() override;

    // Builds from the shared controller and follows its changes; writes back its selection.
    void bindToController(ModelDiscoveryController *controller);

    void setInputs(const ModelPickerInputs &inputs);
    const ModelPickerInputs &inputs() const { return m_inputs; }

    QString labelText() const;
    // The label as the button draws it: cut with "…" to the room it has.
    QString shownLabel() const;
    bool showMenu() const { return m_showMenu; }
    void setShowMenu(bool show);
    ModelPickerOptionsMenu *optionsMenu() const { return m_menu; }

    QSize sizeHint() const override;
    // Short labels whole; a long one cut with "…" to no less than a few letters.
    QSize minimumSizeHint() const override;

signals:
    // The person chose a model in the list.
    void modelSelected(const QString &modelID);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void select(const QString &id);

    ModelPickerInputs m_inputs;
    bool m_showMenu = false;
    QPointer<ModelPickerOptionsMenu> m_menu;
    QTimer m_spinner;
    int m_spinnerAngle = 0;
};
