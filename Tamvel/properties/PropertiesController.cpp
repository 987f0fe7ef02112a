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
#include <QTimer>

#include <utility>

namespace {

const QString couldNotWrite = QStringLiteral("Tamvel couldn't write that change to your files.");
const QString couldNotFind = QStringLiteral("Tamvel couldn't find this element in your source files.");
const QString noProjectFolder = QStringLiteral("Open a project folder before uploading images.");

QString positionName(PropertiesIconPosition position)
{
    return position == PropertiesIconPosition::leading ? QStringLiteral("leading") : QStringLiteral("trailing");
}

QString kindName(PropertiesIconKind kind)
{
    switch (kind) {
    case PropertiesIconKind::none: return QStringLiteral("none");
    case PropertiesIconKind::glyph: return QStringLiteral("glyph");
    case PropertiesIconKind::iconClass: return QStringLiteral("iconClass");
    case PropertiesIconKind::svg: return QStringLiteral("svg");
    case PropertiesIconKind::image: return QStringLiteral("image");
    }
    return QStringLiteral("none");
}

bool isGlyph(char32_t scalar)
{
    return IconMarkup::isIconGlyphScalar(scalar);
}

} // namespace

PropertiesController::PropertiesController(ProjectWorkspace *workspace, WorkspaceChangeSets *changeSets,
                                           PropertiesHost *host, PropertiesWorkScheduler *scheduler, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_changeSets(changeSets)
    , m_host(host)
    , m_scheduler(scheduler)
{
    if (workspace) {
        connect(workspace, &ProjectWorkspace::projectOpened, this, &PropertiesController::forgetProject);
        connect(workspace, &ProjectWorkspace::untitledProjectStarted, this, &PropertiesController::forgetProject);
    }
}

PropertiesController::~PropertiesController() = default;

std::function<void()> PropertiesController::schedule(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (m_scheduler)
        return m_scheduler->schedule(delay, std::move(work));
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    timer->start(delay);
    QPointer<QTimer> guard(timer);
    return [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
}

// MARK: the open project

const QList<TarnProjectFile> &PropertiesController::projectFiles() const
{
    static const QList<TarnProjectFile> none;
    return m_workspace ? m_workspace->projectFiles() : none;
}

const ProjectFileContents &PropertiesController::fileContents() const
{
    static const ProjectFileContents none;
    return m_workspace ? m_workspace->fileContents() : none;
}

std::optional<QUrl> PropertiesController::projectRootURL() const
{
    if (!m_workspace || m_workspace->projectRootPath().isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(m_workspace->projectRootPath());
}

std::optional<QUuid> PropertiesController::preferredFileID() const
{
    if (m_shownPageFileID)
        return m_shownPageFileID;
    if (m_workspace && m_workspace->selectedFile())
        return m_workspace->selectedFile()->id;
    return std::nullopt;
}

// MARK: published fields

void PropertiesController::setPanelCollapsed(bool collapsed)
{
    if (collapsed == m_isPanelCollapsed)
        return;
    m_isPanelCollapsed = collapsed;
    emit panelCollapsedChanged();
}

void PropertiesController::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    emit searchQueryChanged();
}

void PropertiesController::setStateScope(PropertyStateScope scope)
{
    const PropertyStateScope previous = m_stateScope;
    m_stateScope = scope;
    emit scopesChanged();
    setPropertiesStateScope(previous);
}

void PropertiesController::setBreakpointScope(PropertyBreakpointScope scope)
{
    const PropertyBreakpointScope previous = m_breakpointScope;
    m_breakpointScope = scope;
    emit scopesChanged();
    setPropertiesBreakpointScope(previous);
}

void PropertiesController::storeBreakpointScope(PropertyBreakpointScope scope)
{
    if (scope == m_breakpointScope)
        return;
    m_breakpointScope = scope;
    emit scopesChanged();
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
        if (m_statusMessage) {
            m_statusMessage.reset();
            emit statusMessageChanged();
        }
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
    ensureValidPropertiesTab(selection);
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
            self->showPropertiesStatus(lostValuesMessage(lost));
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

void PropertiesController::ensureValidPropertiesTab(const PropertiesElementSelection &selection)
{
    const QList<PropertiesTab> tabs = PropertyRelevance::relevantPropertiesTabs(selection);
    for (const PropertiesTab &tab : tabs)
        if (tab.id == m_activeTabID)
            return;
    m_activeTabID = tabs.isEmpty() ? QStringLiteral("content") : tabs.first().id;
    emit activeTabChanged();
}

bool PropertiesController::resolvePropertiesSource(const PropertiesElementSelection &selection)
{
    if (projectFiles().isEmpty()) {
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
    std::optional<InspectionMatch> match = resolveInspectionContext(live, projectFiles(), fileContents(), preferredFileID());
    // The resolver's best guess may be another element (one a script made has
    // no markup at all, or only a string in the script): only the element's
    // own markup in a page is ever written.
    if (match
        && (match->file.language != TarnProjectLanguage::html
            || !PropertiesSourceCheck::holdsElement(selection, currentTextOf(match->file, fileContents()), match->matchText,
                                                    match->occurrenceIndex)))
        match.reset();
    // The resolver compares text as written; the page reads references
    // ("&copy;") as their characters. The shown page first.
    if (!match) {
        QList<const TarnProjectFile *> pages;
        for (const TarnProjectFile &file : projectFiles())
            if (file.language == TarnProjectLanguage::html)
                (preferredFileID() == file.id ? pages.prepend(&file) : pages.append(&file));
        for (const TarnProjectFile *page : std::as_const(pages)) {
            if (const auto place = PropertiesSourceCheck::locateElement(selection, currentTextOf(*page, fileContents()))) {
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
    if (const std::optional<PageElement> page = pageElement()) {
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
        = PropertiesSourceCheck::otherPagesHolding(selection, m_sourceContext->htmlFileID, projectFiles(), fileContents());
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

void PropertiesController::selectPropertiesTab(const QString &tabID)
{
    if (tabID == m_activeTabID)
        return;
    setSearchQuery(QString());
    m_activeTabID = tabID;
    emit activeTabChanged();
}

bool PropertiesController::hasPropertiesSearchQuery() const
{
    return !m_searchQuery.trimmed().isEmpty();
}

void PropertiesController::showPropertiesStatus(const QString &message)
{
    m_statusMessage = message;
    emit statusMessageChanged();
    if (m_cancelStatus)
        m_cancelStatus();
    QPointer<PropertiesController> self(this);
    m_cancelStatus = schedule(statusClearDelay, [self] {
        if (!self)
            return;
        self->m_cancelStatus = nullptr;
        self->m_statusMessage.reset();
        emit self->statusMessageChanged();
    });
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
        showPropertiesStatus(*message);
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
    m_cancelFlush = schedule(idleFlushDelay, [self] {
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
            showPropertiesStatus(couldNotFind);
        return;
    }
    const PropertyEditBatch old = m_batch;
    resetBatch();
    const std::optional<PropertiesStyleWriter::Plan> plan =
        PropertiesStyleWriter::plan(*m_selection, *m_sourceContext, old, projectFiles(), fileContents());
    if (!plan) {
        showPropertiesStatus(couldNotWrite);
        return;
    }
    const QString summary = propertyEditSummary(old, plan->selector);
    const QStringList notes = commit(plan->operations, summary);
    if (!notes.isEmpty()) {
        showPropertiesStatus(notes.first());
        return;
    }
    m_keepPanelPlace = true;
    if (plan->assignedElementID)
        adoptElementID(*plan->assignedElementID);
    const QString said = plan->notes.isEmpty() ? summary : plan->notes.join(u' ');
    showPropertiesStatus(said);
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

void PropertiesController::setPropertiesStateScope(PropertyStateScope previous)
{
    if (m_stateScope == previous)
        return;
    flushPropertyEdits();
    m_batch.stateScope = m_stateScope;
    if (!m_pendingValues.isEmpty()) {
        m_pendingValues.clear();
        emit pendingValuesChanged();
    }
    refreshPropertiesLivePreview();
}

void PropertiesController::setPropertiesBreakpointScope(PropertyBreakpointScope previous)
{
    if (m_breakpointScope == previous)
        return;
    flushPropertyEdits();
    m_batch.breakpointScope = m_breakpointScope;
    if (!m_pendingValues.isEmpty()) {
        m_pendingValues.clear();
        emit pendingValuesChanged();
    }
    refreshPropertiesLivePreview();
}

QStringList PropertiesController::commit(const AIFileOperations &operations, const QString &summary)
{
    if (!m_changeSets)
        return {couldNotWrite};
    return messagesOf(m_changeSets->applyEdit(operations, ChangeSetOrigin::panel, summary));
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

// MARK: content edits

std::optional<PropertiesController::PageElement> PropertiesController::pageElement() const
{
    if (!m_sourceContext)
        return std::nullopt;
    for (const TarnProjectFile &file : projectFiles())
        if (file.id == m_sourceContext->htmlFileID)
            return PageElement{file, currentTextOf(file, fileContents())};
    return std::nullopt;
}

QStringList PropertiesController::writeElementInner(const QString &summary,
                                                    const std::function<QString(const QString &)> &rewrite)
{
    const std::optional<PageElement> page = pageElement();
    if (!page)
        return {couldNotFind};
    const auto span = PropertiesMarkupWriter::elementSpan(m_sourceContext->matchText, m_sourceContext->occurrenceIndex,
                                                          page->text);
    if (!span)
        return {QStringLiteral("Tamvel couldn't locate this element's markup in ") + page->file.path + u'.'};
    const qsizetype start = span->innerRange.start;
    const qsizetype length = span->innerRange.end - span->innerRange.start;
    const QString inner = page->text.mid(start, length);
    const QString newInner = rewrite(inner);
    if (newInner == inner)
        return {};
    QString newText = page->text;
    newText.replace(start, length, newInner);
    const QStringList notes = commit({AIFileOperation{page->file.path, newText, page->text}}, summary);
    if (notes.isEmpty())
        m_keepPanelPlace = true;
    return notes;
}

void PropertiesController::setPropertiesText(const QString &text)
{
    if (!m_selection)
        return;
    patchPage(PropertiesPageScript::setTextScript(text));
    const QString summary = QStringLiteral("Changed text on ") + selectionDisplayLabel(*m_selection);
    const QStringList notes = writeElementInner(
        summary, [&text](const QString &inner) { return PropertiesMarkupWriter::replacingDirectText(text, inner); });
    showPropertiesStatus(notes.isEmpty() ? QStringLiteral("Updated text") : notes.first());
}

void PropertiesController::setPropertiesIcon(PropertiesIconKind kind, const QString &value,
                                             PropertiesIconPosition position)
{
    if (!m_selection)
        return;
    const QString markup = IconMarkup::iconMarkup(kind, value);
    patchPage(PropertiesPageScript::setIconScript(markup, positionName(position), kindName(kind)));
    const QString word = kind == PropertiesIconKind::none ? QStringLiteral("Removed icon") : QStringLiteral("Updated icon");
    const QString summary = word + QStringLiteral(" on ") + selectionDisplayLabel(*m_selection);
    const QStringList notes = writeElementInner(summary, [&](const QString &inner) {
        return applyingIconToInnerMarkup(inner, kind, value, position, markup);
    });
    showPropertiesStatus(notes.isEmpty() ? word : notes.first());
}

QString PropertiesController::applyingIconToInnerMarkup(const QString &inner, PropertiesIconKind kind,
                                                        const QString &value, PropertiesIconPosition position,
                                                        const QString &markup)
{
    using namespace PropertiesMarkupWriter;
    if (kind == PropertiesIconKind::glyph) {
        const QString base = settingIconMarkup(QString(), PropertiesIconPosition::leading, inner);
        const QString text = directText(base);
        const QString newText = composingGlyphText(value, position, text, isGlyph);
        return replacingDirectText(newText, base);
    }
    const QString text = directText(inner);
    const QString stripped = removingIconGlyphs(text, isGlyph).trimmed();
    const QString base = stripped == text ? inner : replacingDirectText(stripped, inner);
    return settingIconMarkup(markup, position, base);
}

void PropertiesController::setPropertiesAttribute(const QString &name, const QString &value, bool skipPage)
{
    writeAttribute(name, value, skipPage);
}

std::optional<QString> PropertiesController::writeAttribute(const QString &name, const QString &value, bool skipPage)
{
    if (!m_sourceContext) {
        if (m_selection)
            showPropertiesStatus(couldNotFind);
        return couldNotFind;
    }
    if (const std::optional<QString> refusal = PropertyValueChecks::attributeRefusal(name, value)) {
        showPropertiesStatus(*refusal);
        return refusal;
    }
    if (!skipPage)
        patchPage(PropertiesPageScript::setAttributeScript(name, value));
    const std::optional<PageElement> page = pageElement();
    if (!page)
        return couldNotFind;
    const QString &matchText = m_sourceContext->matchText;
    std::optional<PropertiesAttributeWriter::OpeningTag> tag;
    if (!matchText.isEmpty()) {
        const auto range = PropertiesAttributeWriter::rangeOfOccurrence(matchText, m_sourceContext->occurrenceIndex, page->text);
        if (range)
            tag = PropertiesAttributeWriter::enclosingOpeningTag(range->start, page->text);
    }
    if (!tag) {
        const QString message = QStringLiteral("Tamvel couldn't find this element's tag in ") + page->file.path + u'.';
        showPropertiesStatus(message);
        return message;
    }
    const QString newTag = PropertiesAttributeWriter::settingAttribute(name, value, tag->text);
    if (newTag == tag->text)
        return std::nullopt;
    QString newText = page->text;
    newText.replace(tag->range.start, tag->range.end - tag->range.start, newTag);
    const QString summary = QStringLiteral("Set ") + name + QStringLiteral(" on ") + tag->tagName;
    const QStringList notes = commit({AIFileOperation{page->file.path, newText, page->text}}, summary);
    if (!notes.isEmpty()) {
        showPropertiesStatus(notes.first());
        return notes.first();
    }
    m_keepPanelPlace = true;
    if (name == QLatin1String("id"))
        adoptElementID(value);
    // The panel shows attributes as the source writes them.
    emit sourceContextChanged();
    showPropertiesStatus(QStringLiteral("Set ") + name);
    return std::nullopt;
}

QString PropertiesController::selectedPageFolder() const
{
    const std::optional<PageElement> page = pageElement();
    if (!page)
        return {};
    const qsizetype slash = page->file.path.lastIndexOf(u'/');
    return slash < 0 ? QString() : page->file.path.left(slash);
}

std::optional<QUrl> PropertiesController::resolvePropertiesImageURL(const QString &source) const
{
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.startsWith(QLatin1String("http")) || trimmed.startsWith(QLatin1String("data:"))) {
        const QUrl url(trimmed);
        if (!url.isValid())
            return std::nullopt;
        return url;
    }
    const QString path = PropertiesStylesheetLocator::resolveRelativePath(trimmed, selectedPageFolder());
    return ProjectImageFiles::projectFileURL(projectRootURL(), path);
}

std::optional<QString> PropertiesController::writtenAttribute(const QString &name) const
{
    // Another element's context until the new element's source is found.
    if (!m_sourceContext || !m_selection || m_sourceContextHandle != m_selection->handle)
        return std::nullopt;
    const std::optional<PageElement> page = pageElement();
    if (!page)
        return std::nullopt;
    const auto tag = PropertiesAttributeWriter::openingTagForMatch(m_sourceContext->matchText,
                                                                   m_sourceContext->occurrenceIndex, page->text);
    if (!tag || tag->tagName != m_selection->tag.toLower())
        return std::nullopt;
    return PropertiesAttributeWriter::attributeValue(name, tag->text).value_or(QString());
}

void PropertiesController::setPropertiesImageSource(const QString &path)
{
    writeImageSource(path);
}

std::optional<QString> PropertiesController::writeImageSource(const QString &path)
{
    const std::optional<PageElement> page = pageElement();
    if (!page)
        return couldNotFind;
    const QString relative = PropertiesStylesheetLocator::relativeHref(page->file, path);
    if (const std::optional<QString> data = ProjectImageFiles::imageDataURL(path, projectRootURL())) {
        patchPage(PropertiesPageScript::setAttributeScript(QStringLiteral("src"), *data));
        patchPage(PropertiesPageScript::setAttributeScript(QStringLiteral("srcset"), QString()));
    }
    std::optional<QString> failure;
    if (m_selection && m_selection->attributes.contains(QStringLiteral("srcset")))
        failure = writeAttribute(QStringLiteral("srcset"), QString(), false);
    const std::optional<QString> srcFailure = writeAttribute(QStringLiteral("src"), relative, true);
    return srcFailure ? srcFailure : failure;
}

void PropertiesController::uploadPropertiesImage()
{
    const std::optional<QUrl> root = projectRootURL();
    if (!root) {
        showPropertiesStatus(noProjectFolder);
        return;
    }
    const std::optional<QString> chosen = m_host ? m_host->chooseImageFile() : std::nullopt;
    if (!chosen)
        return;
    if (!QFileInfo(*chosen).isReadable()) {
        showPropertiesStatus(QStringLiteral("Tamvel could not read that file."));
        return;
    }
    const QString folder = ProjectImageFiles::projectImagesFolder(projectFiles());
    QSet<QString> taken;
    for (const TarnProjectFile &file : projectFiles())
        taken.insert(file.path.toLower());
    const ProjectImageCopyResult result = ProjectImageFiles::copyImageIntoProject(*chosen, root, folder, taken);
    if (result.error) {
        if (result.error->kind == ProjectImageError::Kind::noProjectFolder)
            showPropertiesStatus(noProjectFolder);
        else
            showPropertiesStatus(QStringLiteral("Couldn't copy that image: ") + result.error->message);
        return;
    }
    // A source write that failed keeps its message: the page shows the new
    // picture, but the files do not have it.
    const std::optional<QString> failure = writeImageSource(result.path);
    // The picture reached the folder outside a change set: the project is read again.
    if (m_workspace)
        m_workspace->reloadProjectFromDisk();
    if (failure)
        showPropertiesStatus(*failure);
    else
        showPropertiesStatus(QStringLiteral("Added ") + result.path);
}
