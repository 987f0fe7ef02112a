/*
 * Reads and rewrites the markup of one element held as a string, returning a new string and
 * leaving the input alone. The attribute functions locate an attribute by its offsets in the tag
 * and splice text at those offsets. The content functions cut the content into a flat list of
 * direct children with parseNodes, change the text runs in that list and join it again with
 * serializeNodes. Each node carries its source text verbatim, so child elements and comments pass
 * through an edit unchanged.
 */
#include "markup/ElementMarkup.h"

#include "markup/HtmlAttributes.h"
#include "markup/HtmlTokens.h"
#include "markup/SourceElements.h"
#include "platform/TextUtil.h"

#include <algorithm>

namespace ElementMarkup {
namespace {

// The attribute as the parser reads the tag: quoted or not, never a piece of
// another attribute's value.
std::optional<HtmlTokens::Attribute> findAttribute(const QString &name, const QString &tagText)
{
    // Only the requested name is lowered; the comparison relies on the tokenizer's names being
    // lowercase already. The first match in the list wins.
    const QString lowered = name.toLower();
    for (const HtmlTokens::Attribute &attribute : HtmlTokens::attributes(tagText, 0))
        if (attribute.name == lowered)
            return attribute;
    return std::nullopt;
}

// Only the double quote is escaped, because the value gets written between double quotes. An "&"
// is left alone, so a value that already holds "&amp;" is not escaped a second time.
QString escapedAttributeValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'"', QStringLiteral("&quot;"));
    return escaped;
}

// The start tag with the attribute put right after its name.
std::optional<QString> insertingAttributeText(const QString &attribute, const QString &tagText)
{
    const QList<HtmlTokens::Token> tokens = HtmlTokens::tokenize(tagText);
    if (tokens.isEmpty() || tokens.first().kind != HtmlTokens::Token::Kind::startTag)
        return std::nullopt;
    QString result = tagText;
    // The attribute text brings its own leading space: inserting id="y" into <a href="x"> this way
    // gives <a id="y" href="x">.
    result.insert(tokens.first().nameEnd, attribute);
    return result;
}

QString escapedText(const QString &text)
{
    QString escaped = text;
    // "&" has to go first; after the other two it would turn their "&lt;" into "&amp;lt;".
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    return escaped;
}

bool isRunBlank(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t';
}

} // namespace

std::optional<qsizetype> tagEndIndex(qsizetype position, QStringView text)
{
    const qsizetype end = HtmlTokens::tagEnd(text, position);
    return end < 0 ? std::nullopt : std::optional(end);
}

std::optional<QString> attributeValue(const QString &name, const QString &tagText)
{
    const auto attribute = findAttribute(name, tagText);
    if (!attribute)
        return std::nullopt;
    // The value is copied out of the tag with its character references undecoded.
    return attribute->written(tagText).toString();
}

QString settingAttribute(const QString &name, const QString &value, const QString &tagText)
{
    const QString escaped = escapedAttributeValue(value);
    if (const auto attribute = findAttribute(name, tagText)) {
        QString result = tagText;
        if (value.isEmpty()) {
            // A later one of the same name, which the parser ignores, would
            // take its place: the one read is emptied instead.
            const QString lowered = name.toLower();
            const QList<HtmlTokens::Attribute> written = HtmlTokens::writtenAttributes(tagText, 0);
            if (std::count_if(written.cbegin(), written.cend(),
                              [&](const HtmlTokens::Attribute &other) { return other.name == lowered; })
                > 1) {
                // With <a id="x" id="z"> an empty value gives <a id="" id="z">; cutting the first
                // one out would make "z" the id.
                result.replace(attribute->start, attribute->end - attribute->start, name + QStringLiteral("=\"\""));
                return result;
            }
            // Cutting the attribute leaves the blanks on both sides of it. In <a id="x" href="y">
            // that makes two spaces, which the normalizing turns back into one.
            result.remove(attribute->start, attribute->end - attribute->start);
            return HtmlAttributes::normalizedTagWhitespace(result);
        }
        result.replace(attribute->start, attribute->end - attribute->start, name + QStringLiteral("=\"") + escaped + u'"');
        return result;
    }
    if (value.isEmpty())
        return tagText;
    // A text that does not begin with a start tag comes back unchanged, so the caller gets no sign
    // that nothing was set.
    return insertingAttributeText(u' ' + name + QStringLiteral("=\"") + escaped + u'"', tagText).value_or(tagText);
}

// The text is judged as written, so a run that holds just "&nbsp;" counts as visible.
bool isVisibleText(const Node &node)
{
    return node.kind == Node::Kind::text && !TextUtil::trimmedWhitespaceAndNewlines(node.text).isEmpty();
}

QList<Node> parseNodes(const QString &content)
{
    using Kind = SourceElements::Token::Kind;
    QList<Node> nodes;
    QString buffer;
    const auto flush = [&] {
        if (!buffer.isEmpty())
            nodes.append(Node{Node::Kind::text, buffer, QString()});
        buffer.clear();
    };
    const QList<SourceElements::Token> tokens = SourceElements::tokens(content);
    const auto textOf = [&](qsizetype from, qsizetype to) { return content.mid(from, to - from); };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const SourceElements::Token &token = tokens.at(i);
        if (token.kind == Kind::other && content.mid(token.start, 4) == QStringLiteral("<!--")) {
            // Comments stay where they stand.
            flush();
            nodes.append(Node{Node::Kind::comment, textOf(token.start, token.end), QString()});
            continue;
        }
        if (token.kind != Kind::startTag) {
            // Stray end tags and other non-comment tokens join the surrounding text run, so they
            // are still there when the nodes are joined again.
            buffer.append(textOf(token.start, token.end));
            continue;
        }
        flush();
        // If no matching end tag turns up, the element is its start tag alone and what follows
        // becomes its siblings: "<b>x" gives the element "<b>" and the text "x".
        qsizetype stop = token.end;
        if (!token.closesItself) {
            int depth = 1;
            for (qsizetype j = i + 1; j < tokens.size(); ++j) {
                const SourceElements::Token &inner = tokens.at(j);
                // Depth follows tags of the same name only. In <div><p></div> the unclosed "p"
                // therefore does not keep the "div" from closing.
                if (inner.name != token.name)
                    continue;
                if (inner.kind == Kind::startTag && !inner.closesItself) {
                    ++depth;
                } else if (inner.kind == Kind::endTag && --depth == 0) {
                    stop = inner.end;
                    // The outer loop goes on after the end tag, which keeps nested children out of
                    // the list.
                    i = j;
                    break;
                }
            }
        }
        nodes.append(Node{Node::Kind::element, textOf(token.start, stop), token.name});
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
        // With no visible run to replace, the text goes after the last child: "<img>" and "Hi"
        // give "<img> Hi", while empty content gives just "Hi".
        return serializeNodes(nodes) + (nodes.isEmpty() ? QString() : QStringLiteral(" ")) + escaped;
    }
    for (qsizetype i = firstVisible; i < nodes.size(); ++i) {
        Node &node = nodes[i];
        if (!isVisibleText(node))
            continue;
        // Later visible runs are emptied but their nodes stay, so the indexes hold during the
        // loop. Blank runs were skipped above and keep the spacing between child elements.
        if (i != firstVisible || escaped.isEmpty()) {
            node.text.clear();
            continue;
        }
        // Finds the blanks on both sides so that indentation survives: "\n  Old\n" becomes "\n
        // New\n". The second loop stops at lead, so the two ends cannot overlap.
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

// Runs are joined with nothing between them, so "a<b>x</b>c" gives "ac". Character references stay
// as written.
QString directText(const QString &content)
{
    QString text;
    for (const Node &node : parseNodes(content))
        if (node.kind == Node::Kind::text)
            text += node.text;
    return TextUtil::trimmedWhitespaceAndNewlines(text);
}

} // namespace ElementMarkup
