/*
 * Keeps the tree as nodes found by id, each with its parent's id and a child list that mixes
 * elements and texts. startTag and endTag follow when head and body come into being, rootPlace and
 * rootTextPlace answer from that state, and insert, insertText and moveChildren change the links.
 * m_order records the order of creation, and madeCounts, placed and made go through it to report
 * by start tag.
 */
#include "markup/HtmlTreeShape.h"

#include "markup/HtmlTreeNames.h"

namespace {

// What the parser puts into the head while the body isn't there yet.
bool isHeadContent(const QString &name)
{
    return HtmlTreeNames::isOneOf(name, {u"base", u"basefont", u"bgsound", u"link", u"meta", u"title", u"noscript",
                                         u"noframes", u"style", u"script", u"template"});
}

bool isBlank(QStringView text)
{
    // Unlike hasNonSpace, this takes the text as it stands: references aren't decoded, and a null
    // character isn't blank.
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r')
            return false;
    return true;
}

} // namespace

HtmlTreeShape::HtmlTreeShape(bool withTexts)
    : m_withTexts(withTexts)
{
    create(root, noTag, QStringLiteral("html"));
}

HtmlTreeShape::Node *HtmlTreeShape::find(int id)
{
    // Ids from 0 up index m_nodes, where a gap left by resizing counts as absent until m_made says
    // otherwise. Implied elements count down from -2: -2 is slot 0 of m_implied, -3 is slot 1. The
    // id -1 means none and gives null.
    if (id >= 0)
        return id < m_nodes.size() && m_made.at(id) ? &m_nodes[id] : nullptr;
    const qsizetype implied = -id - 2;
    return implied >= 0 && implied < m_implied.size() ? &m_implied[implied] : nullptr;
}

const HtmlTreeShape::Node *HtmlTreeShape::find(int id) const
{
    return const_cast<HtmlTreeShape *>(this)->find(id);
}

// Makes the node without a parent; insert links it later. An id is to be created once, since a
// second call would replace the node and list it twice in m_order. Growing the lists may move the
// nodes, so no pointer or reference to one may be held across this call.
int HtmlTreeShape::create(int id, int origin, const QString &name)
{
    Node node{origin, -1, name, {}, false};
    if (id >= 0) {
        if (id >= m_nodes.size()) {
            m_nodes.resize(id + 1);
            m_made.resize(id + 1, false);
        }
        m_nodes[id] = std::move(node);
        m_made[id] = true;
    } else {
        const qsizetype implied = -id - 2;
        if (implied >= m_implied.size())
            m_implied.resize(implied + 1);
        m_implied[implied] = std::move(node);
    }
    m_order.append(id);
    return id;
}

void HtmlTreeShape::markTemplate(int id)
{
    if (Node *node = find(id))
        node->isTemplate = true;
}

int HtmlTreeShape::parentOf(int id) const
{
    const Node *node = find(id);
    return node ? node->parent : -1;
}

bool HtmlTreeShape::has(int id) const
{
    return find(id) != nullptr;
}

void HtmlTreeShape::detach(int id)
{
    Node *node = find(id);
    if (!node || node->parent == -1)
        return;
    if (Node *parent = find(node->parent)) {
        // Mostly the last child: the adoption agency and the frameset move what was made last.
        for (qsizetype i = parent->children.size() - 1; i >= 0; --i) {
            if (parent->children.at(i).element == id) {
                parent->children.removeAt(i);
                break;
            }
        }
    }
    node->parent = -1;
}

void HtmlTreeShape::insert(int id, Place place)
{
    // An unknown node or parent leaves the tree as it is.
    if (!has(id) || !has(place.parent) || id == place.parent)
        return;
    // Detaching comes before the position is looked up: if the node already stood earlier under
    // the same parent, taking it out afterwards would shift the index.
    detach(id);
    QList<Child> &children = at(place.parent).children;
    qsizetype at = children.size();
    // If the sibling isn't among the children, the node goes last.
    if (place.before >= 0)
        for (qsizetype i = 0; i < children.size(); ++i)
            if (children.at(i).element == place.before)
                at = i;
    children.insert(at, Child{id, {}});
    this->at(id).parent = place.parent;
}

void HtmlTreeShape::insertText(QStringView text, Place place)
{
    if (!m_withTexts || text.isEmpty() || !has(place.parent))
        return;
    QList<Child> &children = this->at(place.parent).children;
    qsizetype at = children.size();
    if (place.before >= 0)
        for (qsizetype i = 0; i < children.size(); ++i)
            if (children.at(i).element == place.before)
                at = i;
    // Text next to text is one text node.
    if (at > 0 && children.at(at - 1).element == -1)
        children[at - 1].text += text;
    else
        children.insert(at, Child{-1, text.toString()});
}

void HtmlTreeShape::moveChildren(int from, int to)
{
    if (!has(from) || !has(to) || from == to)
        return;
    // The list is taken out first, then each element's parent is set along with its new entry, so
    // that both directions of the link agree.
    const QList<Child> moved = std::exchange(at(from).children, {});
    for (const Child &child : moved) {
        if (child.element != -1)
            at(child.element).parent = to;
        at(to).children.append(child);
    }
}

int HtmlTreeShape::ensureHead()
{
    if (m_head == -1) {
        m_head = create(m_nextImplied--, noTag, QStringLiteral("head"));
        insert(m_head, {root, -1});
    }
    return m_head;
}

int HtmlTreeShape::ensureBody()
{
    if (m_body == -1) {
        // The head is made first so that it precedes the body among the root's children.
        ensureHead();
        m_headClosed = true;
        m_body = create(m_nextImplied--, noTag, QStringLiteral("body"));
        insert(m_body, {root, -1});
    }
    return m_body;
}

void HtmlTreeShape::startTag(int ordinal, const QString &name)
{
    // The first html and body tags' attributes (their marks) go to the one
    // html and body element, whether they or the parser made it.
    if (name == u"html") {
        // Only the first html tag is recorded; a later one finds the origin taken.
        if (at(root).origin == noTag)
            at(root).origin = ordinal;
        return;
    }
    if (m_body != -1) {
        // If text before the body tag has already made the body, that tag's ordinal goes to the
        // existing element, and no second body is made.
        if (name == u"body" && at(m_body).origin == noTag)
            at(m_body).origin = ordinal;
        return;
    }
    if (name == u"head") {
        if (m_head == -1) {
            m_head = create(m_nextImplied--, ordinal, name);
            insert(m_head, {root, -1});
        }
        return;
    }
    if (name == u"body") {
        ensureHead();
        m_headClosed = true;
        m_body = create(m_nextImplied--, ordinal, name);
        insert(m_body, {root, -1});
        return;
    }
    if (name == u"frameset") {
        // A frameset closes the head but makes no body.
        ensureHead();
        m_headClosed = true;
        return;
    }
    if (isHeadContent(name)) {
        // The element itself isn't made here; rootPlace then finds the head ready for it.
        ensureHead();
        return;
    }
    ensureBody();
}

void HtmlTreeShape::endTag(const QString &name)
{
    // Once there is a body, no end tag changes head or body any more.
    if (m_body != -1)
        return;
    if (name == u"head") {
        ensureHead();
        m_headClosed = true;
    } else if (name == u"body" || name == u"html" || name == u"br") {
        ensureBody();
    }
}

HtmlTreeShape::Place HtmlTreeShape::rootPlace(const QString &element) const
{
    if (m_body != -1)
        return {m_body, -1};
    if (m_head != -1 && isHeadContent(element))
        return {m_head, -1};
    return {root, -1};
}

HtmlTreeShape::Place HtmlTreeShape::rootTextPlace(QStringView text)
{
    // The first text that isn't blank brings the body into being. Blank text before that goes into
    // an open head, or else straight into the root.
    if (m_body == -1 && !isBlank(text))
        ensureBody();
    if (m_body != -1)
        return {m_body, -1};
    return {m_head != -1 && !m_headClosed ? m_head : root, -1};
}

QString HtmlTreeShape::ownText(const Node &node) const
{
    // A template's text belongs to its contents, not to the element itself.
    if (node.isTemplate)
        return {};
    QString text;
    for (const Child &child : node.children)
        if (child.element == -1)
            text += child.text;
    return text;
}

QList<qsizetype> HtmlTreeShape::madeCounts(qsizetype count) const
{
    QList<qsizetype> result(count, 0);
    for (const int id : m_order) {
        const int origin = find(id)->origin;
        // A tag whose formatting element was cloned counts each clone: one b reopened twice gives
        // 3.
        if (origin >= 0 && origin < count)
            ++result[origin];
    }
    return result;
}

QList<HtmlTreeShape::Placed> HtmlTreeShape::placed(qsizetype count) const
{
    QList<Placed> result(count);
    QList<bool> seen(count, false);
    for (const int id : m_order) {
        const Node &node = *find(id);
        // The first node made for a tag stands for it; later clones are passed over. Tags that
        // made nothing keep the default entry.
        if (node.origin < 0 || node.origin >= count || seen.at(node.origin))
            continue;
        seen[node.origin] = true;
        Placed &place = result[node.origin];
        if (const Node *parent = find(node.parent))
            place.parentOrigin = parent->origin;
        // Climbs the parents until the body is met or the chain ends; the body itself doesn't
        // count as in the body.
        for (int up = node.parent; up != -1 && !place.inBody; up = parentOf(up))
            place.inBody = up == m_body;
    }
    return result;
}

QList<HtmlTreeShape::Made> HtmlTreeShape::made(qsizetype count) const
{
    QList<Made> result(count);
    for (const int id : m_order) {
        const Node &node = *find(id);
        if (node.origin >= 0 && node.origin < count)
            result[node.origin].texts.append(ownText(node));
    }
    return result;
}
