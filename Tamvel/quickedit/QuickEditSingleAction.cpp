/*
 * Asks the model for one small decision about the element and carries it out in code, so the model
 * never writes file text itself. runSingleActionAttempt builds the prompt, decodes the answer and
 * passes it to applyMicroAction, which edits the class list in the page's start tag or appends a
 * rule to a stylesheet. Both ways work on the file's current text and end in the same write guard.
 * Whatever can't be matched exactly ends the attempt with a fixed failure text.
 */
#include "quickedit/QuickEdit.h"

#include "markup/CssText.h"
#include "markup/ElementMarkup.h"
#include "markup/HtmlAttributes.h"
#include "markup/HtmlTokens.h"
#include "quickedit/QuickEditSupport.h"
#include "workspace/ElementLocator.h"
#include "workspace/ModelOutputGuards.h"
#include "workspace/PageStylesheets.h"

namespace InspectQuickEdit {

namespace {

const QString kFailure = QStringLiteral("The single-action attempt could not produce a safe change.");

// Only spaces and tabs go; a line break at either end stays. Text made of nothing else ends with
// both positions equal and gives an empty string, which the callers reject.
QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// The operation carries the file's whole new text together with the text it was made from. A
// refusal by the guard leaves no operation at all.
std::optional<AIFileOperations> guarded(const TarnProjectFile &file, const QString &next, const QString &previous,
                                        const QString &request)
{
    if (!guardAIFileWrite(file.path, next, previous, request))
        return std::nullopt;
    return AIFileOperations{{file.path, next, previous}};
}

// Removes or swaps one class in the element's own start tag. It gives up when the class is empty,
// when the element can't be placed in the current text, or when its tag doesn't write that class.
std::optional<AIFileOperations> changeClass(const MicroResult &answer, const PickedElement &inspection,
                                            const QString &request, const QList<TarnProjectFile> &files,
                                            const ProjectFileContents &contents)
{
    const QString className = trimmedSpacesAndTabs(answer.className);
    if (className.isEmpty())
        return std::nullopt;
    const TarnProjectFile *page = QuickEditSupport::fileWithID(files, inspection.fileID);
    if (!page)
        return std::nullopt;
    const QString previous = currentTextOf(*page, contents);
    const auto place = ElementLocator::placeNow(inspection, previous);
    if (!place)
        return std::nullopt;
    // The slice covers the start tag alone, so the element's content and the other tags can't be
    // touched by the replacement below.
    const QString tag = previous.mid(place->start, place->startTagEnd - place->start);
    const std::optional<QString> written = ElementMarkup::attributeValue(QStringLiteral("class"), tag);
    if (!written)
        return std::nullopt;
    QStringList tokens = HtmlAttributes::classNames(HtmlTokens::valueAsRead(*written));
    // The match is exact and takes the first occurrence. With the classes "btn red big", removing
    // red leaves "btn big" and replacing it with blue gives "btn blue big".
    const qsizetype index = tokens.indexOf(className);
    if (index < 0)
        return std::nullopt;
    if (answer.action == QLatin1String("replace_class")) {
        const QString replacement = trimmedSpacesAndTabs(answer.replacementClass);
        // A double quote is refused because the value is headed for an attribute. A space is let
        // through, so "a b" puts two classes in the place of one.
        if (replacement.isEmpty() || replacement.contains(u'"'))
            return std::nullopt;
        tokens[index] = replacement;
    } else {
        tokens.removeAt(index);
    }
    QString next = previous;
    // The length replaced is that of the old tag, as the new one may be longer or shorter.
    next.replace(place->start, tag.size(),
                 ElementMarkup::settingAttribute(QStringLiteral("class"), tokens.join(u' '), tag));
    return guarded(*page, next, previous, request);
}

// Adds a rule for the element's id at the end of a stylesheet and leaves the existing rules as
// they are.
std::optional<AIFileOperations> addRule(const MicroResult &answer, const PickedElement &inspection,
                                        const QString &request, const QList<TarnProjectFile> &files,
                                        const ProjectFileContents &contents)
{
    // Lower case comes before the name check, so an answer of "Color" is accepted and written as
    // "color". The value keeps its case, which can matter in names and strings.
    const QString property = trimmedSpacesAndTabs(answer.cssProperty).toLower();
    const QString value = trimmedSpacesAndTabs(answer.cssValue);
    if (property.isEmpty() || value.isEmpty() || !CssText::isLowerCasePropertyName(property))
        return std::nullopt;
    // A semicolon or brace would end the declaration or the rule early and change how the rest of
    // the sheet reads. "red" passes, "red;" doesn't.
    if (std::any_of(value.cbegin(), value.cend(), [](QChar c) { return QStringLiteral(";{}<>").contains(c); }))
        return std::nullopt;
    // The last one the page loads: its rules come last in the cascade.
    const QList<const TarnProjectFile *> loaded =
        PageStylesheets::loadedOwnStylesheets(inspection.fileID, files, contents);
    if (loaded.isEmpty())
        return std::nullopt;
    // The rule aims by id, so without an id that belongs to this element alone there is nothing to
    // aim at. A page that isn't found gives an empty id and ends the same way.
    const TarnProjectFile *page = QuickEditSupport::fileWithID(files, inspection.fileID);
    const QString id = page ? ElementLocator::ownID(inspection, currentTextOf(*page, contents)) : QString();
    if (id.isEmpty())
        return std::nullopt;
    const TarnProjectFile *stylesheet = loaded.last();
    const QString previous = currentTextOf(*stylesheet, contents);
    // For the id hero, the property color and the value red, the sheet gains a blank line and then
    // "#hero { color: red; }". The id is escaped because an id may hold characters that a selector
    // can't hold as they are.
    const QString next = previous + QStringLiteral("\n\n#") + CssText::escapedIdentifier(id)
        + QStringLiteral(" { ") + property + QStringLiteral(": ") + value + QStringLiteral("; }\n");
    return guarded(*stylesheet, next, previous, request);
}

} // namespace

// The action's word picks the way. "none", or a word outside the schema, gives no operations, and
// the attempt then counts as failed.
std::optional<AIFileOperations> applyMicroAction(const MicroResult &answer, const PickedElement &inspection,
                                                 const QString &request, const QList<TarnProjectFile> &files,
                                                 const ProjectFileContents &contents)
{
    if (answer.action == QLatin1String("remove_class") || answer.action == QLatin1String("replace_class"))
        return changeClass(answer, inspection, request, files, contents);
    if (answer.action == QLatin1String("add_rule"))
        return addRule(answer, inspection, request, files, contents);
    return std::nullopt;
}

QCoro::Task<AttemptOutcome> runSingleActionAttempt(RunState run)
{
    const ReportedElement &selection = run.inspection.reported;
    // Its own rule and its own classes: only an element its id names alone.
    const TarnProjectFile *page = QuickEditSupport::fileWithID(run.files, run.inspection.fileID);
    // Checked before the model is asked, so an element without an id of its own costs no call. It
    // holds for the class actions too, though they don't use the id.
    if (!page || ElementLocator::ownID(run.inspection, currentTextOf(*page, run.contents)).isEmpty())
        co_return kFailure;
    // The word "none" stands in for an empty class list, so the model isn't left with a blank
    // after the label. A class named here still has to be found in the page's tag by changeClass
    // before anything is written.
    const QString user =
        QStringLiteral(
            "Choose exactly one action to satisfy the request for the selected element. Actions: \"remove_class\" "
            "deletes class_name from this element only; \"replace_class\" swaps class_name for replacement_class on "
            "this element only; \"add_rule\" appends a stylesheet rule scoped to this element's id with css_property "
            "and css_value; \"none\" if no single action fits. If the current look is forced by a utility class "
            "listed in the diagnosis, prefer removing or replacing that class. Fill unused fields with an empty "
            "string. css_value must be a plain CSS value with no semicolons or braces.\n\nRequest:\n")
        + run.request + QStringLiteral("\n\nSelected element: ") + run.elementSummary
        + QStringLiteral("\nClasses on the element: ")
        + (selection.className.isEmpty() ? QStringLiteral("none") : selection.className) + run.renderedStateNotes;
    const QString system = QStringLiteral(
        "You are the decision component of a scoped element editor. Return only data matching the supplied schema.");
    auto asking = askModel(run, system, user, microResultSchema(), 512);
    const std::optional<QString> reply = co_await std::move(asking);
    // An empty reply covers both a cancelled and a failed call; the loop that runs the attempts
    // checks for cancellation itself before the next one.
    if (!reply)
        co_return kFailure;
    const std::optional<MicroResult> answer = decodeMicroResult(*reply);
    if (!answer)
        co_return kFailure;
    const auto operations = applyMicroAction(*answer, run.inspection, run.request, run.files, run.contents);
    if (!operations)
        co_return kFailure;
    co_return *operations;
}

} // namespace InspectQuickEdit
