#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// What in a piece of HTML runs as the page's code, read as the browser's
// parser reads it: script elements, event-handler attributes ("on…") and
// attributes whose address is a javascript: one, the document of an
// iframe's srcdoc included. Pure functions.
namespace ActiveContent {

struct Item
{
    enum class Kind { script, eventHandler, scriptAddress };
    Kind kind = Kind::script;
    QString name; // "script", or the attribute's lower-case name
    QString code; // the script element as written, or the attribute's value as read

    bool operator==(const Item &) const = default;
};

// In the order they stand.
QList<Item> items(QStringView html);

// What `after` holds that `before` doesn't, each item counted as often as it
// stands: a script written again with other code is an added one.
QList<Item> added(QStringView before, QStringView after);

} // namespace ActiveContent
