#pragma once

#include "preview/PreviewTypes.h"
#include "preview/PropertiesSelection.h"
#include "preview/VisualEditMarkers.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

// The channels the preview page posts on, decoded leniently and handed to
// their host on a later turn of the main event loop.
namespace PreviewChannels {
inline const QString mismatch = QStringLiteral("tamvelMismatch");
inline const QString inspect = QStringLiteral("tamvelInspect");
inline const QString visualEdit = QStringLiteral("tamvelVisualEdit");
inline const QString properties = QStringLiteral("tamvelProperties");
inline const QString diagnostics = QStringLiteral("tamvelPreviewDiagnostics");
inline const QString linkClick = QStringLiteral("tamvelLinkClick");
inline const QString scriptLoad = QStringLiteral("tamvelScriptLoad");
inline const QStringList all = {mismatch, inspect, visualEdit, properties, diagnostics, linkClick, scriptLoad};
// The script world of the application's own page tools (Inspect, Visual
// Edit, the properties script, the link-click report) and of the channel
// itself: the page's own scripts can neither post on these channels nor call
// the tools' page functions.
constexpr quint32 propertiesWorldId = 7;
inline const QStringList toolWorldOnly = {inspect, visualEdit, properties, linkClick, scriptLoad};
} // namespace PreviewChannels

std::optional<PreviewReferenceIssue> decodeReferenceIssue(const QVariantMap &body);
// An element's mark is read against the marks of the load that reported it
// (SourceElements::readMark): one the load didn't make is no mark of its text.
ReportedElement decodeInspectionSelection(const QVariantMap &body, const SourceElements::LoadMarks &marks = {});
std::optional<PropertiesElementSelection> decodePropertiesSelection(const QVariantMap &body,
                                                                   const SourceElements::LoadMarks &marks = {});
std::optional<PropertiesElementRect> decodePropertiesRect(const QVariant &value);
// A Visual Edit report; none without a known type, a key or a rectangle.
std::optional<VisualEditReport> decodeVisualEditReport(const QVariantMap &body, const SourceElements::LoadMarks &marks = {});
// The module a page error says no path leads to ("lodash"), or none.
std::optional<QString> unresolvedModuleSpecifier(const QVariantMap &diagnostic);

// Where the channels deliver what the page reported; the web view implements it.
class PreviewMessageHost
{
public:
    virtual ~PreviewMessageHost() = default;
    virtual void handleReferenceIssue(const PreviewReferenceIssue &issue) = 0;
    virtual void handleInspectSelection(const ReportedElement &selection) = 0;
    // Which element the person clicked, or where it went; never an instruction.
    virtual void handleVisualEditReport(const VisualEditReport &report) = 0;
    // A web link the person clicked in the page (a trusted click, reported from the tools' world).
    virtual void handleLinkClick(const QUrl &url) = 0;
    // A module the page named without a path, which the engine can't find.
    virtual void handleUnresolvedModule(const QString &specifier) = 0;
    // A script of the page from a web address (http or https) that didn't load.
    // `page`: the address of the document that reported it, as it was loaded.
    virtual void handleScriptNotLoaded(const QUrl &url, const QUrl &page) = 0;
    // The properties inspector's controller at this moment, or null.
    virtual PreviewPropertiesController *propertiesController() = 0;
};

class PreviewMessageChannels
{
public:
    static constexpr qint64 mismatchCap = 100;
    static constexpr qint64 inspectCap = 200;
    static constexpr qint64 diagnosticsCap = 50;
    static constexpr qint64 scriptLoadCap = 50;

    // The host outlives the channels; deliveries still queued when the channels go are dropped.
    explicit PreviewMessageChannels(PreviewMessageHost &host) : m_host(host) {}

    void handlePreviewScriptMessage(const QString &name, const QVariant &body);
    // Zeroes the per-page-load counters (the caller decides it is the current load).
    void resetPreviewMessageCounts();
    // The marks of the load the page's messages come from from now on.
    void setLoadMarks(const SourceElements::LoadMarks &marks) { m_loadMarks = marks; }
    const SourceElements::LoadMarks &loadMarks() const { return m_loadMarks; }

    // Inspect and Visual Edit messages count only while their mode is on.
    bool inspectEnabled = false;
    bool visualEditEnabled = false;

    qint64 diagnosticsMessageCount = 0;
    qint64 mismatchMessageCount = 0;
    qint64 inspectMessageCount = 0;
    qint64 scriptLoadMessageCount = 0;

private:
    SourceElements::LoadMarks m_loadMarks;
    // Hands work to the host on a later turn of the main event loop.
    template<typename Work>
    void deliverLater(Work work);

    PreviewMessageHost &m_host;
    // Queued deliveries die with it.
    QObject m_deliveries;
};
