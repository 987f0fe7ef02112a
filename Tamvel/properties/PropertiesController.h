#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/PropertiesSelectionModel.h"
#include "properties/PropertyEditBatch.h"
#include "workspace/AIFileOperation.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class ProjectWorkspace;
class WorkspaceChangeSets;

// What the properties inspector asks of the window around it.
class PropertiesHost
{
public:
    virtual ~PropertiesHost() = default;
    // One image file chosen by the user; none when cancelled.
    virtual std::optional<QString> chooseImageFile() = 0;
};

// Runs work once after a delay on the main thread. Tests pass a manual clock.
class PropertiesWorkScheduler
{
public:
    virtual ~PropertiesWorkScheduler() = default;
    // Returns the call that cancels the work.
    virtual std::function<void()> schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The properties inspector's model: the element picked in the preview, where
// it lives in the sources (read from the workspace), and every edit of it on
// its way into the files through the workspace's change sets.
// Style edits are batched and written after a quiet pause; text, attribute,
// icon and image edits are written at once. Main thread only.
class PropertiesController : public QObject, public PreviewPropertiesController
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds idleFlushDelay{650};
    static constexpr std::chrono::milliseconds statusClearDelay{3500};

    // host may be null (no image can be chosen); scheduler null: main-queue timers.
    PropertiesController(ProjectWorkspace *workspace, WorkspaceChangeSets *changeSets, PropertiesHost *host = nullptr,
                         PropertiesWorkScheduler *scheduler = nullptr, QObject *parent = nullptr);
    ~PropertiesController() override;

    // Published state.
    bool isEnabled() const { return m_isEnabled; }
    const std::optional<PropertiesElementSelection> &selection() const { return m_selection; }
    PropertiesElementRect elementRect() const { return m_elementRect; }
    const std::optional<PropertiesSourceContext> &sourceContext() const { return m_sourceContext; }
    std::optional<PropertiesResolutionFailure> resolutionFailure() const { return m_resolutionFailure; }
    const QMap<QString, QString> &pendingValues() const { return m_pendingValues; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    bool isPanelCollapsed() const { return m_isPanelCollapsed; }
    PropertyStateScope stateScope() const { return m_stateScope; }
    PropertyBreakpointScope breakpointScope() const { return m_breakpointScope; }
    const QString &searchQuery() const { return m_searchQuery; }
    const QString &activeTabID() const { return m_activeTabID; }

    void setPanelCollapsed(bool collapsed);
    void setSearchQuery(const QString &query);
    // Both run the scope change with the old value.
    void setStateScope(PropertyStateScope scope);
    void setBreakpointScope(PropertyBreakpointScope scope);
    // Writes the breakpoint without reacting; the main window then calls
    // setPropertiesBreakpointScope with the scope it replaced.
    void storeBreakpointScope(PropertyBreakpointScope scope);

    // The open project, as the workspace has it now.
    const QList<TarnProjectFile> &projectFiles() const;
    const ProjectFileContents &fileContents() const;
    std::optional<QUrl> projectRootURL() const; // none while untitled
    // The page the preview shows, whose elements are looked for first.
    void setShownPageFileID(const std::optional<QUuid> &fileID) { m_shownPageFileID = fileID; }
    // The shown page, else the file selected in the tree.
    std::optional<QUuid> preferredFileID() const;

    const PropertyEditBatch &batch() const { return m_batch; }
    const std::optional<PropertiesElementSelection> &restoreTarget() const { return m_restoreTarget; }

    // PreviewPropertiesController
    void setPropertiesPage(PropertiesPage *page) override { m_page = page; }
    void handlePropertiesSelection(const PropertiesElementSelection &selection) override;
    void handlePropertiesRect(const QString &handle, const PropertiesElementRect &rect) override;
    void reselectPropertiesAfterReload() override;

    // Selection, tabs and status.
    void setPropertiesInspectorEnabled(bool on);
    void clearPropertiesSelection();
    QString currentPropertyValue(const QString &property) const;
    QMap<QString, QString> currentPropertyValues(const QStringList &properties) const;
    PropertyOriginRecord propertyOrigin(const QString &property) const;
    // What a definition row shows of the selected element.
    PropertiesPanelModel::RowLook rowLook(const PropertyDefinition &definition) const;
    void selectPropertiesTab(const QString &tabID);
    bool hasPropertiesSearchQuery() const;
    void showPropertiesStatus(const QString &message);
    // Sends a call to the page, when a runner is installed.
    void runPageScript(const QString &script) const;
    // A selection asked for by the panel's own navigation: the element it
    // brings keeps the panel where it is.
    void selectFromPanel(const QString &script);
    // The panel stays where it is: the element came through its own
    // navigation, or the panel has written it, until another element is
    // picked in the page. A panel that moved under the pointer would hand
    // the next click to the page.
    bool keepsPanelPlace() const { return m_keepPanelPlace; }
    // Said in the panel when the element also stands on other pages (a
    // shared header or footer): what its edits reach. None otherwise.
    const std::optional<QString> &sharedElementNote() const { return m_sharedElementNote; }

    // Style edits.
    void applyPropertyValues(const QMap<QString, QString> &values, bool commitNow);
    void clearPropertyValues(const QStringList &properties);
    void flushPropertyEdits();
    void refreshPropertiesLivePreview();
    void setPropertiesStateScope(PropertyStateScope previous);
    void setPropertiesBreakpointScope(PropertyBreakpointScope previous);
    static QString propertyEditSummary(const PropertyEditBatch &batch, const QString &label);
    // What the status says when written values do not show: for each
    // property, the rule of the page's cascade that still wins it.
    static QString lostValuesMessage(const QMap<QString, PropertyOriginRecord> &lost);

    // Content edits.
    void setPropertiesText(const QString &text);
    void setPropertiesAttribute(const QString &name, const QString &value, bool skipPage);
    void setPropertiesIcon(PropertiesIconKind kind, const QString &value, PropertiesIconPosition position);
    std::optional<QUrl> resolvePropertiesImageURL(const QString &source) const;
    // The selected element's attribute as its page's source writes it ("" when
    // the tag has none); none when that tag cannot be read. The live page may
    // differ: the preview shows pictures under data addresses.
    std::optional<QString> writtenAttribute(const QString &name) const;
    void setPropertiesImageSource(const QString &path);
    void uploadPropertiesImage();
    QString selectedPageFolder() const;
    static QString applyingIconToInnerMarkup(const QString &inner, PropertiesIconKind kind, const QString &value,
                                             PropertiesIconPosition position, const QString &markup);

signals:
    void enabledChanged(bool enabled);
    // Values refused before anything was written; the controls showing them
    // load the current value again.
    void valuesRefused(const QStringList &properties);
    void selectionChanged();
    void elementRectChanged();
    void sourceContextChanged();
    void pendingValuesChanged();
    void statusMessageChanged();
    void panelCollapsedChanged();
    void scopesChanged();
    void searchQueryChanged();
    void activeTabChanged();

private:
    struct PageElement
    {
        TarnProjectFile file;
        QString text;
    };
    std::optional<PageElement> pageElement() const;
    void ensureValidPropertiesTab(const PropertiesElementSelection &selection);
    // True when the element's place in the sources was found.
    bool resolvePropertiesSource(const PropertiesElementSelection &selection);
    // Before a style write: the files may have changed since the element was
    // found (an undo, another editor). Where its place no longer opens a tag
    // with its id, it is found again; an id the panel gave it and an undo took
    // away no longer names it.
    void findSourceAgain();
    void scheduleIdleFlush();
    void resetBatch();
    void applyAcceptedValues(const QMap<QString, QString> &values, bool commitNow);
    // Another project: nothing of the last one's element carries over.
    void forgetProject();
    void resetStateScope();
    void noteSharedElement(const PropertiesElementSelection &selection);
    // Takes back refused values that are not written yet and says why.
    void refuseValues(const QStringList &properties, const std::optional<QString> &message);
    // After a write shows in the reloaded page: says which rule still wins
    // where the element's value did not change.
    void checkWrittenValues(const PropertiesElementSelection &reloaded);
    void recordEdit(const QString &property, const QString &value);
    void adoptElementID(const QString &id);
    QStringList commit(const AIFileOperations &operations, const QString &summary);
    QStringList writeElementInner(const QString &summary, const std::function<QString(const QString &)> &rewrite);
    // The shown failure, if the write did not go through.
    std::optional<QString> writeAttribute(const QString &name, const QString &value, bool skipPage);
    std::optional<QString> writeImageSource(const QString &path);
    // A page call that changes what the page shows.
    void patchPage(const QString &script) const;
    std::function<void()> schedule(std::chrono::milliseconds delay, std::function<void()> work);

    QPointer<ProjectWorkspace> m_workspace;
    QPointer<WorkspaceChangeSets> m_changeSets;
    PropertiesHost *m_host;
    PropertiesWorkScheduler *m_scheduler;
    std::optional<QUuid> m_shownPageFileID;

    bool m_isEnabled = false;
    bool m_awaitingReloadReport = false;
    std::optional<PropertiesElementSelection> m_selection;
    PropertiesElementRect m_elementRect;
    std::optional<PropertiesSourceContext> m_sourceContext;
    QString m_sourceContextHandle;
    std::optional<PropertiesResolutionFailure> m_resolutionFailure;
    QMap<QString, QString> m_pendingValues;
    std::optional<QString> m_statusMessage;
    bool m_isPanelCollapsed = false;
    PropertyStateScope m_stateScope = PropertyStateScope::normal;
    PropertyBreakpointScope m_breakpointScope = PropertyBreakpointScope::all;
    QString m_searchQuery;
    QString m_activeTabID = QStringLiteral("content");

    PropertiesPage *m_page = nullptr;
    bool m_navigationPending = false;
    // Counts applies: an engine answer for an older one is not used.
    quint64 m_applySerial = 0;
    // Counts elements picked; a reload bringing the same one back keeps it.
    quint64 m_selectionGeneration = 0;
    bool m_keepPanelPlace = false;
    // An id the panel wrote into the element, until the page reports the element again.
    std::optional<QString> m_adoptedID;
    std::optional<QString> m_sharedElementNote;
    // The last write of style values, until the reloaded page shows it.
    struct WrittenValues
    {
        QString selector;
        QMap<QString, QString> previous; // property → computed value before the write
        QString summary;                 // what the status said of the write
    };
    std::optional<WrittenValues> m_writtenValues;
    PropertyEditBatch m_batch;
    std::function<void()> m_cancelFlush;
    std::function<void()> m_cancelStatus;
    std::optional<PropertiesElementSelection> m_restoreTarget;
};
