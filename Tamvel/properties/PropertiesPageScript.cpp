/*
 * Builds the JavaScript that drives the properties functions in the preview page, and reads the
 * answers of two of those scripts. propertiesSetupScript() supplies the page's side; the other
 * builders mostly go through call(), with their text quoted by jsStringLiteral().
 * winningRulesScript() belongs with winningRules(), and writtenRuleScript() with writtenRule():
 * the field names in the answer are the contract between them. The code returns text and runs
 * nothing itself. Calls to page functions test that the function exists, so they do no harm in a
 * page that lacks it.
 */
#include "properties/PropertiesPageScript.h"

#include "platform/Resources.h"
#include "preview/PreviewMessageChannels.h"

namespace PropertiesPageScript {

namespace {

// Puts names in single quotes without escaping, which fits the fixed lists below; free text goes
// through jsStringLiteral(). color and opacity become 'color','opacity', with no brackets.
QString quotedList(const QStringList &names)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString &name : names)
        quoted.append(u'\'' + name + u'\'');
    return quoted.join(u',');
}

// Arguments go in as JavaScript source, so strings must come quoted from jsStringLiteral().
QString call(const char *function, const QStringList &arguments)
{
    const QString name = QLatin1String(function);
    // arg() runs before the arguments are joined on, so a "%1" in the user's text is not taken for
    // a placeholder.
    return QStringLiteral("window.%1 && window.%1(").arg(name) + arguments.join(QStringLiteral(", ")) + QStringLiteral(");");
}

// Runs of blanks leave no empty token, which would put a lone dot into identitySelector()'s
// result.
QStringList classTokens(const QString &className)
{
    return className.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

const QStringList &trackedProperties()
{
    // One blank between names, also where two pieces meet: a missing one fuses two names and a
    // doubled one adds an empty name, as split() keeps empty parts.
    static const QStringList list = QStringLiteral(
        "color background-color background-image background-size background-position background-repeat "
        "background-attachment background-clip background-blend-mode opacity font-family font-size font-weight "
        "font-style font-variant line-height letter-spacing word-spacing text-align text-transform "
        "text-decoration-line text-decoration-color text-decoration-style text-decoration-thickness text-indent "
        "text-overflow text-shadow white-space word-break overflow-wrap vertical-align direction writing-mode "
        "column-count column-gap -webkit-text-stroke-width -webkit-text-stroke-color width height min-width "
        "min-height max-width max-height aspect-ratio box-sizing object-fit object-position resize margin-top "
        "margin-right margin-bottom margin-left padding-top padding-right padding-bottom padding-left row-gap gap "
        "display position top right bottom left z-index float clear overflow-x overflow-y visibility isolation "
        "flex-direction flex-wrap justify-content align-items align-content align-self justify-self order "
        "flex-grow flex-shrink flex-basis grid-template-columns grid-template-rows grid-auto-flow "
        "grid-auto-columns grid-auto-rows grid-column grid-row justify-items place-items border-top-width "
        "border-right-width border-bottom-width border-left-width border-top-style border-right-style "
        "border-bottom-style border-left-style border-top-color border-right-color border-bottom-color "
        "border-left-color border-top-left-radius border-top-right-radius border-bottom-right-radius "
        "border-bottom-left-radius outline-width outline-style outline-color outline-offset box-shadow filter "
        "backdrop-filter mix-blend-mode transform transform-origin perspective rotate scale translate "
        "transition-property transition-duration transition-timing-function transition-delay animation-name "
        "animation-duration animation-timing-function animation-iteration-count animation-direction will-change "
        "cursor pointer-events user-select scroll-behavior list-style-type list-style-position")
                                         .split(u' ');
    return list;
}

const QStringList &watchedAttributes()
{
    static const QStringList list = QStringLiteral("id class href src alt title target rel type placeholder value name aria-label")
                                         .split(u' ');
    return list;
}

QString propertiesSetupScript()
{
    // Built on the first call and kept, so the resources are read and filled in once per run.
    static const QString script = [] {
        // The element helpers the preview's picking scripts share come first,
        // inside one wrapper, so none of them becomes a global of the page.
        QString text = QStringLiteral("(function () {\n") + Resources::readText(QStringLiteral(":/preview/scripts/PageElements.js"))
            + u'\n' + Resources::readText(QStringLiteral(":/properties/scripts/PropertiesPage.js")) + QStringLiteral("\n})();\n");
        text.replace(QStringLiteral("__TRACKED__"), quotedList(trackedProperties()));
        text.replace(QStringLiteral("__ATTRS__"), quotedList(watchedAttributes()));
        text.replace(QStringLiteral("__HANDLER__"), PreviewChannels::properties);
        return text;
    }();
    return script;
}

QString jsStringLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        // U+2028 and U+2029 end a line in JavaScript before ES2019 and would break the literal
        // there.
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        default: out += ch;
        }
    }
    out += u'"';
    return out;
}

QString setEnabledScript(bool enabled)
{
    // A bare true or false, since the quoted word "false" would count as true in JavaScript.
    return call("__tamvelPropsSetEnabled", {enabled ? QStringLiteral("true") : QStringLiteral("false")});
}

QString previewScript(const QString &cssText)
{
    return call("__tamvelPropsPreview", {jsStringLiteral(cssText)});
}

QString clearPreviewScript()
{
    return call("__tamvelPropsClearPreview", {});
}

QString setTextScript(const QString &text)
{
    return call("__tamvelPropsSetText", {jsStringLiteral(text)});
}

QString setIconScript(const QString &markup, const QString &position, const QString &kind)
{
    // Positional arguments: an empty markup still goes as "", so the position and kind keep their
    // places.
    return call("__tamvelPropsSetIcon", {jsStringLiteral(markup), jsStringLiteral(position), jsStringLiteral(kind)});
}

QString setAttributeScript(const QString &name, const QString &value)
{
    return call("__tamvelPropsSetAttribute", {jsStringLiteral(name), jsStringLiteral(value)});
}

QString selectHandleScript(const QString &handle)
{
    return call("__tamvelPropsSelectHandle", {jsStringLiteral(handle)});
}

QString selectRelativeScript(const QString &direction)
{
    return call("__tamvelPropsSelectRelative", {jsStringLiteral(direction)});
}

QString selectTextDescendantScript()
{
    return call("__tamvelPropsSelectTextDescendant", {});
}

// An id stands alone: hero gives "#hero". Otherwise tag and classes are joined, so an a element
// with "btn primary" gives "a.btn.primary". Several elements can share that, and the reselect
// script sends the occurrence index and the text beside it.
QString identitySelector(const PropertiesElementSelection &selection)
{
    if (!selection.elementID.isEmpty())
        return u'#' + selection.elementID;
    QString selector = selection.tag;
    for (const QString &token : classTokens(selection.className))
        selector += u'.' + token;
    return selector;
}

// Six positional arguments: id, selector, tag, index, text, mark. selectPickedScript() calls the
// same page function, so a change of order must be made in both.
QString reselectByIdentityScript(const PropertiesElementSelection &selection, const QString &sourceMark)
{
    return call("__tamvelPropsReselectByIdentity",
                {jsStringLiteral(selection.elementID), jsStringLiteral(identitySelector(selection)),
                 jsStringLiteral(selection.tag), QString::number(selection.occurrenceIndex),
                 jsStringLiteral(selection.text), jsStringLiteral(sourceMark)});
}

// Fills the same six places with the id and the mark alone; the index goes as -1 and the others as
// empty strings.
QString selectPickedScript(const QString &elementID, const QString &sourceMark)
{
    // No selector and no tag: the page's look-alikes are never tried.
    return call("__tamvelPropsReselectByIdentity", {jsStringLiteral(elementID), jsStringLiteral(QString()),
                                                     jsStringLiteral(QString()), QStringLiteral("-1"),
                                                     jsStringLiteral(QString()), jsStringLiteral(sourceMark)});
}

// Runs without the setup script and returns the names the browser refuses. With color "red
// !important" and width "12qq", color is tested as "red" and passes, and the result holds width
// alone. The "!important" has to go because CSS.supports() with a name and a value refuses it; an
// empty value is skipped, not refused.
QString unsupportedValuesScript(const QMap<QString, QString> &values)
{
    QStringList entries;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        entries.append(u'[' + jsStringLiteral(it.key()) + QStringLiteral(", ") + jsStringLiteral(it.value()) + u']');
    return QStringLiteral("(function (entries) { var refused = []; for (var i = 0; i < entries.length; i++) {"
                          " var value = entries[i][1].replace(/\\s*!\\s*important\\s*$/i, '').trim();"
                          " if (value !== '' && !CSS.supports(entries[i][0], value)) { refused.push(entries[i][0]); } }"
                          " return refused; })([")
        + entries.join(QStringLiteral(", ")) + QStringLiteral("]);");
}

QString winningRulesScript(const QStringList &properties)
{
    QStringList quoted;
    for (const QString &property : properties)
        quoted.append(jsStringLiteral(property));
    // Falls back to an empty object, which winningRules() reads as an empty map.
    return QStringLiteral("window.__tamvelPropsWinningRules ? window.__tamvelPropsWinningRules([")
        + quoted.join(QStringLiteral(", ")) + QStringLiteral("]) : {};");
}

QMap<QString, PropertyOriginRecord> winningRules(const QVariant &result)
{
    QMap<QString, PropertyOriginRecord> winners;
    const QVariantMap map = result.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariantMap entry = it->toMap();
        const QString selector = entry.value(QStringLiteral("selector")).toString();
        // A property without a selector is left out, so a missing key means no winning rule was
        // reported.
        if (selector.isEmpty())
            continue;
        PropertyOriginRecord record{PropertyValueOrigin::unknown, selector};
        record.important = entry.value(QStringLiteral("important")).toBool();
        winners.insert(it.key(), record);
    }
    return winners;
}

QString writtenRuleScript(const QString &selector)
{
    return QStringLiteral("window.__tamvelPropsWrittenRule ? window.__tamvelPropsWrittenRule(") + jsStringLiteral(selector)
        + QStringLiteral(") : {found: false};");
}

// Reads the most decisive field first: found, then applies, then the reason. A result that is no
// map is read as an empty one, so it ends as not found.
WrittenRule writtenRule(const QVariant &result)
{
    const QVariantMap map = result.toMap();
    if (!map.value(QStringLiteral("found")).toBool())
        return {};
    if (map.value(QStringLiteral("applies")).toBool())
        return {WrittenRule::Fate::applies, {}};
    const QString reason = map.value(QStringLiteral("reason")).toString();
    if (reason == u"alternate")
        return {WrittenRule::Fate::alternate, {}};
    if (reason == u"disabled")
        return {WrittenRule::Fate::disabled, {}};
    // Takes every reason not named above, a missing one included; the media text is empty if the
    // page sent none.
    return {WrittenRule::Fate::otherMedia, map.value(QStringLiteral("media")).toString()};
}

} // namespace PropertiesPageScript
