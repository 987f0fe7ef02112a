/*
 * Finds an element's span in the page text and works out its content with another icon.
 * settingIconMarkup() handles icon elements: it parses the content into nodes, finds the icon,
 * changes the list and serializes it again. composingGlyphText() does the same for icons that are
 * characters, on plain text. Inserting and removing are a pair, so the space that comes with an
 * icon also leaves with it. Nothing here changes the page; callers get new text or ranges.
 */
#include "properties/PropertiesMarkupWriter.h"

#include "markup/ElementMarkup.h"
#include "markup/SourceElements.h"
#include "platform/TextUtil.h"
#include "workspace/ElementLocator.h"

namespace PropertiesMarkupWriter {

using ElementMarkup::isVisibleText;
using ElementMarkup::Node;
using ElementMarkup::parseNodes;
using ElementMarkup::serializeNodes;

namespace {

std::optional<qsizetype> iconNodeIndex(const QList<Node> &nodes)
{
    static const QStringList markers{
        QStringLiteral("fa-"), QStringLiteral("fas "),  QStringLiteral("far "),           QStringLiteral("fab "),
        QStringLiteral("bi-"), QStringLiteral("icon"),  QStringLiteral("material-icons"), QStringLiteral("ph-"),
        QStringLiteral("ri-"), QStringLiteral("lucide"),
    };
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const Node &node = nodes.at(i);
        if (node.kind != Node::Kind::element)
            continue;
        if (iconTags().contains(node.tagName))
            return i;
        // A span or em may hold plain text, so it needs a marker in its markup: class "bi-star"
        // matches "bi-". The blank in "fas " keeps "fast" from matching.
        if (node.tagName == u"span" || node.tagName == u"em") {
            const QString lowered = node.text.toLower();
            for (const QString &marker : markers)
                if (lowered.contains(marker))
                    return i;
        }
    }
    return std::nullopt;
}

bool hasVisibleTextBefore(qsizetype index, const QList<Node> &nodes)
{
    for (qsizetype i = 0; i < index; ++i)
        if (isVisibleText(nodes.at(i)))
            return true;
    return false;
}

// Takes the icon out with the one space that inserting it put beside the
// text; other blanks are the author's and stay.
QList<Node> removingIconNode(qsizetype index, QList<Node> nodes)
{
    const bool trailing = hasVisibleTextBefore(index, nodes);
    // The space sits between text and icon: before a trailing icon, after a leading one. An icon
    // standing alone has no neighbour, and the range check skips it.
    const qsizetype beside = trailing ? index - 1 : index + 1;
    if (beside >= 0 && beside < nodes.size() && nodes.at(beside).kind == Node::Kind::text) {
        QString &text = nodes[beside].text;
        if (trailing && text.endsWith(u' '))
            text.chop(1);
        else if (!trailing && text.startsWith(u' '))
            text.remove(0, 1);
    }
    // Last, since removing the node first would shift the index of a neighbour behind it.
    nodes.removeAt(index);
    return nodes;
}

QList<Node> insertingIconNode(const Node &icon, PropertiesIconPosition position, QList<Node> nodes)
{
    const Node space{Node::Kind::text, QStringLiteral(" "), QString()};
    if (position == PropertiesIconPosition::leading) {
        nodes.prepend(space);
        nodes.prepend(icon);
    } else {
        nodes.append(space);
        nodes.append(icon);
    }
    return nodes;
}

} // namespace

const QSet<QString> &iconTags()
{
    static const QSet<QString> names{QStringLiteral("svg"), QStringLiteral("i"), QStringLiteral("img"),
                                     QStringLiteral("use")};
    return names;
}

std::optional<ElementSpan> elementSpan(const PickedElement &element, const QString &pageText)
{
    const auto place = ElementLocator::placeNow(element, pageText);
    return place ? elementSpanAt(place->start, pageText) : std::nullopt;
}

std::optional<ElementSpan> elementSpanAt(qsizetype tagStart, const QString &pageText)
{
    const auto element = SourceElements::elementAt(pageText, tagStart);
    if (!element)
        return std::nullopt;
    const QString text = pageText.mid(element->start, element->startTagEnd - element->start);
    const PropertiesAttributeWriter::OpeningTag tag{
        {element->start, element->startTagEnd}, text, element->name, text.endsWith(QStringLiteral("/>"))};
    // Offsets count from the start of pageText. For a b element around the text Hi at the start of
    // the page, the opening tag is 0 to 3, the inner range 3 to 5 and the full range 0 to 9.
    return ElementSpan{tag, {element->startTagEnd, element->contentEnd}, {element->start, element->end}};
}

QString settingIconMarkup(const QString &markup, PropertiesIconPosition position, const QString &content)
{
    QList<Node> nodes = parseNodes(content);
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(markup);
    const auto index = iconNodeIndex(nodes);
    // value(0) gives an empty token for empty markup, where at(0) would be out of range.
    const Node icon{Node::Kind::element, trimmed, SourceElements::tokens(trimmed).value(0).name};
    if (!index) {
        if (trimmed.isEmpty())
            return content;
        return serializeNodes(insertingIconNode(icon, position, nodes));
    }
    if (trimmed.isEmpty())
        return serializeNodes(removingIconNode(*index, nodes));
    const PropertiesIconPosition current = hasVisibleTextBefore(*index, nodes) ? PropertiesIconPosition::trailing
                                                                               : PropertiesIconPosition::leading;
    // A move takes the old icon out with its space and adds the new one at the other end: icon,
    // "Save" becomes "Save", icon.
    if (current != position)
        return serializeNodes(insertingIconNode(icon, position, removingIconNode(*index, nodes)));
    // Same side: the node is swapped where it stands, and the blanks around it stay.
    nodes[*index] = icon;
    return serializeNodes(nodes);
}

QString removingIconGlyphs(const QString &text, const GlyphTest &isGlyph)
{
    QString result;
    result.reserve(text.size());
    // UCS-4 joins surrogate pairs, so a glyph above U+FFFF is tested as one scalar and removed
    // whole.
    for (const char32_t scalar : text.toUcs4()) {
        if (isGlyph && isGlyph(scalar))
            continue;
        result.append(QString::fromUcs4(&scalar, 1));
    }
    return result;
}

// Old glyphs go first, so a new one replaces them instead of piling up. If isGlyph accepts ★, "★
// Save" with the glyph ☆ on the trailing side becomes "Save", then "Save ☆". An empty glyph just
// removes.
QString composingGlyphText(const QString &glyph, PropertiesIconPosition position, const QString &text,
                           const GlyphTest &isGlyph)
{
    const QString rest = TextUtil::trimmedWhitespaceAndNewlines(removingIconGlyphs(text, isGlyph));
    if (glyph.isEmpty())
        return rest;
    if (rest.isEmpty())
        return glyph;
    return position == PropertiesIconPosition::leading ? glyph + u' ' + rest : rest + u' ' + glyph;
}

} // namespace PropertiesMarkupWriter
