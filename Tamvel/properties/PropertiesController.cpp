#include "properties/PropertiesController.h"

#include "preview/InspectionContext.h"
#include "properties/IconMarkup.h"
#include "properties/ProjectImageFiles.h"
#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesMarkupWriter.h"
#include "properties/PropertiesPageScript.h"
#include "properties/PropertiesSourceCheck.h"
#include "properties/PropertiesStyleWriter.h"
#include "properties/PropertiesStylesheetLocator.h"
#include "properties/PropertyRelevance.h"
#include "properties/PropertyValueChecks.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <utility>

namespace {

const QString couldNotWrite = QStringLiteral("Tamvel couldn't write that change to your files.");
const QString couldNotFind = QStringLiteral("Tamvel couldn't find this element in your source files.");

} // namespace

PropertiesController::PropertiesController(ProjectWorkspace *workspace, WorkspaceChangeSets *changeSets,
                                           PropertiesHost *host, PropertiesWorkScheduler *scheduler, QObject *parent)
    : QObject(parent)
    , m_project(workspace, changeSets)
    , m_view(scheduler)
    , m_scheduler(scheduler)
    , m_content(*this, m_project, m_view, host)
{
    if (workspace) {
        connect(workspace, &ProjectWorkspace::projectOpened, this, &PropertiesController::forgetProject);
        connect(workspace, &ProjectWorkspace::untitledProjectStarted, this, &PropertiesController::forgetProject);
    }
}

PropertiesController::~PropertiesController() = default;

// MARK: scopes

void PropertiesController::setStateScope(PropertyStateScope scope)
{
    if (scope == m_stateScope)
        return;
    m_stateScope = scope;
    emit scopesChanged();
    flushPropertyEdits();
    m_batch.stateScope = m_stateScope;
    scopeChanged();
}

void PropertiesController::setBreakpointScope(PropertyBreakpointScope scope)
{
    if (scope == m_breakpointScope)
        return;
    m_breakpointScope = scope;
    emit scopesChanged();
    flushPropertyEdits();
    m_batch.breakpointScope = m_breakpointScope;
    scopeChanged();
}

void PropertiesController::scopeChanged()
{
    if (!m_pendingValues.isEmpty()) {
        m_pendingValues.clear();
        emit pendingValuesChanged();
    }
    refreshPropertiesLivePreview();
}

void PropertiesController::runPageScript(const QString &script) const
{
    if (m_page)
        m_page->runPropertiesScript(script);
}

void PropertiesController::selectFromPanel(const QString &script)
{
    m_navigationPending = m_page != nullptr;
    runPageScript(script);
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
        flushPropertyEdits();
        clearPropertiesSelection();
    }
    runPageScript(PropertiesPageScript::setEnabledScript(on));
}

void PropertiesController::handlePropertiesSelection(const PropertiesElementSelection &selection)
{
    const bool same = m_selection && m_selection->handle == selection.handle;
    const bool afterReload = std::exchange(m_awaitingReloadReport, false);
    // A reload brings back the element the panel stood beside.
    if (!afterReload) {
        if (std::exchange(m_navigationPending, false))
            m_keepPanelPlace = true;
        else if (!same)
            m_keepPanelPlace = false;
    }
    const bool anotherElement = !same && !afterReload;
    if (anotherElement)
        ++m_selectionGeneration;
    if (!same) {
        flushPropertyEdits();
        if (!m_pendingValues.isEmpty()) {
            m_pendingValues.clear();
            emit pendingValuesChanged();
        }
        // A state chosen for one element never silently targets the next.
        if (anotherElement)
            resetStateScope();
        resetBatch();
    } else if (afterReload && m_batch.edits.isEmpty() && !m_pendingValues.isEmpty()) {
        // The reloaded page shows the files as they are now, an undo included:
        // written values need no overlay, and an undone one must not linger.
        m_pendingValues.clear();
        emit pendingValuesChanged();
    }
    // Only the reloaded page tells whether the last write shows.
    std::optional<WrittenValues> written = std::exchange(m_writtenValues, std::nullopt);
    if (!afterReload)
        written.reset();
    m_selection = selection;
    m_restoreTarget = selection;
    m_adoptedID.reset();
    emit selectionChanged();
    if (!(m_elementRect == selection.rect)) {
        m_elementRect = selection.rect;
        emit elementRectChanged();
    }
    m_view.keepTabAmong(PropertyRelevance::relevantPropertiesTabs(selection));
    resolvePropertiesSource(selection);
    // A new page has lost the preview of edits still waiting to be written.
    if (same && afterReload && !m_pendingValues.isEmpty())
        refreshPropertiesLivePreview();
    if (written) {
        m_writtenValues = std::move(written);
        checkWrittenValues(selection);
    }
}

void PropertiesController::checkWrittenValues(const PropertiesElementSelection &reloaded)
{
    const WrittenValues written = *std::exchange(m_writtenValues, std::nullopt);
    QStringList unchanged;
    for (auto it = written.previous.cbegin(); it != written.previous.cend(); ++it)
        if (reloaded.computedStyles.value(it.key()) == it.value())
            unchanged.append(it.key());
    if (unchanged.isEmpty())
        return;
    QPointer<PropertiesController> self(this);
    const QString handle = reloaded.handle;
    const auto report = [self, handle, unchanged, written](const QMap<QString, PropertyOriginRecord> &winners) {
        if (!self || !self->m_selection || self->m_selection->handle != handle)
            return;
        QMap<QString, PropertyOriginRecord> lost;
        for (const QString &property : unchanged) {
            const PropertyOriginRecord winner = winners.value(property);
            if (!winner.selector.isEmpty() && winner.selector != written.selector)
                lost.insert(property, winner);
        }
        if (!lost.isEmpty())
            self->showStatus(lostValuesMessage(lost));
    };
    const bool asked = m_page
        && m_page->evaluatePropertiesScript(PropertiesPageScript::winningRulesScript(unchanged),
                                            [report](const QVariant &result) {
                                                report(PropertiesPageScript::winningRules(result));
                                            });
    if (!asked) {
        QMap<QString, PropertyOriginRecord> winners;
        for (const QString &property : unchanged)
            winners.insert(property, originRecord(reloaded, property));
        report(winners);
    }
}

QString PropertiesController::lostValuesMessage(const QMap<QString, PropertyOriginRecord> &lost)
{
    // One clause per winning rule, naming every property it kept.
    QStringList order;
    QMap<QString, QStringList> properties;
    for (auto it = lost.cbegin(); it != lost.cend(); ++it) {
        const QString rule = QChar(0x201c) + it->selector + QChar(0x201d)
            + (it->important ? QStringLiteral(" (!important)") : QString());
        if (!properties.contains(rule))
            order.append(rule);
        properties[rule].append(it.key());
    }
    QStringList clauses;
    for (const QString &rule : std::as_const(order))
        clauses.append(rule + QStringLiteral(" still wins for ") + properties.value(rule).join(QStringLiteral(", ")));
    return QStringLiteral("Written, but it doesn't show: ") + clauses.join(QStringLiteral("; ")) + u'.';
}

bool PropertiesController::resolvePropertiesSource(const PropertiesElementSelection &selection)
{
    if (m_project.projectFiles().isEmpty()) {
        m_sourceContext.reset();
        m_resolutionFailure = PropertiesResolutionFailure::noProject;
        emit sourceContextChanged();
        return false;
    }
    LiveInspectionSelection live;
    live.snippet = selection.snippet;
    live.tag = selection.tag;
    live.elementID = selection.elementID;
    live.className = selection.className;
    live.text = selection.text;
    live.occurrenceIndex = selection.occurrenceIndex;
    std::optional<InspectionMatch> match = resolveInspectionContext(live, m_project.projectFiles(), m_project.fileContents(), m_project.preferredFileID());
    // The resolver's best guess may be another element (one a script made has
    // no markup at all, or only a string in the script): only the element's
    // own markup in a page is ever written.
    if (match
        && (match->file.language != TarnProjectLanguage::html
            || !PropertiesSourceCheck::holdsElement(selection, currentTextOf(match->file, m_project.fileContents()), match->matchText,
                                                    match->occurrenceIndex)))
        match.reset();
    // The resolver compares text as written; the page reads references
    // ("&copy;") as their characters. The shown page first.
    if (!match) {
        QList<const TarnProjectFile *> pages;
        for (const TarnProjectFile &file : m_project.projectFiles())
            if (file.language == TarnProjectLanguage::html)
                (m_project.preferredFileID() == file.id ? pages.prepend(&file) : pages.append(&file));
        for (const TarnProjectFile *page : std::as_const(pages)) {
            if (const auto place = PropertiesSourceCheck::locateElement(selection, currentTextOf(*page, m_project.fileContents()))) {
                match = InspectionMatch{*page, place->matchText, place->occurrenceIndex};
                break;
            }
        }
    }
    m_sourceContextHandle = selection.handle;
    if (match) {
        m_resolutionFailure.reset();
        m_sourceContext = PropertiesSourceContext{match->file.id, match->file.path, match->matchText, match->occurrenceIndex};
    } else {
        m_sourceContext.reset();
        m_resolutionFailure = PropertiesResolutionFailure::notFoundInSource;
    }
    noteSharedElement(selection);
    emit sourceContextChanged();
    return m_sourceContext.has_value();
}

void PropertiesController::findSourceAgain()
{
    if (!m_selection)
        return;
    // The place found still opens a tag with the element's id: nothing to look for.
    if (const auto page = m_sourceContext ? m_project.pageText(m_sourceContext->htmlFileID) : std::nullopt) {
        const auto tag = PropertiesAttributeWriter::openingTagForMatch(m_sourceContext->matchText,
                                                                       m_sourceContext->occurrenceIndex, page->text);
        if (tag
            && PropertiesAttributeWriter::attributeValue(QStringLiteral("id"), tag->text).value_or(QString()).trimmed()
                == m_selection->elementID.trimmed())
            return;
    }
    if (resolvePropertiesSource(*m_selection) || !m_adoptedID || m_selection->elementID != *m_adoptedID)
        return;
    PropertiesElementSelection withoutID = *m_selection;
    withoutID.elementID.clear();
    if (!resolvePropertiesSource(withoutID))
        return;
    m_adoptedID.reset();
    m_selection = withoutID;
    m_restoreTarget = withoutID;
    emit selectionChanged();
}

void PropertiesController::noteSharedElement(const PropertiesElementSelection &selection)
{
    m_sharedElementNote.reset();
    if (!m_sourceContext)
        return;
    const QStringList others
        = PropertiesSourceCheck::otherPagesHolding(selection, m_sourceContext->htmlFileID, m_project.projectFiles(), m_project.fileContents());
    if (others.isEmpty())
        return;
    const QString where = others.size() == 1 ? QStringLiteral("Also on ") + others.first() + u'.'
                                             : QStringLiteral("Also on %1 other pages.").arg(others.size());
    // An id the copies share is one rule for all of them; a new id is this copy's alone.
    const QString id = selection.elementID.trimmed();
    m_sharedElementNote = id.isEmpty()
        ? where + QStringLiteral(" Edits here change it on this page only.")
        : where + QStringLiteral(" Styles go to its id rule (#") + id
            + QStringLiteral("), which those copies share; text and attributes change on this page only.");
}

void PropertiesController::resetStateScope()
{
    if (m_stateScope == PropertyStateScope::normal)
        return;
    m_stateScope = PropertyStateScope::normal;
    emit scopesChanged();
}

void PropertiesController::forgetProject()
{
    // The old project's edits cannot be written into the new one.
    if (m_cancelFlush) {
        m_cancelFlush();
        m_cancelFlush = nullptr;
    }
    m_writtenValues.reset();
    m_restoreTarget.reset();
    m_keepPanelPlace = false;
    resetStateScope();
    if (m_selection)
        clearPropertiesSelection();
    resetBatch();
}

void PropertiesController::handlePropertiesRect(const QString &handle, const PropertiesElementRect &rect)
{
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
    if (m_restoreTarget && m_page)
        runPageScript(PropertiesPageScript::reselectByIdentityScript(*m_restoreTarget));
}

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
    if (!m_pendingValues.isEmpty()) {
        m_pendingValues.clear();
        emit pendingValuesChanged();
    }
    resetBatch();
    runPageScript(PropertiesPageScript::clearPreviewScript());
}

QString PropertiesController::currentPropertyValue(const QString &property) const
{
    const auto pending = m_pendingValues.constFind(property);
    if (pending != m_pendingValues.cend())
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
    if (kind == Kind::boxSides || kind == Kind::corners) {
        const QMap<QString, QString> values = currentPropertyValues(properties);
        for (const QString &property : properties)
            look.values << values.value(property);
    } else {
        look.values << currentPropertyValue(PropertiesPanelModel::rowValueProperty(definition));
    }
    look.origin = propertyOrigin(PropertiesPanelModel::rowOriginProperty(definition));
    look.overridden = PropertiesPanelModel::isRowOverridden(properties, pendingValues(), selection());
    return look;
}

PropertyOriginRecord PropertiesController::propertyOrigin(const QString &property) const
{
    if (!m_selection)
        return {};
    return originRecord(*m_selection, property);
}

// MARK: style edits

void PropertiesController::resetBatch()
{
    m_batch = PropertyEditBatch{m_stateScope, m_breakpointScope, {}};
}

void PropertiesController::recordEdit(const QString &property, const QString &value)
{
    auto existing = m_batch.edits.find(property);
    if (existing != m_batch.edits.end()) {
        existing->value = value;
        return;
    }
    const QString previous = m_selection ? m_selection->computedStyles.value(property) : QString();
    m_batch.edits.insert(property, PropertyEdit{property, value, previous});
}

void PropertiesController::applyPropertyValues(const QMap<QString, QString> &values, bool commitNow)
{
    if (!m_selection)
        return;
    // A later value supersedes one still waiting for the page's answer.
    const quint64 serial = ++m_applySerial;
    // While typing, a value that can't be used yet is only not shown; a
    // finished one is refused out loud.
    QStringList broken;
    std::optional<QString> refusal;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (std::optional<QString> reason = PropertyValueChecks::breakoutRefusal(it.key(), it.value())) {
            broken.append(it.key());
            if (!refusal)
                refusal = reason;
        }
    }
    if (!broken.isEmpty()) {
        refuseValues(broken, commitNow ? refusal : std::nullopt);
        return;
    }
    QPointer<PropertiesController> self(this);
    // The page may reload meanwhile and report the same element anew.
    const quint64 generation = m_selectionGeneration;
    const PropertyStateScope state = m_stateScope;
    const PropertyBreakpointScope breakpoint = m_breakpointScope;
    const bool asked = m_page
        && m_page->evaluatePropertiesScript(
            PropertiesPageScript::unsupportedValuesScript(values),
            [self, serial, generation, state, breakpoint, values, commitNow](const QVariant &result) {
                if (!self || self->m_applySerial != serial || !self->m_selection
                    || self->m_selectionGeneration != generation || self->m_stateScope != state
                    || self->m_breakpointScope != breakpoint)
                    return;
                const QStringList refused = result.toStringList();
                if (refused.isEmpty()) {
                    self->applyAcceptedValues(values, commitNow);
                    return;
                }
                const QString &first = refused.first();
                self->refuseValues(refused, commitNow ? std::optional<QString>(PropertyValueChecks::unsupportedRefusal(
                                                            first, values.value(first)))
                                                      : std::nullopt);
            });
    if (!asked)
        applyAcceptedValues(values, commitNow);
}

void PropertiesController::refuseValues(const QStringList &properties, const std::optional<QString> &message)
{
    bool changed = false;
    for (const QString &property : properties)
        if (m_batch.edits.remove(property) > 0 && m_pendingValues.remove(property) > 0)
            changed = true;
    if (changed) {
        emit pendingValuesChanged();
        refreshPropertiesLivePreview();
    }
    if (message) {
        showStatus(*message);
        emit valuesRefused(properties);
    }
}

void PropertiesController::applyAcceptedValues(const QMap<QString, QString> &values, bool commitNow)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto pending = m_pendingValues.constFind(it.key());
        if (pending != m_pendingValues.cend() && *pending == it.value() && !commitNow)
            continue;
        m_pendingValues.insert(it.key(), it.value());
        emit pendingValuesChanged();
        recordEdit(it.key(), it.value());
    }
    refreshPropertiesLivePreview();
    if (commitNow)
        flushPropertyEdits();
    else
        scheduleIdleFlush();
}

void PropertiesController::clearPropertyValues(const QStringList &properties)
{
    if (!m_selection)
        return;
    for (const QString &property : properties) {
        if (m_pendingValues.remove(property) > 0)
            emit pendingValuesChanged();
        recordEdit(property, QString());
    }
    refreshPropertiesLivePreview();
    flushPropertyEdits();
}

void PropertiesController::refreshPropertiesLivePreview()
{
    if (!m_selection || m_selection->handle.isEmpty())
        return;
    const QString css = PropertiesStyleWriter::previewCSS(m_selection->handle, m_batch.stateScope,
                                                          m_batch.breakpointScope, m_pendingValues);
    patchPage(PropertiesPageScript::previewScript(css));
}

void PropertiesController::scheduleIdleFlush()
{
    if (m_cancelFlush)
        m_cancelFlush();
    QPointer<PropertiesController> self(this);
    m_cancelFlush = scheduleWork(m_scheduler, this, idleFlushDelay, [self] {
        if (!self)
            return;
        self->m_cancelFlush = nullptr;
        self->flushPropertyEdits();
    });
}

void PropertiesController::flushPropertyEdits()
{
    if (m_cancelFlush) {
        m_cancelFlush();
        m_cancelFlush = nullptr;
    }
    if (m_batch.edits.isEmpty())
        return;
    findSourceAgain();
    if (!m_selection || !m_sourceContext) {
        resetBatch();
        if (m_selection && m_resolutionFailure == PropertiesResolutionFailure::notFoundInSource)
            showStatus(couldNotFind);
        return;
    }
    const PropertyEditBatch old = m_batch;
    resetBatch();
    const std::optional<PropertiesStyleWriter::Plan> plan =
        PropertiesStyleWriter::plan(*m_selection, *m_sourceContext, old, m_project.projectFiles(), m_project.fileContents());
    if (!plan) {
        showStatus(couldNotWrite);
        return;
    }
    const QString summary = propertyEditSummary(old, plan->selector);
    const QStringList notes = m_project.commit(plan->operations, summary);
    if (!notes.isEmpty()) {
        showStatus(notes.first());
        return;
    }
    m_keepPanelPlace = true;
    if (plan->assignedElementID)
        adoptElementID(*plan->assignedElementID);
    const QString said = plan->notes.isEmpty() ? summary : plan->notes.join(u' ');
    showStatus(said);
    // Whether the page shows it is known once it has reloaded from the files.
    if (old.stateScope == PropertyStateScope::normal && old.breakpointScope == PropertyBreakpointScope::all) {
        WrittenValues written{plan->selector, {}, said};
        for (const auto &declaration : declarationsToSet(old))
            written.previous.insert(declaration.first, old.edits.value(declaration.first).previousValue);
        if (!written.previous.isEmpty())
            m_writtenValues = written;
    }
}

QString PropertiesController::propertyEditSummary(const PropertyEditBatch &batch, const QString &label)
{
    QStringList names;
    for (const auto &declaration : declarationsToSet(batch))
        names.append(declaration.first);
    names.append(propertiesToRemove(batch));
    if (names.isEmpty())
        return QStringLiteral("Updated ") + label;
    if (names.size() == 1 && declarationsToSet(batch).isEmpty())
        return QStringLiteral("Removed ") + names.first() + QStringLiteral(" from ") + label;
    if (names.size() == 1)
        return QStringLiteral("Set ") + names.first() + QStringLiteral(" on ") + label;
    return QStringLiteral("Updated %1 properties on ").arg(names.size()) + label;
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
    m_selection->elementID = id;
    m_adoptedID = id;
    m_restoreTarget = m_selection;
    emit selectionChanged();
}
