/*
 * Collects style edits of the selected element, previews them in the page and writes them to the
 * project in batches. A value passes applyValues(), is tested by the page if it can be asked, and
 * lands in both m_pendingValues, which feeds the preview, and m_batch, which flush() turns into
 * file operations. After a write, the old values wait in m_writtenValues until the reloaded page
 * reports, and are then compared to tell the user when a change doesn't show. Answers from the
 * page and from commit() arrive later, so they recheck that the object, element and scope still
 * apply.
 */
#include "properties/PropertiesStyleEdits.h"

#include "properties/ElementOwnRule.h"
#include "properties/PropertiesPageScript.h"
#include "properties/PropertiesProjectFront.h"
#include "properties/PropertiesStyleWriter.h"
#include "properties/PropertiesViewState.h"
#include "properties/PropertyRelevance.h"
#include "properties/PropertyValueChecks.h"
#include "platform/PlainNames.h"

#include <QPointer>

#include <utility>

namespace {

const QString couldNotWrite = QStringLiteral("Tamvel couldn't write that change to your files.");
const QString couldNotFindElement = QStringLiteral("Tamvel couldn't find this element in your source files.");

} // namespace

PropertiesStyleEdits::PropertiesStyleEdits(PropertiesStyledElement &element, const PropertiesProjectFront &project,
                                           PropertiesViewState &view, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_element(element)
    , m_project(project)
    , m_view(view)
    , m_clock(clock)
{
}

PropertiesStyleEdits::~PropertiesStyleEdits() = default;

// MARK: scopes

void PropertiesStyleEdits::setStateScope(PropertyStateScope scope)
{
    if (scope == m_stateScope)
        return;
    m_stateScope = scope;
    scopeChanged();
}

void PropertiesStyleEdits::setBreakpointScope(PropertyBreakpointScope scope)
{
    if (scope == m_breakpointScope)
        return;
    m_breakpointScope = scope;
    scopeChanged();
}

void PropertiesStyleEdits::scopeChanged()
{
    // The steps below depend on their order. flush() takes the old batch, resetBatch() then starts
    // one with the new scopes, and the preview is rebuilt last because it reads its scopes from
    // the batch. With the pending values dropped, that rebuild clears the old preview.
    emit scopesChanged();
    // The batch still carries the old scope, so its edits are written there.
    flush();
    resetBatch();
    dropPending();
    refreshLivePreview();
}

void PropertiesStyleEdits::resetStateScope()
{
    // Unlike setStateScope(), this neither writes nor renews the batch; the callers here call
    // resetBatch() afterwards so that the batch doesn't keep the old state.
    if (m_stateScope == PropertyStateScope::normal)
        return;
    m_stateScope = PropertyStateScope::normal;
    emit scopesChanged();
}

// MARK: the element's steps

void PropertiesStyleEdits::elementReporting(bool same, bool afterReload)
{
    // An element that differs only because the page reloaded is not counted as another one: its
    // batch is still flushed, but the state scope stays and page answers under way remain valid.
    // Raising the generation makes applyValues() discard answers meant for the previous element.
    const bool anotherElement = !same && !afterReload;
    if (anotherElement)
        ++m_elementGeneration;
    if (!same) {
        flush();
        dropPending();
        // A state chosen for one element never silently targets the next.
        if (anotherElement)
            resetStateScope();
        resetBatch();
    } else if (afterReload && m_batch.edits.isEmpty()) {
        // The reloaded page shows the files as they are now, an undo included:
        // written values need no overlay, and an undone one must not linger.
        dropPending();
    }
    // Only the reloaded page tells whether the last write shows.
    m_reloadedWrite = std::exchange(m_writtenValues, std::nullopt);
    // A report without a reload says nothing about the files, so the write's record is dropped
    // unchecked. Otherwise elementReported() picks it up from m_reloadedWrite.
    if (!afterReload)
        m_reloadedWrite.reset();
}

void PropertiesStyleEdits::elementReported(const PropertiesElementSelection &selection, bool same, bool afterReload)
{
    // A new page has lost the preview of edits still waiting to be written.
    if (same && afterReload && !m_pendingValues.isEmpty())
        refreshLivePreview();
    // The record is taken out before the check, so one write is judged by one reload and a later
    // report does not repeat the message.
    if (std::optional<WrittenValues> written = std::exchange(m_reloadedWrite, std::nullopt)) {
        m_writtenValues.reset();
        checkWrittenValues(selection, *written);
    }
}

void PropertiesStyleEdits::selectionCleared()
{
    // Edits not yet written are discarded here, not flushed. An idle timer still running will find
    // an empty batch and end without writing.
    dropPending();
    resetBatch();
}

void PropertiesStyleEdits::projectForgotten()
{
    // The timer is cancelled first, so the waiting edits are dropped with the batch and never
    // reach a project that is no longer open.
    if (m_cancelFlush) {
        m_cancelFlush();
        m_cancelFlush = nullptr;
    }
    m_writtenValues.reset();
    resetStateScope();
    resetBatch();
}

void PropertiesStyleEdits::checkWrittenValues(const PropertiesElementSelection &reloaded, const WrittenValues &written)
{
    QStringList unchanged;
    // A value is suspect when the reloaded page computes exactly what it did before the edit. If
    // color was "rgb(0, 0, 0)" before and still is, the write had no visible effect.
    for (auto it = written.previous.cbegin(); it != written.previous.cend(); ++it)
        if (reloaded.computedStyles.value(it.key()) == it.value())
            unchanged.append(it.key());
    if (unchanged.isEmpty())
        return;
    // A rule in a stylesheet the screen doesn't apply loses to nothing: the
    // page is asked where it holds the rule before which rule wins.
    QPointer<PropertiesStyleEdits> self(this);
    const QString handle = reloaded.handle;
    PropertiesPage *page = m_element.page();
    const bool asked = page
        && page->evaluatePropertiesScript(
            PropertiesPageScript::writtenRuleScript(written.selector),
            [self, handle, reloaded, written, unchanged](const QVariant &result) {
                // The answer may arrive after this object is gone or another element is picked; a
                // message about the old one would then mislead.
                if (!self || !self->m_element.selection() || self->m_element.selection()->handle != handle)
                    return;
                if (const std::optional<QString> message = unappliedStylesheetMessage(
                        written.stylesheetPath, PropertiesPageScript::writtenRule(result))) {
                    self->m_view.showStatus(*message);
                    return;
                }
                self->reportWinningRules(reloaded, written, unchanged);
            });
    // Without a page to ask, the stylesheet question is skipped and the search for the winning
    // rule goes ahead.
    if (!asked)
        reportWinningRules(reloaded, written, unchanged);
}

void PropertiesStyleEdits::reportWinningRules(const PropertiesElementSelection &reloaded, const WrittenValues &written,
                                              const QStringList &unchanged)
{
    // A size the written rule wins but the element's flex container overrides.
    QStringList sizedByFlex;
    for (const QString &property : unchanged)
        if (PropertyRelevance::isSizedByFlexContainer(reloaded, property))
            sizedByFlex.append(property);
    QPointer<PropertiesStyleEdits> self(this);
    const QString handle = reloaded.handle;
    // Shared by both ways of learning the winners: the page's answer, or the origins that came
    // with the reloaded selection. It checks the element again because the page's answer is
    // another wait.
    const auto report = [self, handle, unchanged, written, sizedByFlex](const QMap<QString, PropertyOriginRecord> &winners) {
        if (!self || !self->m_element.selection() || self->m_element.selection()->handle != handle)
            return;
        QMap<QString, PropertyOriginRecord> lost;
        for (const QString &property : unchanged) {
            const PropertyOriginRecord winner = winners.value(property);
            // An unknown winner has an empty selector and is not reported. Neither is the written
            // rule itself: a new value equal to the old one also ends up in unchanged, though
            // nothing overrides it.
            if (!winner.selector.isEmpty() && winner.selector != written.selector)
                lost.insert(property, winner);
        }
        QStringList overridden = sizedByFlex;
        // A property lost to another rule is named in that rule's clause and not a second time as
        // sized by flex.
        overridden.removeIf([&](const QString &property) { return lost.contains(property); });
        if (!lost.isEmpty() || !overridden.isEmpty())
            self->m_view.showStatus(lostValuesMessage(lost, overridden));
    };
    PropertiesPage *page = m_element.page();
    const bool asked = page
        && page->evaluatePropertiesScript(
            PropertiesPageScript::winningRulesScript(unchanged),
            [report](const QVariant &result) { report(PropertiesPageScript::winningRules(result)); });
    // The page could not be asked, so the origins reported with the selection stand in; a property
    // without one yields an empty selector and no message.
    if (!asked) {
        QMap<QString, PropertyOriginRecord> winners;
        for (const QString &property : unchanged)
            winners.insert(property, originRecord(reloaded, property));
        report(winners);
    }
}

std::optional<QString> PropertiesStyleEdits::unappliedStylesheetMessage(const QString &stylesheetPath,
                                                                       const PropertiesPageScript::WrittenRule &rule)
{
    using Fate = PropertiesPageScript::WrittenRule::Fate;
    const QString name = PlainNames::plain(stylesheetPath);
    QString cause;
    // No message for notFound or applies means the stylesheet is not to blame as far as is known,
    // and checkWrittenValues() goes on to look for a winning rule.
    switch (rule.fate) {
    case Fate::notFound:
    case Fate::applies: return std::nullopt;
    case Fate::otherMedia:
        cause = name + QStringLiteral(" is linked for ") + QChar(0x201c) + rule.media + QChar(0x201d)
            + QStringLiteral(", which the screen the preview shows doesn't match");
        break;
    case Fate::alternate:
        cause = name + QStringLiteral(" is linked as an alternate stylesheet, which the page doesn't apply");
        break;
    case Fate::disabled: cause = name + QStringLiteral(" is linked disabled, so the page doesn't apply it"); break;
    }
    return QStringLiteral("Written, but it doesn't show: ") + cause + u'.';
}

QString PropertiesStyleEdits::lostValuesMessage(const QMap<QString, PropertyOriginRecord> &lost,
                                                const QStringList &sizedByFlex)
{
    // One clause per winning rule, naming every property it kept.
    QStringList order;
    QMap<QString, QStringList> properties;
    for (auto it = lost.cbegin(); it != lost.cend(); ++it) {
        // The important mark is part of the key, so one selector can get two clauses. If color and
        // margin both lost to .card, the clause reads: “.card” still wins for color, margin.
        const QString rule = QChar(0x201c) + it->selector + QChar(0x201d)
            + (it->important ? QStringLiteral(" (!important)") : QString());
        // Tested before the line below, whose operator[] inserts the key. The separate list keeps
        // the clauses in the order the rules were first met, which the map would sort by text.
        if (!properties.contains(rule))
            order.append(rule);
        properties[rule].append(it.key());
    }
    QStringList clauses;
    for (const QString &rule : std::as_const(order))
        clauses.append(rule + QStringLiteral(" still wins for ") + properties.value(rule).join(QStringLiteral(", ")));
    if (!sizedByFlex.isEmpty())
        clauses.append(QStringLiteral("it is a stretched flex item, so Grow and Basis under Flexbox set its ")
                       + sizedByFlex.join(QStringLiteral(", ")));
    return QStringLiteral("Written, but it doesn't show: ") + clauses.join(QStringLiteral("; ")) + u'.';
}

// MARK: edits

void PropertiesStyleEdits::resetBatch() { m_batch = PropertyEditBatch{m_stateScope, m_breakpointScope, {}}; }

void PropertiesStyleEdits::dropPending()
{
    if (m_pendingValues.isEmpty())
        return;
    m_pendingValues.clear();
    emit pendingValuesChanged();
}

void PropertiesStyleEdits::recordEdit(const QString &property, const QString &value)
{
    // A repeated edit changes the value but keeps the first previous one. Typing 10px, 12px, 14px
    // over a computed 8px leaves one edit to 14px with 8px as its previous value, which the check
    // after the reload needs.
    auto existing = m_batch.edits.find(property);
    if (existing != m_batch.edits.end()) {
        existing->value = value;
        return;
    }
    const std::optional<PropertiesElementSelection> &selection = m_element.selection();
    const QString previous = selection ? selection->computedStyles.value(property) : QString();
    m_batch.edits.insert(property, PropertyEdit{property, value, previous});
}

void PropertiesStyleEdits::applyValues(const QMap<QString, QString> &values, bool commitNow)
{
    if (!m_element.selection())
        return;
    // A later value of a property supersedes one still waiting for the
    // page's answer; the other properties keep theirs.
    const quint64 serial = ++m_applySerial;
    // Serials are raised before any check, so even a value refused below retires an older one
    // still awaiting its answer.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_propertySerials.insert(it.key(), serial);
    // While typing, a value that can't be used yet is only not shown; a
    // finished one is refused out loud.
    QStringList broken;
    std::optional<QString> refusal;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // This check needs no page and comes first. One broken value stops the whole call: the
        // other values are not applied either, though only the broken ones are handed to
        // refuseValues().
        if (const auto checked = PropertyValueChecks::checkBreakout(it.key(), it.value()); !checked) {
            broken.append(it.key());
            if (!refusal)
                refusal = checked.error().sentence;
        }
    }
    if (!broken.isEmpty()) {
        refuseValues(broken, commitNow ? refusal : std::nullopt);
        return;
    }
    QPointer<PropertiesStyleEdits> self(this);
    // The page may reload meanwhile and report the same element anew.
    const quint64 generation = m_elementGeneration;
    // Kept with the question, because the values were meant for the scopes of this moment; if
    // either changes before the answer, the answer is ignored.
    const PropertyStateScope state = m_stateScope;
    const PropertyBreakpointScope breakpoint = m_breakpointScope;
    PropertiesPage *page = m_element.page();
    const bool asked = page
        && page->evaluatePropertiesScript(
            PropertiesPageScript::unsupportedValuesScript(values),
            [self, serial, generation, state, breakpoint, values, commitNow](const QVariant &result) {
                if (!self || !self->m_element.selection() || self->m_elementGeneration != generation
                    || self->m_stateScope != state || self->m_breakpointScope != breakpoint)
                    return;
                // Only the properties no later apply has taken over.
                QMap<QString, QString> current;
                // If call 1 sets color and margin and call 2 sets color before the page answers,
                // the answer to call 1 applies margin alone.
                for (auto it = values.cbegin(); it != values.cend(); ++it)
                    if (self->m_propertySerials.value(it.key()) == serial)
                        current.insert(it.key(), it.value());
                if (current.isEmpty())
                    return;
                QStringList refused;
                for (const QString &property : result.toStringList())
                    if (current.contains(property))
                        refused.append(property);
                // The answer lists the properties the page doesn't support; an empty or invalid
                // answer counts as no objection. With one refusal left, the accepted values of the
                // same call are not applied either.
                if (refused.isEmpty()) {
                    self->applyAcceptedValues(current, commitNow);
                    return;
                }
                const QString &first = refused.first();
                self->refuseValues(refused,
                                   commitNow ? std::optional<QString>(
                                       PropertyValueChecks::unsupportedRefusal(first, current.value(first)).sentence)
                                             : std::nullopt);
            });
    // With no page to judge the values, they are accepted on the strength of the first check
    // alone.
    if (!asked)
        applyAcceptedValues(values, commitNow);
}

void PropertiesStyleEdits::refuseValues(const QStringList &properties, const std::optional<QString> &message)
{
    bool changed = false;
    // The refused property also loses its earlier unwritten value: after 12px, an unusable text
    // removes the 12px edit and its preview. The second removal runs only if the first found an
    // edit, so a pending value whose edit has already left the batch stays.
    for (const QString &property : properties)
        if (m_batch.edits.remove(property) > 0 && m_pendingValues.remove(property) > 0)
            changed = true;
    if (changed) {
        emit pendingValuesChanged();
        refreshLivePreview();
    }
    // While typing there is no message, and then valuesRefused is not sent either.
    if (message) {
        m_view.showStatus(*message);
        emit valuesRefused(properties);
    }
}

void PropertiesStyleEdits::applyAcceptedValues(const QMap<QString, QString> &values, bool commitNow)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto pending = m_pendingValues.constFind(it.key());
        // A repeated value changes nothing while typing. On commit it is recorded anyway, because
        // the earlier edit may already have left the batch and flush() ends at once on an empty
        // one.
        if (pending != m_pendingValues.cend() && *pending == it.value() && !commitNow)
            continue;
        m_pendingValues.insert(it.key(), it.value());
        emit pendingValuesChanged();
        recordEdit(it.key(), it.value());
    }
    refreshLivePreview();
    if (commitNow)
        flush();
    else
        scheduleIdleFlush();
}

void PropertiesStyleEdits::clearValues(const QStringList &properties)
{
    if (!m_element.selection())
        return;
    for (const QString &property : properties) {
        if (m_pendingValues.remove(property) > 0)
            emit pendingValuesChanged();
        // Clearing is recorded as an edit with an empty value, so it reaches the files through the
        // same batch instead of merely vanishing from the preview.
        recordEdit(property, QString());
    }
    refreshLivePreview();
    flush();
}

void PropertiesStyleEdits::refreshLivePreview()
{
    const std::optional<PropertiesElementSelection> &selection = m_element.selection();
    if (!selection || selection->handle.isEmpty())
        return;
    // Built from the complete set of pending values each time, so a removed value disappears with
    // the next call. The scopes come from the batch, not from the current members, so the batch
    // must be renewed before the preview when a scope changes.
    const QString css = PropertiesStyleWriter::previewCSS(selection->handle, m_batch.stateScope,
                                                          m_batch.breakpointScope, m_pendingValues);
    m_element.patchPage(PropertiesPageScript::previewScript(css));
}

// A write that did not happen leaves nothing of it in the page: the values
// shown for it go, and the page shows what the files say.
void PropertiesStyleEdits::takeBack(const PropertyEditBatch &refused)
{
    bool changed = false;
    for (auto edit = refused.edits.cbegin(); edit != refused.edits.cend(); ++edit)
        changed = m_pendingValues.remove(edit.key()) > 0 || changed;
    if (changed)
        emit pendingValuesChanged();
    refreshLivePreview();
}

void PropertiesStyleEdits::scheduleIdleFlush()
{
    // Each new edit restarts the wait, so the write comes idleFlushDelay after the last one rather
    // than after the first.
    if (m_cancelFlush)
        m_cancelFlush();
    QPointer<PropertiesStyleEdits> self(this);
    m_cancelFlush = m_clock.after(idleFlushDelay, this, [self] {
        if (!self)
            return;
        // The timer has fired, so its cancel function is forgotten before flush(), which would
        // otherwise call it.
        self->m_cancelFlush = nullptr;
        self->flush();
    });
}

QCoro::Task<void> PropertiesStyleEdits::flush()
{
    // A flush replaces any waiting one. The coroutine runs straight through to the co_await, so
    // callers that ignore the returned task can rely on the batch having been taken when the call
    // returns.
    if (m_cancelFlush) {
        m_cancelFlush();
        m_cancelFlush = nullptr;
    }
    if (m_batch.edits.isEmpty())
        co_return;
    m_element.findSourceAgain();
    const std::optional<PropertiesElementSelection> &selection = m_element.selection();
    // Copied: another element may be picked while the batch is written.
    const std::optional<PickedElement> context = m_element.sourceContext();
    // The handle and the batch are copied because both outlive the wait below: the handle shows
    // later whether the same element is selected, and the old batch is needed to take values back.
    const QString handle = selection ? selection->handle : QString();
    const PropertyEditBatch old = m_batch;
    // With no selection or no known source the edits can't be placed, so they are dropped and
    // their preview removed. Only two of the failures are announced here.
    if (!selection || !context) {
        resetBatch();
        takeBack(old);
        if (selection && m_element.resolutionFailure() == PropertiesResolutionFailure::notFoundInSource)
            m_view.showStatus(couldNotFindElement);
        else if (selection && m_element.resolutionFailure() == PropertiesResolutionFailure::changedInSource)
            m_view.showStatus(letGoStatus());
        co_return;
    }
    // Renewed before the wait, so edits made while the files are written gather in a batch of
    // their own.
    resetBatch();
    const std::optional<PropertiesStyleWriter::Plan> plan =
        PropertiesStyleWriter::plan(*selection, *context, old, m_project.projectFiles(), m_project.fileContents());
    // A plan may carry a refusal with its own sentence; that is told apart from no plan at all,
    // which gets the general message below.
    if (plan && plan->refusal) {
        takeBack(old);
        m_view.showStatus(*plan->refusal);
        co_return;
    }
    if (!plan) {
        // Refused where the element's rule can't be placed; where it can, the
        // files already say what the page shows.
        if (!ElementOwnRule::place(*selection, *context, m_project.projectFiles(), m_project.fileContents()))
            takeBack(old);
        m_view.showStatus(couldNotWrite);
        co_return;
    }
    const QString summary = editSummary(old, plan->selector);
    QPointer<PropertiesStyleEdits> self(this);
    m_element.writeBegun();
    const QStringList notes = co_await m_project.commit(plan->operations, summary);
    // This object may have been destroyed during the wait, so no member is touched before this
    // test.
    if (!self)
        co_return;
    // Another element picked meanwhile keeps its own place and values.
    const bool same = m_element.selection() && m_element.selection()->handle == handle;
    // Notes from commit() are handled as a write that failed. The values are taken back only for
    // the same element, since the pending ones now belong to whichever is selected.
    if (!notes.isEmpty()) {
        if (same)
            takeBack(old);
        m_view.showStatus(notes.first());
        co_return;
    }
    if (!same) {
        m_view.showStatus(plan->notes.isEmpty() ? summary : plan->notes.join(u' '));
        co_return;
    }
    const TarnProjectFile *page = nullptr;
    for (const TarnProjectFile &file : m_project.projectFiles())
        if (file.id == context->fileID)
            page = &file;
    // When the write changed the element's own page, the element gets the new text and its new
    // start, so that its place follows the markup that moved.
    for (const AIFileOperation &operation : plan->operations)
        if (page && operation.path == page->path && plan->elementStart)
            m_element.sourceWritten(operation.content, *plan->elementStart);
    m_element.styleWritten(plan->assignedElementID);
    const QString said = plan->notes.isEmpty() ? summary : plan->notes.join(u' ');
    m_view.showStatus(said);
    // Whether the page shows it is known once it has reloaded from the files.
    if (old.stateScope == PropertyStateScope::normal && old.breakpointScope == PropertyBreakpointScope::all) {
        WrittenValues written{plan->selector, plan->stylesheetPath, {}, said};
        // Only values that were set are checked later, each with its value from before the batch.
        // Edits for another state or breakpoint are left out above, as the page need not be
        // showing them; a batch of removals alone leaves no record.
        for (const auto &declaration : declarationsToSet(old))
            written.previous.insert(declaration.first, old.edits.value(declaration.first).previousValue);
        if (!written.previous.isEmpty())
            m_writtenValues = written;
    }
}

QString PropertiesStyleEdits::editSummary(const PropertyEditBatch &batch, const QString &label)
{
    QStringList names;
    for (const auto &declaration : declarationsToSet(batch))
        names.append(declaration.first);
    names.append(propertiesToRemove(batch));
    if (names.isEmpty())
        return QStringLiteral("Updated ") + label;
    // One name and nothing set means a single removal: "Removed color from #hero". One set value
    // gives "Set color on #hero", and two or more changes of either kind give "Updated 2
    // properties on #hero".
    if (names.size() == 1 && declarationsToSet(batch).isEmpty())
        return QStringLiteral("Removed ") + names.first() + QStringLiteral(" from ") + label;
    if (names.size() == 1)
        return QStringLiteral("Set ") + names.first() + QStringLiteral(" on ") + label;
    return QStringLiteral("Updated %1 properties on ").arg(names.size()) + label;
}
