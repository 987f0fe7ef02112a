#pragma once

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

    // project: the open project the repository pane pushes.
    explicit GitHubExportPanel(ProjectContext &project, Mode mode = Mode::repository, QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

private:
    void showPane();

    ProjectContext &m_project;
    Mode m_mode;
    QButtonGroup *m_segments = nullptr;
    QLabel *m_description = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_pane = nullptr;
};

// The stand-in for a destination's pane that this version does not have yet.
QWidget *unavailablePane(const QString &destinationName);
