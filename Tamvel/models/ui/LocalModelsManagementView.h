#pragma once

#include "models/LocalAIModel.h"
#include "models/LocalModelCatalog.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ModelDiscoveryController;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One listed local model, with a delete button for Ollama models.
class InstalledModelRow : public QWidget
{
    Q_OBJECT
public:
    explicit InstalledModelRow(const LocalAIModel &model, QWidget *parent = nullptr);
    QPushButton *deleteButton() const { return m_deleteButton; }

signals:
    void deleteRequested();

private:
    QPushButton *m_deleteButton = nullptr;
};

// One catalogue entry with its install button, spinner and live progress.
class CatalogModelRow : public QWidget
{
    Q_OBJECT
public:
    struct State
    {
        bool isInstalled = false;
        bool isPulling = false;
        std::optional<double> progressFraction;
        std::optional<QString> statusText;
        // Another row's model installing meanwhile: its name.
        std::optional<QString> waitingFor;

        bool operator==(const State &) const = default;
    };
    CatalogModelRow(const LocalModelCatalogEntry &entry, const State &state, QWidget *parent = nullptr);
    QPushButton *installButton() const { return m_installButton; }
    // Shown while this row's model installs.
    QPushButton *stopButton() const { return m_stopButton; }

signals:
    void installRequested();
    void stopRequested();

private:
    QPushButton *m_installButton = nullptr;
    QPushButton *m_stopButton = nullptr;
};

// The local section of the model management window: the runnable local
// models and the curated catalogue. Keeps no state of its own; it redraws
// from the controller on every change, the catalogue rows in place.
class LocalModelsManagementView : public QWidget
{
    Q_OBJECT
public:
    explicit LocalModelsManagementView(ModelDiscoveryController *modelController, QWidget *parent = nullptr);

    // The catalogue row's state from the controller's fields.
    static CatalogModelRow::State catalogRowState(const LocalModelCatalogEntry &entry,
                                                  const QList<LocalAIModel> &runnable,
                                                  const std::optional<QString> &activeInstallModelID,
                                                  const std::optional<double> &activeInstallFraction,
                                                  const std::optional<QString> &activeInstallProgressText);

private:
    void rebuild();
    // Without discovery permission, asks for it first.
    void rescan();
    // A change that only moves catalogue rows' states updates those rows where
    // they stand, so the list keeps its scroll position. False: rebuild.
    bool updateCatalogueRowsInPlace(const QList<LocalAIModel> &runnable);
    CatalogModelRow *makeCatalogueRow(const LocalModelCatalogEntry &entry, const CatalogModelRow::State &state);

    QPointer<ModelDiscoveryController> m_controller;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    // What the last rebuild showed, besides the catalogue rows' states.
    struct Shown
    {
        QStringList installedModelIDs;
        std::optional<QString> errorMessage;
        QStringList catalogueIDs;
        bool discoveryAllowed = false;

        bool operator==(const Shown &) const = default;
    };
    std::optional<Shown> m_shown;
    QVBoxLayout *m_catalogueEntries = nullptr;
    QHash<QString, std::pair<QPointer<CatalogModelRow>, CatalogModelRow::State>> m_catalogueRows;
};
