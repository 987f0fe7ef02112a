#pragma once

#include "markup/SourceElements.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The element a person picked in the preview: what the page reported of it
// and where it stands in the project's sources. The locator makes it
// (ElementLocator::resolve), once, and every tool takes it from there (the
// properties panel, Inspect's block and quick edit, Visual Edit, the review
// of an element's edit); none locates the element again or reads the
// preview's marks itself. It lives below the preview and the chat, which
// carry it.

// What the page reported of an element in the tools' script world.
struct ReportedElement
{
    QString snippet; // opening tag as the page serialises it
    QString tag;     // lower case
    QString elementID;
    QString className;
    QString text; // the element's own direct text, trimmed
    // How many elements of its tag with its text the page shows before it:
    // scripts change that count, so it never says where the element stands.
    qint64 occurrenceIndex = 0;
    QString computedColor;
    QString computedBackground;
    QString inlineStyle;
    QStringList colorRules;
    // The selectors (one entry per part of a list) of the page's style rules
    // that match the element, its hover and focus states included; none when
    // the page did not say.
    std::optional<QStringList> matchedSelectors;
    // The written attributes the source check compares (alt, title, type,
    // name, placeholder, aria-label) that the element has.
    QMap<QString, QString> attributes;
    // The preview's mark of the element's place in its page's source.
    SourceElements::Mark sourceMark;

    bool operator==(const ReportedElement &) const = default;
};

// Where an element stands in one page's text. Offsets are UTF-16; ranges half-open.
struct ElementPlace
{
    qsizetype start = 0;       // its start tag's "<"
    qsizetype startTagEnd = 0; // just past that tag's ">"
    // Where its content ends (the end tag's "<") and the element itself
    // (just past the end tag), both startTagEnd for a void element or one
    // written "<x/>"; none when no end tag closes it. Set together.
    std::optional<qsizetype> contentEnd;
    std::optional<qsizetype> end;
    // The start tag's opening ("<" and the name as written) and how many
    // start tags open the same way before it, in the text the place was read
    // in (the editor reveals it so); in any other text it names nothing.
    QString matchText;
    qint64 occurrenceIndex = 0;

    bool operator==(const ElementPlace &) const = default;
};

struct PickedElement
{
    ReportedElement reported;
    QUuid fileID; // the page it stands in
    QString filePath;
    ElementPlace place; // in that page's text as the locator read it
    // That text. Where the page's text is another now (another program, the
    // editor, a reply), the element is found again from what this text
    // writes of it, never by its old place; a tool's own write moves the
    // place with it (ElementLocator::placedAfterWrite).
    QString readIn;

    bool operator==(const PickedElement &) const = default;
};
