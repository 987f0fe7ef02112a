#pragma once

#include "models/ui/ModelPromptSheets.h"

// Asks where to build before a chat's first files are written: Cancel at the
// leading edge, "Choose Existing Folder…" and the prominent "Create New
// Project Folder…" at the trailing edge, whatever order the desktop gives
// its dialogs' buttons. Return creates, Escape cancels.
class ProjectFolderPromptSheet : public ModelPromptSheet
{
    Q_OBJECT
public:
    explicit ProjectFolderPromptSheet(QWidget *parent = nullptr);

signals:
    void createNewFolderChosen();
    void chooseExistingFolderChosen();
    void cancelled();
};
