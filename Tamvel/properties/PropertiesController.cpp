/*
 * Holds the element reported by the page together with its place in the project's sources, and
 * keeps the two in step as pages are written, undone or reloaded. A report enters through
 * handlePropertiesSelection, which stores the element, searches the sources for it and tells the
 * style edits before and after. Writes come back through the written callbacks, which move the
 * stored place or adopt a new id. Beside the live selection stands a restore target with its own
 * source place; it outlives a cleared selection and lets a reload bring the element back.
 */
#include "properties/PropertiesController.h"

#include "markup/SourceElements.h"
#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesPageScript.h"
#include "properties/PropertyRelevance.h"
#include "workspace/ElementLocator.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

#include <utility>

namespace {

// The element as the source is searched for it.
ReportedElement inspectedElement(const PropertiesElementSelection &selection)
{
    ReportedElement element;
    element.snippet = selection.snippet;
    element.tag = selection.tag;
    element.elementID = selection.elementID;
    element.className = selection.className;
    element.text = selection.text;
    element.occurrenceIndex = selection.occurrenceIndex;
    element.attributes = selection.attributes;
    element.sourceMark = selection.sourceMark;
    return element;
}

} // namespace

// The edits receive references to m_project and m_view, which the class declares before them, so
// both exist when the edits are built. A null workspace leaves the project signals unconnected.
PropertiesController::PropertiesController(ProjectWorkspace *workspace, WorkspaceChangeSets *changeSets, Clock &clock,
                                           PropertiesHost *host, QObject *parent)
    : QObject(parent)
    , m_project(workspace, changeSets)
    , m_view(clock)
    , m_content(*this, m_project, m_view, host)
    , m_style(*this, m_project, m_view, clock)
{
    if (workspace) {
        connect(workspace, &ProjectWorkspace::projectOpened, this, &PropertiesController::forgetProject);
        connect(workspace, &ProjectWorkspace::untitledProjectStarted, this, &PropertiesController::forgetProject);
    }
}

PropertiesController::~PropertiesController() = default;

void PropertiesController::runPageScript(const QString &script) const
{
    if (m_page)
        m_page->runPropertiesScript(script);
}

void PropertiesController::selectFromPanel(const QString &script)
{
    // Raised before the script runs, so the report it causes finds the flag. Without a page no
    // report would follow, and the flag would wrongly mark a later pick as navigation.
    m_navigationPending = m_page != nullptr;
    runPageScript(script);
}

// Ignored while the inspector is off. The navigation flag is not raised here, so a new element
// that comes back counts as a pick in the page and releases the panel's place.
void PropertiesController::selectPickedElement(const ReportedElement &picked)
{
    if (m_isEnabled)
        runPageScript(PropertiesPageScript::selectPickedScript(picked.elementID, SourceElements::markValue(picked.sourceMark)));
}

void PropertiesController::patchPage(const QString &script) const
{
    runPageScript(script);
    if (m_page)
        m_page->propertiesPagePatched();
}

// MARK: enabling and selection

void PropertiesController::setPropertiesInspectorEnabled(bool on)
{
    if (on == m_isEnabled)
        return;
    m_isEnabled = on;
    emit enabledChanged(on);
    if (on) {
        m_view.clearStatus();
    } else {
        // Flushed while the selection and its source place are still held: clearing drops both,
        // and the pending style values belong to them.
        m_style.flush();
        clearPropertiesSelection();
    }
    runPageScript(PropertiesPageScript::setEnabledScript(on));
}

void PropertiesController::handlePropertiesSelection(const PropertiesElementSelection &selection)
{
    const bool same = m_selection && m_selection->handle == selection.handle;
    // Reading the flag also lowers it, so one reload accounts for one report and the next is
    // judged as a pick or a navigation.
    const bool afterReload = std::exchange(m_awaitingReloadReport, false);
    // A reload brings back the element the panel stood beside.
    if (!afterReload) {
        if (std::exchange(m_navigationPending, false))
            m_keepPanelPlace = true;
        else if (!same)
            m_keepPanelPlace = false;
    }
    // The style edits settle with the old element in the same step as it goes.
    m_style.elementReporting(same, afterReload);
    m_selection = selection;
    m_restoreTarget = selection;
    // The fresh report carries the page's own id, so there is no longer a panel-given one to
    // withdraw later.
    m_adoptedID.reset();
    // Listeners run before the new source search and can still see the last element's
    // m_sourceContext; sourceIsCurrent() tells the two apart by handle.
    emit selectionChanged();
    if (!(m_elementRect == selection.rect)) {
        m_elementRect = selection.rect;
        emit elementRectChanged();
    }
    m_view.keepTabAmong(PropertyRelevance::relevantPropertiesTabs(selection));
    resolvePropertiesSource(selection);
    m_style.elementReported(selection, same, afterReload);
}

bool PropertiesController::resolvePropertiesSource(const PropertiesElementSelection &selection)
{
    // With no files there is nothing to search, and noProject keeps this case apart from an
    // element that was searched for and not found.
    if (m_project.projectFiles().isEmpty()) {
        m_sourceContext.reset();
        m_resolutionFailure = PropertiesResolutionFailure::noProject;
        emit sourceContextChanged();
        return false;
    }
    const std::optional<PickedElement> found = ElementLocator::resolve(
        inspectedElement(selection), m_project.projectFiles(), m_project.fileContents(), m_project.preferredFileID());
    m_sourceContextHandle = selection.handle;
    m_sourceContext = found;
    // Stored even when nothing was found: an empty pick makes a reload ask the page by what it
    // showed instead of by a mark.
    m_restorePick = found;
    if (found)
        m_resolutionFailure.reset();
    else
        m_resolutionFailure = PropertiesResolutionFailure::notFoundInSource;
    // Reads m_sourceContext, so it runs after the assignment, and before the signal so that
    // listeners find the matching note.
    noteSharedElement(selection);
    emit sourceContextChanged();
    return m_sourceContext.has_value();
}

void PropertiesController::findSourceAgain()
{
    if (!m_selection || !m_sourceContext)
        return;
    const auto page = m_project.pageText(m_sourceContext->fileID);
    // A page that is gone counts the same as an element that cannot be followed: both let the
    // source go.
    const std::optional<PickedElement> found = page ? ElementLocator::followed(*m_sourceContext, page->text) : std::nullopt;
    if (!found) {
        letSourceGo();
        return;
    }
    takeSource(*found);
}

// elementStart is an offset into pageText, so it means something only while the workspace holds
// exactly that text. Otherwise, or when no place can be derived from it, the search from what was
// picked takes over.
void PropertiesController::sourceWritten(const QString &pageText, qsizetype elementStart)
{
    if (!m_sourceContext)
        return;
    const auto page = m_project.pageText(m_sourceContext->fileID);
    // The workspace holds what the panel wrote: the element is where the write put it.
    if (page && page->text == pageText) {
        if (const auto moved = ElementLocator::placedAfterWrite(*m_sourceContext, pageText, elementStart)) {
            takeSource(*moved);
            return;
        }
    }
    findSourceAgain();
}

void PropertiesController::takeSource(const PickedElement &found)
{
    if (m_sourceContext == found)
        return;
    m_sourceContext = found;
    m_restorePick = found;
    // An id the panel gave the element names it only while its page writes it.
    if (m_adoptedID && m_selection && m_selection->elementID == *m_adoptedID
        && ElementLocator::ownID(found, found.readIn) != *m_adoptedID) {
        // For example, the panel wrote the id "hero" and an undo removed it: the tag's own id no
        // longer equals "hero", so the selection and the restore target both lose it and a reload
        // does not look for it.
        m_adoptedID.reset();
        m_selection->elementID.clear();
        m_restoreTarget = m_selection;
        emit selectionChanged();
    }
    emit sourceContextChanged();
}

// m_selection stays, so the panel can still show the element while m_resolutionFailure gives the
// reason it cannot be written.
void PropertiesController::letSourceGo()
{
    m_sourceContext.reset();
    // A pick let go is never selected again by what it looked like: a look-alike would be.
    m_restoreTarget.reset();
    m_restorePick.reset();
    m_sharedElementNote.reset();
    m_resolutionFailure = PropertiesResolutionFailure::changedInSource;
    m_view.showStatus(letGoStatus());
    emit sourceContextChanged();
}

void PropertiesController::noteSharedElement(const PropertiesElementSelection &selection)
{
    m_sharedElementNote.reset();
    if (!m_sourceContext)
        return;
    const QStringList others = ElementLocator::otherPagesHolding(inspectedElement(selection), m_sourceContext->fileID,
                                                                 m_project.projectFiles(), m_project.fileContents());
    if (others.isEmpty())
        return;
    // One other page is named, several are counted: a single entry "about.html" gives "Also on
    // about.html.", three entries give "Also on 3 other pages."
    const QString where = others.size() == 1 ? QStringLiteral("Also on ") + others.first() + u'.'
                                             : QStringLiteral("Also on %1 other pages.").arg(others.size());
    // An id the copies share is one rule for all of them; a new id is this copy's alone.
    const QString id = selection.elementID.trimmed();
    m_sharedElementNote = id.isEmpty()
        ? where + QStringLiteral(" Edits here change it on this page only.")
        : where + QStringLiteral(" Styles go to its id rule (#") + id
            + QStringLiteral("), which those copies share; text and attributes change on this page only.");
}

void PropertiesController::forgetProject()
{
    m_style.projectForgotten();
    // clearPropertiesSelection keeps the restore target and its pick, so they are dropped here;
    // otherwise a reload in the new project could reselect the old element.
    m_restoreTarget.reset();
    m_restorePick.reset();
    m_keepPanelPlace = false;
    if (m_selection)
        clearPropertiesSelection();
}

void PropertiesController::handlePropertiesRect(const QString &handle, const PropertiesElementRect &rect)
{
    // A rectangle for another handle, such as one sent before the selection moved on, must not
    // displace the current element's.
    if (!m_selection || m_selection->handle != handle)
        return;
    if (rect == m_elementRect)
        return;
    m_elementRect = rect;
    emit elementRectChanged();
}

void PropertiesController::reselectPropertiesAfterReload()
{
    if (!m_isEnabled)
        return;
    runPageScript(PropertiesPageScript::setEnabledScript(true));
    m_awaitingReloadReport = true;
    if (!m_restoreTarget || !m_page)
        return;
    if (!m_restorePick) {
        // Never found in the sources: the page is asked for what it showed.
        runPageScript(PropertiesPageScript::reselectByIdentityScript(*m_restoreTarget));
        return;
    }
    // The page built from the text as it is now marks the element where it
    // stands there; where that can't be told, nothing is reselected.
    const auto page = m_project.pageText(m_restorePick->fileID);
    const QString mark = page ? ElementLocator::markNow(*m_restorePick, page->text) : QString();
    if (mark.isEmpty()) {
        m_restoreTarget.reset();
        m_restorePick.reset();
        // letSourceGo also clears the live selection's source and signals it; without both there
        // is just the sentence to show.
        if (m_selection && m_sourceContext)
            letSourceGo();
        else
            m_view.showStatus(letGoStatus());
        return;
    }
    runPageScript(PropertiesPageScript::reselectByIdentityScript(*m_restoreTarget, mark));
}

// The restore target and its pick survive this, so a reload can still bring the element back once
// the inspector is on again.
void PropertiesController::clearPropertiesSelection()
{
    m_selection.reset();
    emit selectionChanged();
    if (!(m_elementRect == PropertiesElementRect{})) {
        m_elementRect = {};
        emit elementRectChanged();
    }
    m_sourceContext.reset();
    m_resolutionFailure.reset();
    m_sharedElementNote.reset();
    emit sourceContextChanged();
    m_style.selectionCleared();
    runPageScript(PropertiesPageScript::clearPreviewScript());
}

QString PropertiesController::currentPropertyValue(const QString &property) const
{
    // Presence decides, not content: a pending empty string is returned as it is and hides the
    // computed value.
    const auto pending = m_style.pendingValues().constFind(property);
    if (pending != m_style.pendingValues().cend())
        return *pending;
    if (!m_selection)
        return {};
    return m_selection->computedStyles.value(property);
}

QMap<QString, QString> PropertiesController::currentPropertyValues(const QStringList &properties) const
{
    QMap<QString, QString> values;
    for (const QString &property : properties)
        values.insert(property, currentPropertyValue(property));
    return values;
}

PropertiesPanelModel::RowLook PropertiesController::rowLook(const PropertyDefinition &definition) const
{
    using Kind = PropertyControlKind::Kind;
    const QStringList properties = PropertiesPanelModel::rowProperties(definition);
    PropertiesPanelModel::RowLook look;
    const Kind kind = definition.control.kind;
    // These rows carry one value per property, so four listed properties give four values; other
    // rows carry one. The values are looked up in the list's order because a QMap iterates by key.
    if (kind == Kind::boxSides || kind == Kind::corners) {
        const QMap<QString, QString> values = currentPropertyValues(properties);
        for (const QString &property : properties)
            look.values << values.value(property);
    } else {
        look.values << currentPropertyValue(PropertiesPanelModel::rowValueProperty(definition));
    }
    look.origin = propertyOrigin(PropertiesPanelModel::rowOriginProperty(definition));
    look.overridden = PropertiesPanelModel::isRowOverridden(properties, m_style.pendingValues(), selection());
    return look;
}

PropertyOriginRecord PropertiesController::propertyOrigin(const QString &property) const
{
    if (!m_selection)
        return {};
    return originRecord(*m_selection, property);
}

void PropertiesController::styleWritten(const std::optional<QString> &assignedID)
{
    m_keepPanelPlace = true;
    if (assignedID)
        adoptElementID(*assignedID);
}

void PropertiesController::attributeWritten(const QString &name, const QString &value)
{
    m_keepPanelPlace = true;
    if (name == QLatin1String("id"))
        adoptElementID(value);
    // The panel shows attributes as the source writes them.
    emit sourceContextChanged();
}

void PropertiesController::adoptElementID(const QString &id)
{
    if (!m_selection)
        return;
    // The page has not reported this id yet, so the held selection is changed directly.
    // m_adoptedID marks the id as the panel's, which lets takeSource withdraw it, and the restore
    // target follows so that a reload looks for the new id.
    m_selection->elementID = id;
    m_adoptedID = id;
    m_restoreTarget = m_selection;
    emit selectionChanged();
}
