#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertiesContentEdits.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/PropertiesProjectFront.h"
#include "properties/PropertiesSectionModel.h"
#include "properties/PropertiesSelectionModel.h"
#include "properties/PropertiesStyleEdits.h"
#include "properties/PropertiesViewState.h"
#include "platform/Clock.h"
#include "workspace/AIFileOperation.h"
#include "workspace/PickedElement.h"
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
// it lives in the sources (read through the project front), and the front
// that wires the parts: its style edits batch style values and write them
// after a quiet pause; its content edits write text, attributes, icons and
// images at once. What the panel shows around the element (tab, search,
// status) is its view state. Main thread only.
class PropertiesController : public QObject,
                             public PreviewPropertiesController,
                             public PropertiesSectionModel::LookSource,
                             private PropertiesStyledElement
{
    Q_OBJECT
public:
    // clock: the quiet pauses before a write and the status line's time;
    // host may be null (no image can be chosen).
    PropertiesController(ProjectWorkspace *workspace, WorkspaceChangeSets *changeSets, Clock &clock,
                         PropertiesHost *host = nullptr, QObject *parent = nullptr);
    ~PropertiesController() override;

    // Published state.
    bool isEnabled() const { return m_isEnabled; }
    const std::optional<PropertiesElementSelection> &selection() const override { return m_selection; }
    PropertiesElementRect elementRect() const { return m_elementRect; }
    const std::optional<PickedElement> &sourceContext() const override { return m_sourceContext; }
    std::optional<PropertiesResolutionFailure> resolutionFailure() const override { return m_resolutionFailure; }

    PropertiesViewState &viewState() { return m_view; }
    const PropertiesViewState &viewState() const { return m_view; }
    PropertiesProjectFront &project() { return m_project; }
    // Text, attribute, icon and image edits of the selected element.
    PropertiesContentEdits &contentEdits() { return m_content; }
    const PropertiesContentEdits &contentEdits() const { return m_content; }
    const PropertiesProjectFront &project() const { return m_project; }
    // Style edits of the selected element, their scopes and their batch.
    PropertiesStyleEdits &styleEdits() { return m_style; }
    const PropertiesStyleEdits &styleEdits() const { return m_style; }

    const std::optional<PropertiesElementSelection> &restoreTarget() const { return m_restoreTarget; }

    // PreviewPropertiesController
    void setPropertiesPage(PropertiesPage *page) override { m_page = page; }
    void handlePropertiesSelection(const PropertiesElementSelection &selection) override;
    void handlePropertiesRect(const QString &handle, const PropertiesElementRect &rect) override;
    void reselectPropertiesAfterReload() override;

    // Selection.
    void setPropertiesInspectorEnabled(bool on);
    void clearPropertiesSelection();
    // The value shown: a pending one, else the element's computed one.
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
    // The element another tool picked (Inspect), by its mark or its id;
    // nothing when neither names one on the page.
    void selectPickedElement(const ReportedElement &picked);
    // The panel stays where it is: the element came through its own
    // navigation, or the panel has written it, until another element is
    // picked in the page. A panel that moved under the pointer would hand
    // the next click to the page.
    bool keepsPanelPlace() const { return m_keepPanelPlace; }
    // Said in the panel when the element also stands on other pages (a
    // shared header or footer): what its edits reach. None otherwise.
    const std::optional<QString> &sharedElementNote() const { return m_sharedElementNote; }

signals:
    void enabledChanged(bool enabled);
    void selectionChanged();
    void elementRectChanged();
    void sourceContextChanged();

private:
    // True when the element's place in the sources was found.
    bool resolvePropertiesSource(const PropertiesElementSelection &selection);
    // Another project: nothing of the last one's element carries over.
    void forgetProject();
    void noteSharedElement(const PropertiesElementSelection &selection);
    void adoptElementID(const QString &id);
    // The element found again is taken as the source from here on.
    void takeSource(const PickedElement &found);
    // The page changed so that the element can't be told any more: nothing
    // of it is written or reselected, and the panel says so.
    void letSourceGo();
    // PropertiesEditedElement
    bool sourceIsCurrent() const override { return m_selection && m_sourceContextHandle == m_selection->handle; }
    void patchPage(const QString &script) const override;
    void markupWritten() override { m_keepPanelPlace = true; }
    void writeBegun() override { m_keepPanelPlace = true; }
    void attributeWritten(const QString &name, const QString &value) override;
    // The page's text is another than the one the element was found in: it
    // is found again there by what was picked (ElementLocator::followed), or
    // let go. An id the panel gave it and an undo took away no longer names it.
    void findSourceAgain() override;
    void sourceWritten(const QString &pageText, qsizetype elementStart) override;
    // PropertiesStyledElement
    PropertiesPage *page() const override { return m_page; }
    void styleWritten(const std::optional<QString> &assignedID) override;

    PropertiesProjectFront m_project;
    PropertiesViewState m_view;
    PropertiesContentEdits m_content;
    PropertiesStyleEdits m_style;

    bool m_isEnabled = false;
    bool m_awaitingReloadReport = false;
    std::optional<PropertiesElementSelection> m_selection;
    PropertiesElementRect m_elementRect;
    std::optional<PickedElement> m_sourceContext;
    QString m_sourceContextHandle;
    std::optional<PropertiesResolutionFailure> m_resolutionFailure;

    PropertiesPage *m_page = nullptr;
    bool m_navigationPending = false;
    bool m_keepPanelPlace = false;
    // An id the panel wrote into the element, until the page reports the element again.
    std::optional<QString> m_adoptedID;
    std::optional<QString> m_sharedElementNote;
    std::optional<PropertiesElementSelection> m_restoreTarget;
    // Where the restore target stands in the sources, kept with it while the
    // selection is cleared: a reload reselects it by the mark of where it
    // stands now, never by its old place's.
    std::optional<PickedElement> m_restorePick;
};
