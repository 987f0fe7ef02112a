#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertiesContentEdits.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/PropertiesProjectFront.h"
#include "properties/PropertiesSectionModel.h"
#include "properties/PropertiesSelectionModel.h"
#include "properties/PropertiesViewState.h"
#include "properties/PropertiesWorkScheduler.h"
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

// The properties inspector's model: the element picked in the preview, where
// it lives in the sources (read through the project front), and every edit of
// it on its way into the files through the workspace's change sets.
// Style edits are batched and written after a quiet pause; text, attribute,
// icon and image edits are written at once by its content edits. What the
// panel shows around the element (tab, search, status) is its view state.
// Main thread only.
class PropertiesController : public QObject,
                             public PreviewPropertiesController,
                             public PropertiesSectionModel::LookSource,
                             private PropertiesEditedElement
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds idleFlushDelay{650};

    // host may be null (no image can be chosen); scheduler null: main-queue timers.
    PropertiesController(ProjectWorkspace *workspace, WorkspaceChangeSets *changeSets, PropertiesHost *host = nullptr,
                         PropertiesWorkScheduler *scheduler = nullptr, QObject *parent = nullptr);
    ~PropertiesController() override;

    // Published state.
    bool isEnabled() const { return m_isEnabled; }
    const std::optional<PropertiesElementSelection> &selection() const override { return m_selection; }
    PropertiesElementRect elementRect() const { return m_elementRect; }
    const std::optional<PropertiesSourceContext> &sourceContext() const override { return m_sourceContext; }
    std::optional<PropertiesResolutionFailure> resolutionFailure() const { return m_resolutionFailure; }
    const QMap<QString, QString> &pendingValues() const { return m_pendingValues; }
    PropertyStateScope stateScope() const { return m_stateScope; }
    PropertyBreakpointScope breakpointScope() const { return m_breakpointScope; }
    // Another scope first writes the edits waiting for the old one; values
    // shown but not written are dropped.
    void setStateScope(PropertyStateScope scope);
    void setBreakpointScope(PropertyBreakpointScope scope);

    PropertiesViewState &viewState() { return m_view; }
    const PropertiesViewState &viewState() const { return m_view; }
    PropertiesProjectFront &project() { return m_project; }
    // Text, attribute, icon and image edits of the selected element.
    PropertiesContentEdits &contentEdits() { return m_content; }
    const PropertiesContentEdits &contentEdits() const { return m_content; }
    const PropertiesProjectFront &project() const { return m_project; }

    const PropertyEditBatch &batch() const { return m_batch; }
    const std::optional<PropertiesElementSelection> &restoreTarget() const { return m_restoreTarget; }

    // PreviewPropertiesController
    void setPropertiesPage(PropertiesPage *page) override { m_page = page; }
    void handlePropertiesSelection(const PropertiesElementSelection &selection) override;
    void handlePropertiesRect(const QString &handle, const PropertiesElementRect &rect) override;
    void reselectPropertiesAfterReload() override;

    // Selection.
    void setPropertiesInspectorEnabled(bool on);
    void clearPropertiesSelection();
    QString currentPropertyValue(const QString &property) const;
    QMap<QString, QString> currentPropertyValues(const QStringList &properties) const;
    PropertyOriginRecord propertyOrigin(const QString &property) const;
    // What a definition row shows of the selected element.
    PropertiesPanelModel::RowLook rowLook(const PropertyDefinition &definition) const override;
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
    static QString propertyEditSummary(const PropertyEditBatch &batch, const QString &label);
    // What the status says when written values do not show: for each
    // property, the rule of the page's cascade that still wins it.
    static QString lostValuesMessage(const QMap<QString, PropertyOriginRecord> &lost);

signals:
    void enabledChanged(bool enabled);
    // Values refused before anything was written; the controls showing them
    // load the current value again.
    void valuesRefused(const QStringList &properties);
    void selectionChanged();
    void elementRectChanged();
    void sourceContextChanged();
    void pendingValuesChanged();
    void scopesChanged();

private:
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
    // Pending values are dropped and the page's preview shows the new scope.
    void scopeChanged();
    // Takes back refused values that are not written yet and says why.
    void refuseValues(const QStringList &properties, const std::optional<QString> &message);
    // After a write shows in the reloaded page: says which rule still wins
    // where the element's value did not change.
    void checkWrittenValues(const PropertiesElementSelection &reloaded);
    void recordEdit(const QString &property, const QString &value);
    void adoptElementID(const QString &id);
    // PropertiesEditedElement
    bool sourceIsCurrent() const override { return m_selection && m_sourceContextHandle == m_selection->handle; }
    void patchPage(const QString &script) const override;
    void markupWritten() override { m_keepPanelPlace = true; }
    void attributeWritten(const QString &name, const QString &value) override;
    void showStatus(const QString &message) { m_view.showStatus(message); }

    PropertiesProjectFront m_project;
    PropertiesViewState m_view;
    PropertiesWorkScheduler *m_scheduler;
    PropertiesContentEdits m_content;

    bool m_isEnabled = false;
    bool m_awaitingReloadReport = false;
    std::optional<PropertiesElementSelection> m_selection;
    PropertiesElementRect m_elementRect;
    std::optional<PropertiesSourceContext> m_sourceContext;
    QString m_sourceContextHandle;
    std::optional<PropertiesResolutionFailure> m_resolutionFailure;
    QMap<QString, QString> m_pendingValues;
    PropertyStateScope m_stateScope = PropertyStateScope::normal;
    PropertyBreakpointScope m_breakpointScope = PropertyBreakpointScope::all;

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
    std::optional<PropertiesElementSelection> m_restoreTarget;
};
