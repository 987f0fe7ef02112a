#pragma once

#include "chat/ChatPanelController.h"

class InspectionPicks;
class PreviewPaneBinder;
class ProjectLeaving;
class ProjectWorkspace;
class TamvelAccountStore;
class ToolbarActions;

// What the panes around the chat tell it: Inspect's picks while Inspect is
// on, the page the preview shows, the visual edits' elements, the credits
// used; and what it asks of them: a folder for an untitled project.
class ChatPaneHost : public ChatPanelHost
{
public:
    ChatPaneHost(ProjectWorkspace &workspace, ProjectLeaving &leaving, ToolbarActions &actions, InspectionPicks &picks,
                 const PreviewPaneBinder &preview, TamvelAccountStore &account);

    void createNewProjectFolder() override;
    void chooseExistingProjectFolder() override;
    std::optional<PickedElement> activeInspection() override;
    bool isInspectedElementUnfound() override;
    std::optional<PickedElement> recentInspection() override;
    std::optional<QString> currentPageFilePath() override;
    std::optional<PickedElement> resolveVisualEdit(const ChatVisualEdit &edit, const QList<TarnProjectFile> &files,
                                                   const ProjectFileContents &texts) override;
    void endVisualEditing() override;
    double creditsUsedFraction() override;
    bool isCreditUsageHigh() override;

private:
    ProjectWorkspace &m_workspace;
    ProjectLeaving &m_leaving;
    ToolbarActions &m_actions;
    InspectionPicks &m_picks;
    const PreviewPaneBinder &m_preview;
    TamvelAccountStore &m_account;
};
