#pragma once

#include "publish/hosting/HostingStores.h"

#include <QString>
#include <QWidget>

#include <optional>

class ProjectContext;
class QButtonGroup;
class QLabel;
class QVBoxLayout;

// The GitHub destination: a repository, or GitHub Pages as a live site.
class GitHubExportPanel : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { repository, pages };

    static QString rawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(const QString &text);
    static QString segmentLabel(Mode mode);
    static QString description(Mode mode);

    // The repository pane pushes the stores' open project; the Pages pane publishes through the stores.
    explicit GitHubExportPanel(const HostingStores &hosting, Mode mode = Mode::repository, QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

private:
    void showPane();

    HostingStores m_hosting;
    Mode m_mode;
    QButtonGroup *m_segments = nullptr;
    QLabel *m_description = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_pane = nullptr;
};

// The stand-in for a destination's pane that this version does not have yet.
QWidget *unavailablePane(const QString &destinationName);
