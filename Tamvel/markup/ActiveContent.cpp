#include "markup/ActiveContent.h"

#include "markup/PageText.h"
#include "markup/SourceElements.h"

namespace ActiveContent {

namespace {

using Token = SourceElements::Token;

// A srcdoc is a document of its own, and its scripts run as the page's: a
// depth keeps a document nested in itself from going on without end.
constexpr int maxNestedDocuments = 8;

void collect(QStringView html, int depth, QList<Item> &found)
{
    const QList<Token> tokens = SourceElements::tokens(html);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &tag = tokens.at(i);
        if (tag.kind != Token::Kind::startTag)
            continue;
        if (tag.name == QLatin1String("script")) {
            qsizetype end = tag.end;
            for (qsizetype j = i + 1; j < tokens.size(); ++j) {
                end = tokens.at(j).end;
                if (tokens.at(j).kind == Token::Kind::endTag && tokens.at(j).name == QLatin1String("script"))
                    break;
            }
            found.append({Item::Kind::script, tag.name, html.mid(tag.start, end - tag.start).toString()});
        }
        const QHash<QString, QString> attributes = SourceElements::attributes(html.mid(tag.start, tag.end - tag.start));
        // Sorted by name: the hash has no order, and the items must compare alike however it iterates.
        QStringList names = attributes.keys();
        names.sort();
        for (const QString &name : std::as_const(names)) {
            const QString &written = attributes.value(name);
            // Every handler the browser knows is "on" and an event name ("oncut" the shortest).
            if (name.size() >= 5 && name.startsWith(QLatin1String("on")))
                found.append({Item::Kind::eventHandler, name, PageText::decodedReferences(written)});
            const QString address = PageText::addressAsRead(written);
            if (address.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
                found.append({Item::Kind::scriptAddress, name, address});
            if (name == QLatin1String("srcdoc") && depth < maxNestedDocuments)
                collect(PageText::decodedReferences(written), depth + 1, found);
        }
    }
}

} // namespace

QList<Item> items(QStringView html)
{
    QList<Item> found;
    collect(html, 0, found);
    return found;
}

QList<Item> added(QStringView before, QStringView after)
{
    QList<Item> had = items(before);
    QList<Item> result;
    for (const Item &item : items(after)) {
        const qsizetype at = had.indexOf(item);
        if (at >= 0)
            had.removeAt(at);
        else
            result.append(item);
    }
    return result;
}

} // namespace ActiveContent
