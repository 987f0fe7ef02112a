#pragma once

#include "preview/PreviewTypes.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The bottom toolbar as data: which controls stand in the row, with their
// titles, symbols, tooltips, enabling and on-states for the current state.
namespace BottomToolbarModel {

enum class Control {
    labeled, cleanup, separator, toggle, previewResolution, flexibleSpace, iconOnly, autosave
};

enum class Command {
    none, newFile, inspect, visualEdit, properties, cleanup, toggleTree, togglePreview, toggleEditor, toggleChat,
    home, back, forward, renderPreview, models, autosave, stopSaving, stopRenderPreview
};

struct Item
{
    Control control = Control::separator;
    Command command = Command::none;
    QString title;
    QString symbol;
    QString tooltip;
    bool enabled = true;
    bool isOn = false;
    bool isLoading = false;
    bool isFlashing = false;

    bool operator==(const Item &) const = default;
};

struct State
{
    bool projectHasAnyContent = false;
    bool isPreviewPageShown = false;
    bool canCleanUpSelectedFile = false;
    bool isInspecting = false;
    bool isVisualEditing = false;
    bool isPropertiesEnabled = false;
    bool cleanupFlash = false;
    bool showProjectTree = true;
    bool showPreviewCanvas = true;
    bool showCodeEditor = true;
    bool showAIChat = true;
    bool canPreviewGoBack = false;
    bool canPreviewGoForward = false;
    bool isExportingRenderPreview = false;
    // A running render's progress, shown with its Stop on a line above the
    // row (the row itself has no room to spare in a 1280-wide window); ""
    // while no render runs.
    QString renderPreviewStatus;

    bool operator==(const State &) const = default;
};

QList<Item> items(const State &state);

bool projectHasAnyContent(const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &fileContents);
bool isPreviewPageShown(bool showPreviewCanvas, const std::optional<QUuid> &currentPreviewEntryFileID);
// What the editor says while it shows a page other than the preview's (a page
// picked in the tree leaves the preview on its own page): "Preview shows
// index.html". Empty when they show the same page or the editor shows no page.
QString previewPageNote(const std::optional<TarnProjectFile> &selectedFile,
                        const std::optional<QUuid> &currentPreviewEntryFileID, const QList<TarnProjectFile> &files);
bool canCleanUpSelectedFile(const std::optional<TarnProjectFile> &selectedFile);

// What the autosave control shows: the status and the switch.
struct AutosaveState
{
    bool isOn = true;
    int secondsRemaining = 300;
    bool isShowingSavedFlash = false;
    bool hasProject = false;
    bool isReadOnly = false;            // nothing is saved from this window, so the switch is off and can't be turned
    QString readOnlyReason;             // why, when it is
    std::optional<double> saveProgress; // a save that takes a while is writing
    bool isShowingUnsavedEditsFlash = false; // in place of "Saved": the save left edits typed meanwhile unsaved

    bool operator==(const AutosaveState &) const = default;
};

// "No Project", "Saving 40%" (while a save that takes a while writes),
// "Saved" ("Unsaved Edits" after a save that left edits typed meanwhile),
// "Autosave in 4:05" or "Autosave Off" (also for a project open read-only).
QString autosaveStatusText(const AutosaveState &autosave);
// Whether the switch shows on: never for a project open read-only.
bool isAutosaveShownOn(const AutosaveState &autosave);
QString autosaveTooltip(const AutosaveState &autosave);
QString cleanupTooltip(bool enabled);

// "display", "ipad", "iphone".
QString deviceSymbol(PreviewDeviceMode mode);

} // namespace BottomToolbarModel
