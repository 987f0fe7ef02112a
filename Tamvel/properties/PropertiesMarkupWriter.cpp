#include "properties/PropertiesMarkupWriter.h"

#include "markup/HtmlReferences.h"
#include "platform/TextUtil.h"

namespace PropertiesMarkupWriter {
namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-';
}

QString nameAt(QStringView text, qsizetype position)
{
    qsizetype i = position;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    return text.sliced(position, i - position).toString().toLower();
}

// The closing tag of the element named name whose content starts at start.
std::optional<Range> matchingCloseTag(const QString &name, qsizetype start, QStringView text)
{
    qsizetype depth = 1;
    qsizetype from = start;
    while (true) {
        const qsizetype open = text.indexOf(u'<', from);
        if (open < 0)
            return std::nullopt;
        if (text.sliced(open + 1).startsWith(u"!--")) {
            const qsizetype close = text.indexOf(u"-->", open + 4);
            if (close < 0)
                return std::nullopt;
            from = close + 3;
            continue;
        }
        const bool closing = open + 1 < text.size() && text[open + 1] == u'/';
        const qsizetype nameStart = open + (closing ? 2 : 1);
        if (nameStart >= text.size())
            return std::nullopt;
        const QString found = nameAt(text, nameStart);
        if (found.isEmpty() && !closing) {
            // "a < b": a lone "<" in text starts no tag.
            from = open + 1;
            continue;
        }
        const auto end = tagEndIndex(open, text);
        if (!end)
            return std::nullopt;
        from = *end;
        if (found != name)
            continue;
        if (closing) {
            if (--depth == 0)
                return Range{open, *end};
        } else if (!text.sliced(open, *end - open).endsWith(u"/>") && !HtmlReferences::voidElements().contains(name)) {
            ++depth;
        }
    }
}

bool isVisibleText(const Node &node)
{
    return node.kind == Node::Kind::text && !TextUtil::trimmedWhitespaceAndNewlines(node.text).isEmpty();
}

QString escapedText(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    return escaped;
}

bool isRunBlank(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t';
}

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
    const qsizetype beside = trailing ? index - 1 : index + 1;
    if (beside >= 0 && beside < nodes.size() && nodes.at(beside).kind == Node::Kind::text) {
        QString &text = nodes[beside].text;
        if (trailing && text.endsWith(u' '))
            text.chop(1);
        else if (!trailing && text.startsWith(u' '))
            text.remove(0, 1);
    }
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

std::optional<qsizetype> tagEndIndex(qsizetype position, QStringView text)
{
    QChar quote;
    for (qsizetype i = position; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return std::nullopt;
}

std::optional<ElementSpan> elementSpan(const QString &matchText, qint64 occurrenceIndex, const QString &pageText)
{
    if (matchText.isEmpty())
        return std::nullopt;
    const auto tag = PropertiesAttributeWriter::openingTagForMatch(matchText, occurrenceIndex, pageText);
    return tag ? elementSpanAt(tag->range.start, pageText) : std::nullopt;
}

std::optional<ElementSpan> elementSpanAt(qsizetype tagStart, const QString &pageText)
{
    const auto tag = PropertiesAttributeWriter::enclosingOpeningTag(tagStart + 1, pageText);
    if (!tag || tag->range.start != tagStart)
        return std::nullopt;
    if (tag->isSelfClosing || HtmlReferences::voidElements().contains(tag->tagName))
        return ElementSpan{*tag, {tag->range.end, tag->range.end}, tag->range};
    const auto close = matchingCloseTag(tag->tagName, tag->range.end, pageText);
    if (!close)
        return std::nullopt;
    return ElementSpan{*tag, {tag->range.end, close->start}, {tag->range.start, close->end}};
}

QList<Node> parseNodes(const QString &content)
{
    QList<Node> nodes;
    QString buffer;
    const auto flush = [&] {
        if (!buffer.isEmpty())
            nodes.append(Node{Node::Kind::text, buffer, QString()});
        buffer.clear();
    };
    const QStringView text(content);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'<', at);
        if (open < 0) {
            buffer.append(text.sliced(at));
            break;
        }
        buffer.append(text.sliced(at, open - at));
        if (text.sliced(open + 1).startsWith(u"!--")) {
            // Comments stay where they stand; an unclosed one runs to the end.
            const qsizetype close = text.indexOf(u"-->", open + 4);
            const qsizetype end = close < 0 ? text.size() : close + 3;
            flush();
            nodes.append(Node{Node::Kind::comment, text.sliced(open, end - open).toString(), QString()});
            at = end;
            continue;
        }
        const QString name = nameAt(text, open + 1);
        const auto end = name.isEmpty() ? std::nullopt : tagEndIndex(open, text);
        if (!end) {
            buffer.append(u'<');
            at = open + 1;
            continue;
        }
        flush();
        const QStringView tagText = text.sliced(open, *end - open);
        const auto close = tagText.endsWith(u"/>") || HtmlReferences::voidElements().contains(name)
                               ? std::nullopt
                               : matchingCloseTag(name, *end, text);
        const qsizetype stop = close ? close->end : *end;
        nodes.append(Node{Node::Kind::element, text.sliced(open, stop - open).toString(), name});
        at = stop;
    }
    flush();
    return nodes;
}

QString serializeNodes(const QList<Node> &nodes)
{
    QString text;
    for (const Node &node : nodes)
        text += node.text;
    return text;
}

QString replacingDirectText(const QString &newText, const QString &content)
{
    const QString escaped = escapedText(newText);
    QList<Node> nodes = parseNodes(content);
    qsizetype firstVisible = -1;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (isVisibleText(nodes.at(i))) {
            firstVisible = i;
            break;
        }
    }
    if (firstVisible < 0) {
        if (escaped.isEmpty())
            return content;
        return serializeNodes(nodes) + (nodes.isEmpty() ? QString() : QStringLiteral(" ")) + escaped;
    }
    for (qsizetype i = firstVisible; i < nodes.size(); ++i) {
        Node &node = nodes[i];
        if (!isVisibleText(node))
            continue;
        if (i != firstVisible || escaped.isEmpty()) {
            node.text.clear();
            continue;
        }
        qsizetype lead = 0;
        while (lead < node.text.size() && isRunBlank(node.text.at(lead)))
            ++lead;
        qsizetype trail = node.text.size();
        while (trail > lead && isRunBlank(node.text.at(trail - 1)))
            --trail;
        node.text = node.text.first(lead) + escaped + node.text.sliced(trail);
    }
    return serializeNodes(nodes);
}

QString directText(const QString &content)
{
    QString text;
    for (const Node &node : parseNodes(content))
        if (node.kind == Node::Kind::text)
            text += node.text;
    return TextUtil::trimmedWhitespaceAndNewlines(text);
}

QString settingIconMarkup(const QString &markup, PropertiesIconPosition position, const QString &content)
{
    QList<Node> nodes = parseNodes(content);
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(markup);
    const auto index = iconNodeIndex(nodes);
    const Node icon{Node::Kind::element, trimmed, trimmed.isEmpty() ? QString() : nameAt(trimmed, 1)};
    if (!index) {
        if (trimmed.isEmpty())
            return content;
        return serializeNodes(insertingIconNode(icon, position, nodes));
    }
    if (trimmed.isEmpty())
        return serializeNodes(removingIconNode(*index, nodes));
    const PropertiesIconPosition current = hasVisibleTextBefore(*index, nodes) ? PropertiesIconPosition::trailing
                                                                               : PropertiesIconPosition::leading;
    if (current != position)
        return serializeNodes(insertingIconNode(icon, position, removingIconNode(*index, nodes)));
    nodes[*index] = icon;
    return serializeNodes(nodes);
}

QString removingIconGlyphs(const QString &text, const GlyphTest &isGlyph)
{
    QString result;
    result.reserve(text.size());
    for (const char32_t scalar : text.toUcs4()) {
        if (isGlyph && isGlyph(scalar))
            continue;
        result.append(QString::fromUcs4(&scalar, 1));
    }
    return result;
}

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
