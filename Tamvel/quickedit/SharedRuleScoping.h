#pragma once

#include "quickedit/ElementSnippetIndex.h"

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

} // namespace SharedRuleScoper
