#include "chat/ui/ProjectFolderPromptSheet.h"

ProjectFolderPromptSheet::ProjectFolderPromptSheet(QWidget *parent)
    : ModelPromptSheet(QStringLiteral("folder.badge.gearshape"), QStringLiteral("Where should Tamvel build this?"),
                       QStringLiteral("Pick a folder before Tamvel starts creating files, so everything it builds lands "
                                      "in the right place on your computer."),
                       {QStringLiteral("Cancel"), QStringLiteral("Choose Existing Folder…")},
                       QStringLiteral("Create New Project Folder…"), 480, parent)
{
    setObjectName(QStringLiteral("projectFolderQuestion"));
    connect(this, &ModelPromptSheet::answered, this, [this](const QString &title) {
        if (title == u"Create New Project Folder…")
            emit createNewFolderChosen();
        else if (title == u"Choose Existing Folder…")
            emit chooseExistingFolderChosen();
        else
            emit cancelled();
    });
}
