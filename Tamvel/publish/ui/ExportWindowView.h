#pragma once

#include "publish/ExportDestination.h"
#include "publish/hosting/HostingStores.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class DestinationTile;
class ProjectContext;

// The content of the "Export & Publish" window: a grid of destination tiles
// and, once one is chosen, that destination's pane under a header with a
// back button. Reads the open project and connection state through the
// hosting stores it is given. Main thread.
class ExportWindowView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int zipConfirmationMilliseconds = 6000;

    explicit ExportWindowView(const HostingStores &hosting, QWidget *parent = nullptr);
    ~ExportWindowView() override;

    std::optional<ExportDestination> selection() const { return m_selection; }
    std::optional<QString> zipConfirmation() const { return m_zipConfirmation; }

    void chooseDestination(const ExportDestination &destination);
    void showAllDestinations();
    void startZipExport();

    // The hosting tiles' connected marks as last read from the keyring.
    bool isConnectedMarkShown(const ExportDestination &destination) const;
    QAbstractButton *tile(const ExportDestination &destination) const;

signals:
    // The connected marks have been read again.
    void connectionMarksRefreshed();

private:
    void openDestinationFromNotification(const QVariant &object);
    void setSelection(const std::optional<ExportDestination> &selection);
    void rebuildHeader();
    void rebuildContent();
    QWidget *makeOverview();
    QWidget *makeDetailPane(const ExportDestination &destination);
    void updateProjectState();
    void setZipConfirmation(const std::optional<QString> &text);
    void showZipConfirmation(const QString &text);
    void finishZipExport(const QVariant &archivePath);
    // The sheet of what stays on this computer, for the open project.
    void showKeptOut();
    void refreshConnectionMarks();

    QString projectName() const;

    ProjectContext &m_project;
    HostingStores m_hosting;
    std::optional<ExportDestination> m_selection;
    std::optional<QString> m_zipConfirmation;
    int m_zipConfirmationGeneration = 0;
    QHash<ExportDestination, bool> m_connected;
    int m_marksGeneration = 0;

    QWidget *m_header = nullptr;
    QVBoxLayout *m_root = nullptr;
    QWidget *m_content = nullptr;
    QHash<QString, DestinationTile *> m_tiles; // by destination identifier
    QWidget *m_confirmationRow = nullptr;
    QLabel *m_confirmationText = nullptr;
    QAbstractButton *m_keptOutButton = nullptr;
};
