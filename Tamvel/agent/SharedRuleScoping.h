#pragma once

#include "quickedit/ElementSnippetIndex.h"
#include "preview/PreviewTypes.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// A stylesheet rule shared by several elements is not rewritten in place: its
// changed declarations move into a rule for the element's own id.
namespace SharedRuleScoper {

struct Declaration
{
    QString property; // trimmed, lower case
    QString value;    // trimmed
    bool operator==(const Declaration &) const = default;
};

// The prompt's note for a rule whose selector matches two or more elements;
// empty for any other snippet.
QString sharedSelectorNote(const ElementSnippet &snippet);

// The rewritten rule's declarations that are new or changed, in its order.
QList<Declaration> sharedRuleDeclarations(const QString &currentRule, const QString &rewrittenRule);

// "tamvel-" + word + "-" + occurrence: the word is the first class, else the
// tag, else "el", with every character outside letters, digits, "-" and "_"
// made a "-"; when pageText already holds that id, "-2", "-3"… is appended.
QString scopedElementID(const LiveInspectionSelection &selection, qint64 occurrence,
                        const QString &pageText = QString());

// The UTF-16 range [start, end) from the "<" before the occurrence of
// matchText (HTML comments not counted) through the first ">" after it; none
// when that "<" opens an end tag, a comment or a declaration.
std::optional<std::pair<qsizetype, qsizetype>> elementStartTagRange(const QString &matchText, qint64 occurrence,
                                                                    const QString &pageText);

// The start tag with ` id="…"` after its name; none when it already has an id.
std::optional<QString> addIDToStartTag(const QString &id, const QString &tag);

// An identifier as CSS writes it in a selector (after "#" or ".").
QString cssEscapedIdentifier(const QString &identifier);

} // namespace SharedRuleScoper
