#pragma once

#include <QString>

#include <optional>

// What a save panel shows.
struct SavePanelRequest
{
    QString title;
    QString message;
    QString confirmButtonTitle;
    QString nameFieldLabel;
    QString suggestedName;

    bool operator==(const SavePanelRequest &) const = default;
};

// The modal panels and application actions the project state needs from the
// desktop. The views implement it; tests answer it directly.
class ProjectPanels
{
public:
    virtual ~ProjectPanels() = default;

    // The open panel for a project folder; none when cancelled.
    virtual std::optional<QString> chooseProjectFolder() = 0;
    // A save panel; the chosen path (a parent folder plus the typed name) or none.
    // The panel itself asks before the user picks an existing name.
    virtual std::optional<QString> chooseSaveLocation(const SavePanelRequest &request) = 0;
    // Asked before replacing an item the user did not name exactly as it is.
    virtual bool confirmReplace(const QString &path) = 0;
    // Ends the application.
    virtual void terminateApplication() = 0;
};
