#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>

// How the rules that choose a request's work read its words: each phrase as
// whole words, never inside another word, so "ui" is not found in "build" or
// "quiz". A longer word keeps its endings and a "re" ("styled", "restyle").
namespace RequestWords {

// Whether the lower-cased text holds the phrase as whole words.
bool hasPhrase(QStringView lowered, QStringView phrase);
bool hasAnyPhrase(QStringView lowered, const QStringList &phrases);
bool hasAnyPhrase(QStringView lowered, std::initializer_list<const char16_t *> phrases);

// The words of a request the rules read, lower-cased: the text a change
// names as an element's new text is the element's, not a wish for the
// site (quoted texts, and what follows "to" when a text, title, heading,
// label and the like is changed), so "Change the main title to Modern
// Design" asks for a text change, not a design.
QString wordsOfTheWish(const QString &request);

// Whether the request changes an element's text ("Change the heading to
// Hello"): such a request changes a page, whatever else it asks.
bool asksForATextChange(const QString &request);

} // namespace RequestWords
