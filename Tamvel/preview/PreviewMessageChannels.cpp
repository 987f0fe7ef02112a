/*
 * Takes the messages a preview page posts, turns their loosely typed maps into typed values and
 * passes these to the host. In handlePreviewScriptMessage a message meets its channel's mode or
 * cap first, then the test that its body is a map, then the channel's decoder, and last
 * deliverLater. Decoding runs at once, against the load marks held at that moment; only the
 * finished value is queued. The decoders treat a field of the wrong type as missing and give no
 * result only when a field they can't do without is absent. Counters last until
 * resetPreviewMessageCounts, marks until setLoadMarks.
 */
#include "preview/PreviewMessageChannels.h"

#include "platform/AppLog.h"

#include <QMetaType>

#include <cmath>

namespace {

// Lenient readers: a key of another type counts as missing.
std::optional<QString> stringValue(const QVariantMap &body, const QString &key)
{
    const auto it = body.constFind(key);
    // The exact type is tested because toString would also turn a number or a bool into text: an
    // id of 5 counts here as no id.
    if (it == body.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

QString stringOr(const QVariantMap &body, const QString &key, const QString &fallback = {})
{
    return stringValue(body, key).value_or(fallback);
}

std::optional<qint64> integerValue(const QVariant &value)
{
    // Bools and numeric strings fall to the default and give none, though QVariant could convert
    // them.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        // A double counts only when it is whole: 3.0 gives 3, while 3.5, NaN and infinity give
        // none. The limit of 9.0e18 lies below the largest qint64, about 9.22e18, so the cast
        // can't overflow.
        if (std::isfinite(number) && std::floor(number) == number && std::abs(number) < 9.0e18)
            return qint64(number);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> integerValue(const QVariantMap &body, const QString &key)
{
    const auto it = body.constFind(key);
    return it == body.cend() ? std::nullopt : integerValue(*it);
}

std::optional<double> doubleValue(const QVariant &value)
{
    // A whole number may arrive as an integer type, so both forms are taken; a bool or a string
    // such as "12" gives none.
    if (value.typeId() == QMetaType::Double || integerValue(value))
        return value.toDouble();
    return std::nullopt;
}

bool boolOr(const QVariantMap &body, const QString &key)
{
    const auto it = body.constFind(key);
    // True only for a real bool: a missing key, the number 1 and the text "true" all read as
    // false.
    return it != body.cend() && it->typeId() == QMetaType::Bool && it->toBool();
}

bool isMap(const QVariant &value)
{
    // Callers ask here before toMap, which gives an empty map for a value it can't convert; that
    // would pass for a body without fields.
    return value.typeId() == QMetaType::QVariantMap;
}

// A map whose every value is a string, else none.
std::optional<QMap<QString, QString>> stringMap(const QVariant &value)
{
    if (!isMap(value))
        return std::nullopt;
    QMap<QString, QString> result;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One value of another type discards the whole map, so a caller gets the complete set or
        // none. An empty map is still a result.
        if (it->typeId() != QMetaType::QString)
            return std::nullopt;
        result.insert(it.key(), it->toString());
    }
    return result;
}

// Counts a message on a capped channel; false when it must be dropped.
bool admit(qint64 &count, qint64 cap, const char *overflowLine)
{
    // Dropped messages are counted too, which lets the warning below fire just once. With a cap of
    // 50, messages 1 to 50 pass, number 51 is dropped with a warning, and 52 onwards are dropped
    // silently until the count is reset.
    ++count;
    if (count <= cap)
        return true;
    // The line serves as the format string and must hold exactly one %ld, which the cast to long
    // matches.
    if (count == cap + 1)
        qCWarning(logPreview, overflowLine, static_cast<long>(cap));
    return false;
}

PropertyValueOrigin originFromRaw(const QString &raw)
{
    static const QHash<QString, PropertyValueOrigin> table = {
        {QStringLiteral("inlineStyle"), PropertyValueOrigin::inlineStyle},
        {QStringLiteral("idRule"), PropertyValueOrigin::idRule},
        {QStringLiteral("classRule"), PropertyValueOrigin::classRule},
        {QStringLiteral("elementRule"), PropertyValueOrigin::elementRule},
        {QStringLiteral("inherited"), PropertyValueOrigin::inherited},
        {QStringLiteral("initialValue"), PropertyValueOrigin::initialValue},
    };
    // An unlisted or empty name becomes unknown instead of failing, so one strange origin doesn't
    // cost the rest of the selection.
    return table.value(raw, PropertyValueOrigin::unknown);
}

PropertiesIconKind iconKindFromRaw(const QString &raw)
{
    static const QHash<QString, PropertiesIconKind> table = {
        {QStringLiteral("glyph"), PropertiesIconKind::glyph},
        {QStringLiteral("iconClass"), PropertiesIconKind::iconClass},
        {QStringLiteral("svg"), PropertiesIconKind::svg},
        {QStringLiteral("image"), PropertiesIconKind::image},
    };
    // A kind that isn't in the table also reads as none, and the icon's other fields are still
    // filled.
    return table.value(raw, PropertiesIconKind::none);
}

// What the tools kept of the element as the parser made it.
std::optional<SourceElements::Mark::Made> madeOf(const QVariantMap &body)
{
    const auto made = stringMap(body.value(QStringLiteral("made")));
    // No record when the map is missing or holds a value that isn't a string. A key absent from a
    // valid map becomes an empty string instead.
    if (!made)
        return std::nullopt;
    return SourceElements::Mark::Made{made->value(QStringLiteral("id")), made->value(QStringLiteral("className")),
                                      made->value(QStringLiteral("text"))};
}

} // namespace

std::optional<PreviewReferenceIssue> decodeReferenceIssue(const QVariantMap &body)
{
    const auto kindText = stringValue(body, QStringLiteral("kind"));
    const auto kind = kindText ? previewReferenceIssueKind(*kindText) : std::nullopt;
    const auto original = stringValue(body, QStringLiteral("original"));
    if (!kind || !original)
        return std::nullopt;
    PreviewReferenceIssue issue{*kind, *original, stringValue(body, QStringLiteral("actual"))};
    // An empty text is made absent, so the host has a single form of "nothing known" to test for.
    if (issue.actual && issue.actual->isEmpty())
        issue.actual.reset();
    return issue;
}

// Always gives an element: texts that are missing or of the wrong type stay empty, and
// occurrenceIndex falls back to 0. decodeVisualEditReport uses it too, for the element of a picked
// report.
ReportedElement decodeInspectionSelection(const QVariantMap &body, const SourceElements::LoadMarks &marks)
{
    ReportedElement selection;
    selection.snippet = stringOr(body, QStringLiteral("snippet"));
    selection.tag = stringOr(body, QStringLiteral("tag"));
    selection.elementID = stringOr(body, QStringLiteral("id"));
    selection.className = stringOr(body, QStringLiteral("className"));
    selection.text = stringOr(body, QStringLiteral("text"));
    selection.occurrenceIndex = integerValue(body, QStringLiteral("occurrenceIndex")).value_or(0);
    selection.computedColor = stringOr(body, QStringLiteral("computedColor"));
    selection.computedBackground = stringOr(body, QStringLiteral("computedBackground"));
    selection.inlineStyle = stringOr(body, QStringLiteral("inlineStyle"));
    const QVariant rules = body.value(QStringLiteral("colorRules"));
    if (rules.typeId() == QMetaType::QVariantList) {
        QStringList list;
        bool allStrings = true;
        for (const QVariant &rule : rules.toList()) {
            // A rule that isn't a string voids the whole list, whereas matchedSelectors below just
            // leaves such entries out. Given ["a", 5, "b"], colorRules keeps its default and
            // matchedSelectors becomes a, b.
            allStrings = allStrings && rule.typeId() == QMetaType::QString;
            list.append(rule.toString());
        }
        if (allStrings)
            selection.colorRules = list;
    }
    const QVariant matched = body.value(QStringLiteral("matchedSelectors"));
    if (matched.typeId() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant &selector : matched.toList())
            if (selector.typeId() == QMetaType::QString)
                list.append(selector.toString());
        selection.matchedSelectors = list;
    }
    selection.attributes = stringMap(body.value(QStringLiteral("attributes"))).value_or(QMap<QString, QString>{});
    selection.sourceMark = SourceElements::readMark(stringOr(body, QStringLiteral("source")), marks);
    // Set after readMark, whose result replaces the whole mark and would wipe a value stored
    // earlier.
    selection.sourceMark.made = madeOf(body);
    return selection;
}

// Only a value that isn't a map gives none. Sides that are missing or not numbers become 0, so x
// 10 and width 50 alone give 10, 0, 50, 0.
std::optional<PropertiesElementRect> decodePropertiesRect(const QVariant &value)
{
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    PropertiesElementRect rect;
    rect.x = doubleValue(map.value(QStringLiteral("x"))).value_or(0);
    rect.y = doubleValue(map.value(QStringLiteral("y"))).value_or(0);
    rect.width = doubleValue(map.value(QStringLiteral("width"))).value_or(0);
    rect.height = doubleValue(map.value(QStringLiteral("height"))).value_or(0);
    return rect;
}

std::optional<PropertiesElementSelection> decodePropertiesSelection(const QVariantMap &body,
                                                                   const SourceElements::LoadMarks &marks)
{
    const auto handle = stringValue(body, QStringLiteral("handle"));
    // The handle is the one field a selection can't do without, and it must not be empty;
    // everything after it has a fallback.
    if (body.isEmpty() || !handle || handle->isEmpty())
        return std::nullopt;
    PropertiesElementSelection s;
    s.handle = *handle;
    s.tag = stringOr(body, QStringLiteral("tag"));
    s.elementID = stringOr(body, QStringLiteral("id"));
    s.className = stringOr(body, QStringLiteral("className"));
    s.text = stringOr(body, QStringLiteral("text"));
    s.snippet = stringOr(body, QStringLiteral("snippet"));
    s.occurrenceIndex = integerValue(body, QStringLiteral("occurrenceIndex")).value_or(0);
    s.rect = decodePropertiesRect(body.value(QStringLiteral("rect"))).value_or(PropertiesElementRect{});
    s.computedStyles = stringMap(body.value(QStringLiteral("computedStyles"))).value_or(QMap<QString, QString>{});
    s.childCount = integerValue(body, QStringLiteral("childCount")).value_or(0);
    s.hasPreviousSibling = boolOr(body, QStringLiteral("hasPrevious"));
    s.hasNextSibling = boolOr(body, QStringLiteral("hasNext"));
    s.isEditableText = boolOr(body, QStringLiteral("editableText"));
    s.hasTextDescendant = boolOr(body, QStringLiteral("hasTextDescendant"));
    s.parentDisplay = stringOr(body, QStringLiteral("parentDisplay"));
    s.parentFlexDirection = stringOr(body, QStringLiteral("parentFlexDirection"));
    // A single value that isn't a string leaves the icon at its defaults. In a valid map, a
    // position other than "leading", a missing one included, means trailing.
    if (const auto icon = stringMap(body.value(QStringLiteral("icon")))) {
        s.icon.kind = iconKindFromRaw(icon->value(QStringLiteral("kind")));
        s.icon.value = icon->value(QStringLiteral("value"));
        s.icon.position = icon->value(QStringLiteral("position")) == QLatin1String("leading")
                              ? PropertiesIconPosition::leading
                              : PropertiesIconPosition::trailing;
    }
    s.attributes = stringMap(body.value(QStringLiteral("attributes"))).value_or(QMap<QString, QString>{});
    s.sourceMark = SourceElements::readMark(stringOr(body, QStringLiteral("source")), marks);
    s.sourceMark.made = madeOf(body);
    const QVariant origins = body.value(QStringLiteral("origins"));
    if (isMap(origins)) {
        QMap<QString, PropertyOriginRecord> result;
        // Collected aside and assigned only if every entry is a map, so s.origins never holds part
        // of a set. Inside an entry gaps are tolerated: a missing origin name becomes unknown, a
        // missing selector an empty string.
        bool valid = true;
        const QVariantMap map = origins.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!isMap(*it)) {
                valid = false;
                break;
            }
            const QVariantMap record = it->toMap();
            PropertyOriginRecord origin{originFromRaw(stringOr(record, QStringLiteral("origin"))),
                                        stringOr(record, QStringLiteral("selector"))};
            origin.important = boolOr(record, QStringLiteral("important"));
            const QVariantList rank = record.value(QStringLiteral("specificity")).toList();
            // Specificity is taken only as three entries: [0, 1, 0] is copied as it is, [1, 2]
            // leaves the default, and an entry that isn't a whole number counts as 0.
            if (rank.size() == 3)
                origin.specificity = {int(integerValue(rank[0]).value_or(0)), int(integerValue(rank[1]).value_or(0)),
                                      int(integerValue(rank[2]).value_or(0))};
            result.insert(it.key(), origin);
        }
        if (valid)
            s.origins = result;
    }
    const QVariant ancestors = body.value(QStringLiteral("ancestors"));
    if (ancestors.typeId() == QMetaType::QVariantList) {
        QList<PropertiesAncestor> result;
        // An entry that isn't a map voids the whole list. A map without a string handle is merely
        // skipped, so the remaining ancestors keep their order but may have a gap between them.
        bool valid = true;
        for (const QVariant &entry : ancestors.toList()) {
            if (!isMap(entry)) {
                valid = false;
                break;
            }
            const QVariantMap map = entry.toMap();
            const auto ancestorHandle = stringValue(map, QStringLiteral("handle"));
            if (!ancestorHandle)
                continue;
            result.append({*ancestorHandle, stringOr(map, QStringLiteral("tag")), stringOr(map, QStringLiteral("id")),
                           stringOr(map, QStringLiteral("className"))});
        }
        if (valid)
            s.ancestors = result;
    }
    return s;
}

std::optional<VisualEditReport> decodeVisualEditReport(const QVariantMap &body, const SourceElements::LoadMarks &marks)
{
    static const QHash<QString, VisualEditReport::Kind> kinds = {
        {QStringLiteral("picked"), VisualEditReport::Kind::picked},
        {QStringLiteral("marker"), VisualEditReport::Kind::markerClicked},
        {QStringLiteral("moved"), VisualEditReport::Kind::moved},
    };
    const auto type = stringValue(body, QStringLiteral("type"));
    const auto key = integerValue(body, QStringLiteral("key"));
    const auto rect = decodePropertiesRect(body.value(QStringLiteral("rect")));
    // Everything required is tested before the report is built. The key must be positive, so 0 is
    // refused; the rectangle must be a map, though its sides may be missing.
    if (!type || !kinds.contains(*type) || !key || *key <= 0 || !rect)
        return std::nullopt;
    VisualEditReport report;
    report.kind = kinds.value(*type);
    report.key = *key;
    report.rect = QRectF(rect->x, rect->y, rect->width, rect->height);
    // Only a picked report describes an element; for the other kinds the selection stays at its
    // default, whatever the body holds.
    if (report.kind == VisualEditReport::Kind::picked)
        report.selection = decodeInspectionSelection(body, marks);
    return report;
}

std::optional<QString> unresolvedModuleSpecifier(const QVariantMap &diagnostic)
{
    // The engine's own words for an import no path leads to.
    static const QString lead = QStringLiteral("Failed to resolve module specifier \"");
    const QString message = stringOr(diagnostic, QStringLiteral("message"));
    const qsizetype start = message.indexOf(lead);
    if (start < 0)
        return std::nullopt;
    // The lead ends with the opening quote, so the name starts right after it. When the message
    // begins with the lead and names "lodash", from is 36, the closing quote is at 42, and mid(36,
    // 6) gives lodash.
    const qsizetype from = start + lead.size();
    const qsizetype end = message.indexOf(u'"', from);
    // Covers both a missing closing quote, where end is -1, and an empty name, where end equals
    // from.
    if (end <= from)
        return std::nullopt;
    return message.mid(from, end - from);
}

template<typename Work>
void PreviewMessageChannels::deliverLater(Work work)
{
    PreviewMessageHost *host = &m_host;
    // The queued connection lets the message handler return before the host acts, even on the same
    // thread. With m_deliveries as the context object, Qt discards calls still pending when it is
    // destroyed. The work must own its data, hence the copies in the callers' captures: the
    // message's locals are gone when it runs.
    QMetaObject::invokeMethod(
        &m_deliveries, [host, work = std::move(work)] { work(*host); }, Qt::QueuedConnection);
}

void PreviewMessageChannels::resetPreviewMessageCounts()
{
    // Starting again from 0 also lets each capped channel log its overflow warning once more. The
    // mode flags and the load marks are left alone.
    diagnosticsMessageCount = 0;
    mismatchMessageCount = 0;
    inspectMessageCount = 0;
    scriptLoadMessageCount = 0;
}

void PreviewMessageChannels::handlePreviewScriptMessage(const QString &name, const QVariant &body)
{
    using namespace PreviewChannels;
    // This first chain decides by channel alone whether a message may go on, before its body is
    // looked at. A malformed body therefore still uses up one message of a capped channel, which
    // bounds the work a flooding page can cause. A new channel needs a branch here as well as in
    // the second chain.
    if (name == mismatch) {
        if (!admit(mismatchMessageCount, mismatchCap,
                   "tamvelMismatch exceeded %ld messages for this page load; further messages are being dropped."))
            return;
    } else if (name == inspect) {
        // Tested before admit, so messages sent while Inspect is off don't use up the cap for when
        // it is switched on.
        if (!inspectEnabled)
            return;
        if (!admit(inspectMessageCount, inspectCap,
                   "tamvelInspect exceeded %ld messages for this page load; further messages are being dropped."))
            return;
    } else if (name == diagnostics) {
        if (!admit(diagnosticsMessageCount, diagnosticsCap,
                   "Preview diagnostics exceeded %ld messages for this page load; further messages are being dropped."))
            return;
    } else if (name == visualEdit) {
        if (!visualEditEnabled)
            return;
    } else if (name == scriptLoad) {
        if (!admit(scriptLoadMessageCount, scriptLoadCap,
                   "tamvelScriptLoad exceeded %ld messages for this page load; further messages are being dropped."))
            return;
    } else if (name != properties && name != linkClick) {
        // A name outside the known channels ends here. Properties and link clicks go on without
        // being counted, as visual edits do.
        return;
    }

    if (!isMap(body))
        return;
    const QVariantMap map = body.toMap();

    if (name == mismatch) {
        if (const auto issue = decodeReferenceIssue(map))
            deliverLater([issue = *issue](PreviewMessageHost &host) { host.handleReferenceIssue(issue); });
    } else if (name == inspect) {
        // Decoded in the capture, so it happens now and with this load's marks; by the time the
        // host runs, setLoadMarks may have installed those of another load.
        deliverLater([selection = decodeInspectionSelection(map, m_loadMarks)](PreviewMessageHost &host) {
            host.handleInspectSelection(selection);
        });
    } else if (name == visualEdit) {
        if (const auto report = decodeVisualEditReport(map, m_loadMarks))
            deliverLater([report = *report](PreviewMessageHost &host) { host.handleVisualEditReport(report); });
    } else if (name == linkClick) {
        if (const auto href = stringValue(map, QStringLiteral("href")))
            deliverLater([url = QUrl(*href)](PreviewMessageHost &host) { host.handleLinkClick(url); });
    } else if (name == scriptLoad) {
        const QUrl url(stringOr(map, QStringLiteral("src")));
        const QUrl page(stringOr(map, QStringLiteral("page")));
        // A relative src has no scheme and is dropped here, as are data: and file: addresses. The
        // page address is handed on as given, even when it is empty.
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            deliverLater([url, page](PreviewMessageHost &host) { host.handleScriptNotLoaded(url, page); });
    } else if (name == properties) {
        const auto type = stringValue(map, QStringLiteral("type"));
        // With no controller to receive the result, the decoding is skipped altogether.
        if (map.isEmpty() || !type || !m_host.propertiesController())
            return;
        if (*type == QLatin1String("selected")) {
            if (const auto selection = decodePropertiesSelection(map, m_loadMarks)) {
                deliverLater([selection = *selection](PreviewMessageHost &host) {
                    // Asked for again at delivery: the controller seen when the message arrived
                    // may be gone by this turn, and a pointer kept in the capture would dangle.
                    if (auto *controller = host.propertiesController())
                        controller->handlePropertiesSelection(selection);
                });
            }
        } else if (*type == QLatin1String("rect")) {
            const auto handle = stringValue(map, QStringLiteral("handle"));
            const auto rect = map.contains(QStringLiteral("rect"))
                                  ? decodePropertiesRect(map.value(QStringLiteral("rect")))
                                  : std::nullopt;
            if (!handle || !rect)
                return;
            deliverLater([handle = *handle, rect = *rect](PreviewMessageHost &host) {
                if (auto *controller = host.propertiesController())
                    controller->handlePropertiesRect(handle, rect);
            });
        }
    } else if (name == diagnostics) {
        // Logged at once instead of queued. The page's text goes in as arguments, so a % in it
        // isn't read as part of the format.
        qCWarning(logPreview, "preview [%s]: %s",
                  qUtf8Printable(stringOr(map, QStringLiteral("type"), QStringLiteral("unknown"))),
                  qUtf8Printable(stringOr(map, QStringLiteral("message"))));
        // Other diagnostics end with the log line; just this kind of error reaches the host.
        if (const auto specifier = unresolvedModuleSpecifier(map))
            deliverLater([specifier = *specifier](PreviewMessageHost &host) { host.handleUnresolvedModule(specifier); });
    }
}
