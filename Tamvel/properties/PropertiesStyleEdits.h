#pragma once

#include "properties/PropertiesContentEdits.h"
#include "properties/PropertiesPageScript.h"
#include "platform/Clock.h"
#include "properties/PropertyEditBatch.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>

class PropertiesProjectFront;
class PropertiesViewState;

// The element the style edits write, as the link between the selection and
// its page knows it: the content edits' view of it, and what a write into a
// stylesheet needs beside.
class PropertiesStyledElement : public PropertiesEditedElement
{
public:
    // The page asked about values and the rules that win; none while no page
    // is shown (nothing is asked, not even built).
    virtual PropertiesPage *page() const = 0;
    // A style write went through: the panel stays where it is, and an id the
    // write gave the element names it from now on.
    virtual void styleWritten(const std::optional<QString> &assignedID) = 0;
};

// Style edits of the selected element: values shown in the page at once,
// collected under the chosen state and breakpoint, and written as one change
// set after a quiet pause, when committed, or before anything else moves
// under them. Values the page cannot use are refused before any write; once
// the reloaded page shows a write, values it did not change say which rule
// still wins. Main thread only.
class PropertiesStyleEdits : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds idleFlushDelay{650};

    PropertiesStyleEdits(PropertiesStyledElement &element, const PropertiesProjectFront &project,
                         PropertiesViewState &view, Clock &clock, QObject *parent = nullptr);
    ~PropertiesStyleEdits() override;

    // Values shown but not yet written, by property.
    const QMap<QString, QString> &pendingValues() const { return m_pendingValues; }
    const PropertyEditBatch &batch() const { return m_batch; }
    PropertyStateScope stateScope() const { return m_stateScope; }
    PropertyBreakpointScope breakpointScope() const { return m_breakpointScope; }
    // Another scope first writes the edits waiting for the old one; values
    // shown but not written are dropped.
    void setStateScope(PropertyStateScope scope);
    void setBreakpointScope(PropertyBreakpointScope scope);

    void applyValues(const QMap<QString, QString> &values, bool commitNow);
    void clearValues(const QStringList &properties);
    // Writes the batch; the task ends once it is written (or refused) and said.
    QCoro::Task<void> flush();
    void refreshLivePreview();
    static QString editSummary(const PropertyEditBatch &batch, const QString &label);
    // What the status says when written values do not show: for each
    // property, the rule of the page's cascade that still wins it, and the
    // sizes a flex container sets instead.
    static QString lostValuesMessage(const QMap<QString, PropertyOriginRecord> &lost,
                                     const QStringList &sizedByFlex = {});
    // What it says when the written rule's stylesheet is one the page
    // doesn't apply now (another medium, an alternate, a disabled link): that,
    // and not a rule that wins, is why nothing shows. None otherwise.
    static std::optional<QString> unappliedStylesheetMessage(const QString &stylesheetPath,
                                                             const PropertiesPageScript::WrittenRule &rule);

    // The page reported an element, before the link takes it: same when it is
    // the one selected, afterReload when a reload brought it. Edits waiting
    // for another element are written first.
    void elementReporting(bool same, bool afterReload);
    // ... and once it is taken and looked for in the sources.
    void elementReported(const PropertiesElementSelection &selection, bool same, bool afterReload);
    // No element is selected any more: nothing shown stays.
    void selectionCleared();
    // Another project: the old one's edits cannot be written into it.
    void projectForgotten();

signals:
    void pendingValuesChanged();
    void scopesChanged();
    // Values refused before anything was written; the controls showing them
    // load the current value again.
    void valuesRefused(const QStringList &properties);

private:
    // The last write of style values, until the reloaded page shows it.
    struct WrittenValues
    {
        QString selector;
        QString stylesheetPath;
        QMap<QString, QString> previous; // property → computed value before the write
        QString summary;                 // what the status said of the write
    };

    void resetBatch();
    void takeBack(const PropertyEditBatch &refused);
    void resetStateScope();
    void dropPending();
    // Edits waiting for the old scope are written; pending values are
    // dropped and the page's preview shows the new scope.
    void scopeChanged();
    void recordEdit(const QString &property, const QString &value);
    void applyAcceptedValues(const QMap<QString, QString> &values, bool commitNow);
    // Takes back refused values that are not written yet and says why.
    void refuseValues(const QStringList &properties, const std::optional<QString> &message);
    void scheduleIdleFlush();
    // Says which rule still wins where the reloaded element's value did not change.
    void checkWrittenValues(const PropertiesElementSelection &reloaded, const WrittenValues &written);
    // ... once the written rule is known to apply (or can't be asked about).
    void reportWinningRules(const PropertiesElementSelection &reloaded, const WrittenValues &written,
                            const QStringList &unchanged);

    PropertiesStyledElement &m_element;
    const PropertiesProjectFront &m_project;
    PropertiesViewState &m_view;
    Clock &m_clock;

    QMap<QString, QString> m_pendingValues;
    PropertyStateScope m_stateScope = PropertyStateScope::normal;
    PropertyBreakpointScope m_breakpointScope = PropertyBreakpointScope::all;
    PropertyEditBatch m_batch;
    std::function<void()> m_cancelFlush;
    // Counts applies; each property keeps the number of its latest, and an
    // engine answer is used only for the properties whose latest it answers.
    quint64 m_applySerial = 0;
    QMap<QString, quint64> m_propertySerials;
    // Counts elements picked; a reload bringing the same one back keeps it.
    quint64 m_elementGeneration = 0;
    std::optional<WrittenValues> m_writtenValues;
    // Taken from m_writtenValues while a reloaded element is being taken in.
    std::optional<WrittenValues> m_reloadedWrite;
};
