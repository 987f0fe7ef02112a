#pragma once

#include "quickedit/ElementSnippetIndex.h"
#include "preview/PreviewTypes.h"

#include <QList>
#include <QString>

// A stylesheet rule that other elements can match is not rewritten in place:
// its changed declarations (CssText::changedDeclarations) move into a rule
// for the element's own id.
namespace SharedRuleScoper {

// The prompt's note for a rule whose selector matches two or more elements;
// empty for any other snippet.
QString sharedSelectorNote(const ElementSnippet &snippet);

// The note for any rule that is not the element's own: the note above when
// the project's markup shows two or more elements with the selector, else
// one that says the rule may still reach elements that markup does not show.
QString scopedRuleNote(const ElementSnippet &snippet);

// "tamvel-" + word + "-" + occurrence: the word is the first class, else the
// tag, else "el", with every character outside letters, digits, "-" and "_"
// made a "-"; when pageText already holds that id, "-2", "-3"… is appended.
QString scopedElementID(const LiveInspectionSelection &selection, qint64 occurrence,
                        const QString &pageText = QString());

} // namespace SharedRuleScoper
