#include "app/BottomToolbarModel.h"

#include "platform/TextUtil.h"
#include "workspace/ProjectWorkspace.h"

namespace BottomToolbarModel {

namespace {
Item labeled(Command command, const QString &title, const QString &symbol, const QString &tooltip, bool enabled,
             bool isOn)
{
    Item item;
    item.control = Control::labeled;
    item.command = command;
    item.title = title;
    item.symbol = symbol;
    item.tooltip = tooltip;
    item.enabled = enabled;
    item.isOn = isOn;
    return item;
}

Item toggle(Command command, const QString &title, const QString &symbol, const QString &tooltip, bool isOn)
{
    Item item = labeled(command, title, symbol, tooltip, true, isOn);
    item.control = Control::toggle;
    return item;
}

Item iconOnly(Command command, const QString &title, const QString &symbol, const QString &tooltip, bool enabled)
{
    Item item = labeled(command, title, symbol, tooltip, enabled, false);
    item.control = Control::iconOnly;
    return item;
}

Item plain(Control control, Command command = Command::none)
{
    Item item;
    item.control = control;
    item.command = command;
    return item;
}
} // namespace

QList<Item> items(const State &s)
{
    QList<Item> row;
    row << labeled(Command::newFile, QStringLiteral("New"), QStringLiteral("plus"),
                   QStringLiteral("New File or Folder (Ctrl+Shift+N) — Create a new file or folder in this project."),
                   true, false);
    row << labeled(Command::inspect, QStringLiteral("Inspect"), QStringLiteral("scope"),
                   s.projectHasAnyContent
                       ? QStringLiteral("Inspect (Ctrl+I) — Click any element in the live preview to select and edit it.")
                       : QStringLiteral("Inspect (Ctrl+I) — Available once the project has code to inspect."),
                   s.projectHasAnyContent || s.isInspecting, s.isInspecting);
    row << labeled(Command::visualEdit, QStringLiteral("Visual Edit"), QStringLiteral("wand.and.stars"),
                   s.isPreviewPageShown
                       ? QStringLiteral("Visual Edit (Ctrl+E) — Click elements in the live preview, number your "
                                        "changes, and Tamvel applies them one at a time.")
                       : QStringLiteral("Visual Edit (Ctrl+E) — Available once the live preview is rendering a page."),
                   s.isPreviewPageShown || s.isVisualEditing, s.isVisualEditing);
    row << labeled(Command::properties, QStringLiteral("Properties"), QStringLiteral("slider.horizontal.3"),
                   s.isPreviewPageShown
                       ? QStringLiteral("Properties (Ctrl+Alt+P) — Click any element in the live preview and design "
                                        "it visually: text, color, size, spacing, corners, shadows, blur, and more.")
                       : QStringLiteral("Properties (Ctrl+Alt+P) — Available once the live preview is rendering a page."),
                   s.isPreviewPageShown || s.isPropertiesEnabled, s.isPropertiesEnabled);
    Item cleanup = labeled(Command::cleanup, QStringLiteral("Cleanup"), QStringLiteral("text.badge.checkmark"),
                           cleanupTooltip(s.canCleanUpSelectedFile), s.canCleanUpSelectedFile, false);
    cleanup.control = Control::cleanup;
    cleanup.isFlashing = s.cleanupFlash;
    row << cleanup;
    row << plain(Control::separator);
    row << toggle(Command::toggleTree, QStringLiteral("Directory"), QStringLiteral("sidebar.left"),
                  QStringLiteral("Directory — Show or hide the project file tree."), s.showProjectTree);
    Item resolution = plain(Control::previewResolution, Command::togglePreview);
    resolution.symbol = QStringLiteral("rectangle.on.rectangle");
    resolution.tooltip = QStringLiteral("Website Preview — Show or hide the live preview pane.");
    resolution.isOn = s.showPreviewCanvas;
    row << resolution;
    row << toggle(Command::toggleEditor, QStringLiteral("Code Editor"), QStringLiteral("curlybraces"),
                  QStringLiteral("Code Editor — Show or hide the code editor pane."), s.showCodeEditor);
    row << toggle(Command::toggleChat, QStringLiteral("Tamvel AI"), QStringLiteral("sparkles"),
                  QStringLiteral("Tamvel AI — Show or hide the AI chat panel."), s.showAIChat);
    row << plain(Control::flexibleSpace);
    row << iconOnly(Command::home, QStringLiteral("Home"), QStringLiteral("house"),
                    QStringLiteral("Home — Return the live preview to the site's main page."), s.showPreviewCanvas);
    row << iconOnly(Command::back, QStringLiteral("Back"), QStringLiteral("chevron.left"),
                    QStringLiteral("Back — Go to the previously viewed page in the live preview."), s.canPreviewGoBack);
    row << iconOnly(Command::forward, QStringLiteral("Forward"), QStringLiteral("chevron.right"),
                    QStringLiteral("Forward — Go to the next page in the live preview."), s.canPreviewGoForward);
    row << plain(Control::separator);
    Item render = iconOnly(Command::renderPreview, QStringLiteral("Render Preview"),
                           QStringLiteral("document.viewfinder"),
                           QStringLiteral("Render Preview — Export a print-ready PDF of every page in this project."),
                           !s.isExportingRenderPreview);
    render.isLoading = s.isExportingRenderPreview;
    row << render;
    row << labeled(Command::models, QStringLiteral("Models"), QStringLiteral("cpu"),
                   QStringLiteral("Model Management (Ctrl+Shift+M) — Configure which AI models Tamvel uses for "
                                  "edits and generation."),
                   true, false);
    row << plain(Control::separator);
    row << plain(Control::autosave, Command::autosave);
    return row;
}

bool projectHasAnyContent(const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &fileContents)
{
    for (const TarnProjectFile &file : files) {
        if (!TextUtil::trimmedWhitespaceAndNewlines(fileText(file, fileContents)).isEmpty())
            return true;
    }
    return false;
}

bool isPreviewPageShown(bool showPreviewCanvas, const std::optional<QUuid> &currentPreviewEntryFileID)
{
    return showPreviewCanvas && currentPreviewEntryFileID.has_value();
}

QString previewPageNote(const std::optional<TarnProjectFile> &selectedFile,
                        const std::optional<QUuid> &currentPreviewEntryFileID, const QList<TarnProjectFile> &files)
{
    if (!selectedFile || selectedFile->language != TarnProjectLanguage::html || !currentPreviewEntryFileID
        || *currentPreviewEntryFileID == selectedFile->id)
        return QString();
    for (const TarnProjectFile &file : files)
        if (file.id == *currentPreviewEntryFileID)
            return QStringLiteral("Preview shows ") + file.path;
    return QString();
}

bool canCleanUpSelectedFile(const std::optional<TarnProjectFile> &selectedFile)
{
    if (!selectedFile)
        return false;
    switch (selectedFile->language) {
    case TarnProjectLanguage::html:
    case TarnProjectLanguage::react:
    case TarnProjectLanguage::css:
    case TarnProjectLanguage::javascript:
    case TarnProjectLanguage::typescript:
    case TarnProjectLanguage::json:
        return true;
    default:
        return false;
    }
}

QString autosaveStatusText(const AutosaveState &autosave)
{
    if (!autosave.hasProject)
        return QStringLiteral("No Project");
    if (autosave.saveProgress)
        return QStringLiteral("Saving ") + QString::number(int(*autosave.saveProgress * 100)) + u'%';
    if (autosave.isShowingUnsavedEditsFlash)
        return QStringLiteral("Unsaved Edits");
    if (autosave.isShowingSavedFlash)
        return QStringLiteral("Saved");
    // Built every second while a project is open: plain numbers, no formatting pass.
    if (isAutosaveShownOn(autosave))
        return QStringLiteral("Autosave in ") + QString::number(autosave.secondsRemaining / 60) + u':'
               + QString::number(autosave.secondsRemaining % 60).rightJustified(2, u'0');
    return QStringLiteral("Autosave Off");
}

bool isAutosaveShownOn(const AutosaveState &autosave)
{
    return autosave.isOn && !(autosave.hasProject && autosave.isReadOnly);
}

QString autosaveTooltip(const AutosaveState &autosave)
{
    if (autosave.hasProject && autosave.isReadOnly)
        return QStringLiteral("Autosave Off — ") + autosave.readOnlyReason;
    return autosave.isOn ? QStringLiteral("Autosave enabled — Changes save automatically in the background.")
                         : QStringLiteral("Autosave disabled — Turn on to save your work automatically.");
}

QString cleanupTooltip(bool enabled)
{
    return enabled ? QStringLiteral("Clean Up Code (Ctrl+K) — Format and clean up the current file.")
                   : QStringLiteral("Clean Up Code — No formatter available for this file type.");
}

QString deviceSymbol(PreviewDeviceMode mode)
{
    switch (mode) {
    case PreviewDeviceMode::desktop: return QStringLiteral("display");
    case PreviewDeviceMode::tablet: return QStringLiteral("ipad");
    case PreviewDeviceMode::mobile: return QStringLiteral("iphone");
    }
    return {};
}

} // namespace BottomToolbarModel
