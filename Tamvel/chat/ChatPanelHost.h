#pragma once

#include "chat/ChatVisualEditBatch.h"
#include "workspace/PickedElement.h"
#include "workspace/ProjectWorkspace.h"

#include <optional>

// What the main window supplies to the chat panel from the panes above it.
class ChatPanelHost
{
public:
    virtual ~ChatPanelHost() = default;

    virtual void createNewProjectFolder() = 0;
    virtual void chooseExistingProjectFolder() = 0;

    virtual std::optional<PickedElement> activeInspection() = 0;
    // Inspect picked an element the pages' source doesn't hold: the panel
    // sends nothing about it.
    virtual bool isInspectedElementUnfound() = 0;
    virtual std::optional<PickedElement> recentInspection() = 0;
    virtual std::optional<QString> currentPageFilePath() = 0;
    // The marked element found in the project as it is now, or none.
    virtual std::optional<PickedElement> resolveVisualEdit(const ChatVisualEdit &edit,
                                                           const QList<TarnProjectFile> &files,
                                                           const ProjectFileContents &contents) = 0;
    // Visual Edit mode turned off by a batch (the preview drops its markers).
    virtual void endVisualEditing() = 0;
    // The account's credits-used fraction and whether it counts as high.
    virtual double creditsUsedFraction() = 0;
    virtual bool isCreditUsageHigh() = 0;
};
