/*
 * Compares the active code in an element's old and new source and refuses the first added piece
 * that the request has no word for. The request is read in two forms: a set of whole words, so
 * that "description" doesn't pass for "script", and the lowercased text, for a phrase of two
 * words. The refusal is a finished sentence for the person.
 */
#include "workspace/ElementCodeReview.h"

#include "markup/ActiveContent.h"
#include "platform/PlainNames.h"

#include <QSet>

namespace ElementCodeReview {

namespace {

using Item = ActiveContent::Item;

QSet<QString> wordsOf(const QString &request)
{
    QSet<QString> words;
    QString word;
    // The added space ends the last word; without it "add a script" would lose "script", since a
    // word is stored only when a separator follows.
    for (const QChar c : request.toLower() + u' ') {
        if (c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            words.insert(word);
            word.clear();
        }
    }
    return words;
}

// Whether the request names this kind of code: "add a script that…",
// "an onclick handler", "a javascript: link".
bool askedFor(const Item &item, const QSet<QString> &words, const QString &lowered)
{
    // One of these words lets through all three kinds of item, so "add a script" also admits an
    // onclick handler.
    for (const char *word : {"script", "scripts", "javascript", "js"})
        if (words.contains(QLatin1String(word)))
            return true;
    // Past this point only handlers remain: a script or a javascript: address needs one of the
    // words above.
    if (item.kind != Item::Kind::eventHandler)
        return false;
    for (const char *word : {"handler", "handlers", "event", "events", "listener"})
        if (words.contains(QLatin1String(word)))
            return true;
    // "onclick", or "on click".
    return words.contains(item.name) || lowered.contains(QStringLiteral("on ") + item.name.mid(2));
}

QString described(const Item &item)
{
    switch (item.kind) {
    case Item::Kind::script: return QStringLiteral("a script");
    case Item::Kind::eventHandler: return QStringLiteral("an event handler (%1)").arg(PlainNames::plain(item.name));
    case Item::Kind::scriptAddress:
        return QStringLiteral("a javascript: address (in %1)").arg(PlainNames::plain(item.name));
    }
    return {};
}

} // namespace

Result<void, QString> reviewAddedCode(QStringView before, QStringView after, const QString &tagName,
                                      const QString &request)
{
    const QList<Item> added = ActiveContent::added(before, after);
    if (added.isEmpty())
        return {};
    const QSet<QString> words = wordsOf(request);
    const QString lowered = request.toLower();
    for (const Item &item : added) {
        if (askedFor(item, words, lowered))
            continue;
        return Unexpected(QStringLiteral("The change added %1 to the %2 element, code that would run in the whole page "
                                         "and that your request didn't ask for, so Tamvel applied none of it. Ask for "
                                         "it in words if you want it.")
                              .arg(described(item), tagName));
    }
    return {};
}

} // namespace ElementCodeReview
