/*
 * Follows the open elements of an HTML document as start tags and text arrive, so that the caller
 * learns what kind of text follows a tag and, when a tree shape is attached, where elements and
 * texts go in the tree. startTag picks the foreign or the HTML rules; mode(), worked out from the
 * stack rather than stored, picks among the HTML ones. A rule that closes something pops the stack
 * and hands the same tag back under the mode then in force. These steps share the stack, the
 * formatting list with its markers, the fostering switch placeFor reads, and the frameset and form
 * state. The stack is kept even without a shape, because the kind of text depends on it.
 */
#include "markup/HtmlTreeContext.h"

#include "markup/HtmlCharacterReferences.h"
#include "markup/HtmlTreeNames.h"

using namespace HtmlTreeNames;


// An SVG or MathML element of the same name does not match, so a "title" inside svg is not taken
// for the HTML one.
bool HtmlTreeContext::topIs(QStringView name) const
{
    return top().space == Namespace::html && top().name == name;
}

// The element enters the shape before the stack, since placeFor takes the top entry as the parent.
// Without an origin it gets the number of the start tag being read; rules that make an element no
// tag wrote pass `implied`, and reopened formatting passes its first tag's number. The returned
// reference points into m_stack, so use it before the stack changes again.
HtmlTreeContext::Element &HtmlTreeContext::push(const QString &name, Namespace space, std::optional<int> origin)
{
    const int id = m_nextID++;
    const int from = origin.value_or(m_current);
    if (m_shape) {
        m_shape->create(id, from, name);
        m_shape->insert(id, placeFor(name));
        if (space == Namespace::html && name == u"template")
            m_shape->markTemplate(id);
        // plaintext is the one raw-text element that also stays on the stack, so it is recorded
        // here rather than in made().
        if (space == Namespace::html && name == u"plaintext")
            m_rawElement = id;
    }
    // Mode::body is the neutral value: mode() passes over such entries and looks further down the
    // stack.
    Mode sets = Mode::body;
    if (space == Namespace::html) {
        if (name == u"select")
            sets = Mode::select;
        else if (name == u"td" || name == u"th")
            sets = Mode::cell;
        else if (name == u"tr")
            sets = Mode::row;
        else if (isOneOf(name, {u"tbody", u"thead", u"tfoot"}))
            sets = Mode::tableBody;
        else if (name == u"caption")
            sets = Mode::caption;
        else if (name == u"colgroup")
            sets = Mode::columnGroup;
        else if (name == u"table")
            sets = Mode::table;
        else if (name == u"template")
            sets = Mode::templateContents;
    }
    m_stack.append(Element{name, space, false, false, id, from, sets});
    return m_stack.last();
}

// For an element that never goes on the stack: a void one, a self-closed one, or one whose text
// comes as raw text. With `raw` its id is remembered, because rawText could not find it through
// the stack.
void HtmlTreeContext::made(const QString &name, bool raw)
{
    if (!m_shape)
        return;
    const int id = m_nextID++;
    m_shape->create(id, m_current, name);
    m_shape->insert(id, placeFor(name));
    if (raw)
        m_rawElement = id;
}

// Returns the parent and the child to stand before, -1 meaning at the end. `at` names the stack
// entry to insert into; left negative, that is the top one. The bottom entry has no place of its
// own here: the shape chooses by the element's name.
HtmlTreeShape::Place HtmlTreeContext::placeFor(const QString &element, qsizetype at) const
{
    const qsizetype target = at >= 0 ? at : m_stack.size() - 1;
    const auto inside = [&](qsizetype index) {
        return index <= 0 ? m_shape->rootPlace(element) : HtmlTreeShape::Place{m_stack.at(index).id, -1};
    };
    const Element &node = m_stack.at(target);
    // The switch alone does not foster; the target must also be a table or a part of one. In
    // "<table><b><i>" the b is moved out before the table, but the i has the b as its target and
    // simply goes inside it.
    if (!m_fostering || node.space != Namespace::html
        || !isOneOf(node.name, {u"table", u"tbody", u"tfoot", u"thead", u"tr"}))
        return inside(target);
    // Fostered: beside the last table, unless a template opened after it holds it.
    qsizetype lastTemplate = -1;
    qsizetype lastTable = -1;
    for (qsizetype i = 0; i < m_stack.size(); ++i) {
        if (m_stack.at(i).space != Namespace::html)
            continue;
        if (m_stack.at(i).name == u"template")
            lastTemplate = i;
        else if (m_stack.at(i).name == u"table")
            lastTable = i;
    }
    if (lastTemplate >= 0 && (lastTable < 0 || lastTemplate > lastTable))
        return inside(lastTemplate);
    if (lastTable < 0)
        return inside(0);
    const int table = m_stack.at(lastTable).id;
    // The parent comes from the shape, not from the stack, as the table may not sit in the entry
    // below it. Only a table without a parent there falls back to that entry.
    if (const int parent = m_shape->parentOf(table); parent != -1)
        return {parent, table};
    return inside(lastTable - 1);
}

// At the end of the root the place depends on the text itself, so the shape is asked again with
// the text in hand.
HtmlTreeShape::Place HtmlTreeContext::textPlace(QStringView text)
{
    const HtmlTreeShape::Place place = placeFor(QString());
    return place.parent == HtmlTreeShape::root && place.before == -1 ? m_shape->rootTextPlace(text) : place;
}

void HtmlTreeContext::insertText(QStringView written, bool fostered, bool foreign)
{
    if (!m_shape || written.isEmpty())
        return;
    // Where it goes can still imply the body.
    if (!m_shape->keepsTexts()) {
        // Even when texts are not kept, the call is made for what it does to the shape: non-space
        // text outside a template brings the body into being. The place it returns is not needed.
        if (m_shape->body() == -1 && hasNonSpace(written) && !isTemplateOpen())
            m_shape->rootTextPlace(written);
        return;
    }
    QString text = m_asWritten ? written.toString()
                               : HtmlCharacterReferences::decoded(written, HtmlCharacterReferences::Context::text);
    // A NUL is dropped in HTML content and replaced in foreign content.
    if (foreign)
        text.replace(QChar(0), QChar(0xFFFD));
    else
        text.remove(QChar(0));
    // textPlace is evaluated as an argument of the next call and reads the switch through
    // placeFor, so it must be set before and cleared after, or later elements would be fostered
    // too.
    m_fostering = fostered;
    m_shape->insertText(text, textPlace(text));
    m_fostering = false;
}

// Goes straight into the element last recorded as raw, past placeFor, since that element is
// usually not on the stack. `references` decides whether character references are decoded or kept
// as written.
void HtmlTreeContext::rawText(QStringView written, bool references)
{
    if (!m_shape || !m_shape->keepsTexts() || m_rawElement == -1 || written.isEmpty())
        return;
    QString text = references ? HtmlCharacterReferences::decoded(written, HtmlCharacterReferences::Context::text)
                              : written.toString();
    text.replace(QChar(0), QChar(0xFFFD));
    m_shape->insertText(text, {m_rawElement, -1});
}

// References stay as written, unlike in insertText: "&amp;" in a CDATA section is five characters.
void HtmlTreeContext::cdata(QStringView text)
{
    if (!m_shape || !m_shape->keepsTexts() || text.isEmpty())
        return;
    QString content = text.toString();
    content.replace(QChar(0), QChar(0xFFFD));
    m_shape->insertText(content, placeFor(QString()));
}

void HtmlTreeContext::plainText(QStringView text)
{
    // Characters as the body reads them: formatting reconstructed, where the builder puts them.
    QString content = text.toString();
    // NULs must become U+FFFD before the text is handed on, because insertText removes those still
    // there in HTML content.
    content.replace(QChar(0), QChar(0xFFFD));
    // Makes insertText leave character references undecoded for this one call.
    m_asWritten = true;
    this->text(content);
    m_asWritten = false;
}

bool HtmlTreeContext::isTemplateOpen() const
{
    return std::any_of(m_stack.cbegin(), m_stack.cend(), [](const Element &element) {
        return element.space == Namespace::html && element.name == u"template";
    });
}

// Markers in the list carry id 0, so a search for 0 finds nothing rather than a marker.
qsizetype HtmlTreeContext::formattingIndexOf(int id) const
{
    for (qsizetype i = 0; i < m_formatting.size(); ++i)
        if (m_formatting.at(i).id == id && id != 0)
            return i;
    return -1;
}

// Removes the entry at `index` and all above it. Index 0 is refused, so the bottom entry survives
// and top() stays valid; a failed lookup's -1 changes nothing.
void HtmlTreeContext::popTo(qsizetype index)
{
    if (index > 0 && index < m_stack.size())
        m_stack.resize(index);
}

// The element found stays on the stack; a caller that means to close it removes it afterwards.
// With no match, everything but the bottom entry goes.
void HtmlTreeContext::popUntilOneOf(Names names)
{
    while (m_stack.size() > 1 && !(top().space == Namespace::html && isOneOf(top().name, names)))
        m_stack.removeLast();
}

qsizetype HtmlTreeContext::stackIndexOf(int id) const
{
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i)
        if (m_stack.at(i).id == id)
            return i;
    return -1;
}

// The builder's "has an element in scope": the index of the nearest open
// HTML element of the name, or -1 when a boundary comes first.
qsizetype HtmlTreeContext::indexInScope(QStringView name, Names extraBoundaries) const
{
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        const Element &element = m_stack.at(i);
        if (element.space == Namespace::html) {
            if (element.name == name)
                return i;
            if (isOneOf(element.name, {u"applet", u"caption", u"html", u"table", u"td", u"th", u"marquee", u"object",
                                       u"template"}))
                return -1;
            if (isOneOf(element.name, extraBoundaries))
                return -1;
        } else if (element.space == Namespace::math) {
            // Foreign elements never match the name, but those that can hold HTML end the search.
            // In "<p><svg><foreignobject><div>" the div looks for an open p, stops at
            // foreignobject, and the outer p stays open.
            if (isOneOf(element.name, {u"mi", u"mo", u"mn", u"ms", u"mtext", u"annotation-xml"}))
                return -1;
        } else if (isOneOf(element.name, {u"foreignobject", u"desc", u"title"})) {
            return -1;
        }
    }
    return -1;
}

// Narrower boundaries than indexInScope: cells and captions do not stop the search, and foreign
// elements are skipped altogether. Only html, table and template hide what lies below them.
qsizetype HtmlTreeContext::indexInTableScope(QStringView name) const
{
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        const Element &element = m_stack.at(i);
        if (element.space != Namespace::html)
            continue;
        if (element.name == name)
            return i;
        if (isOneOf(element.name, {u"html", u"table", u"template"}))
            return -1;
    }
    return -1;
}

// Works the other way round from the other scopes: everything is a boundary except optgroup and
// option.
bool HtmlTreeContext::hasInSelectScope(QStringView name) const
{
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        const Element &element = m_stack.at(i);
        if (element.space == Namespace::html && element.name == name)
            return true;
        if (element.space != Namespace::html || !isOneOf(element.name, {u"optgroup", u"option"}))
            return false;
    }
    return false;
}

// Stops at the first element that is not in the list or is named `except`, even if more listed
// ones lie below. With the default nothing is spared.
void HtmlTreeContext::generateImpliedEndTags(QStringView except)
{
    while (m_stack.size() > 1 && top().space == Namespace::html && top().name != except
           && isOneOf(top().name, {u"dd", u"dt", u"li", u"optgroup", u"option", u"p", u"rb", u"rp", u"rt", u"rtc"}))
        m_stack.removeLast();
}

// A button hides a p outside it, so a block inside a button does not close that p. Elements still
// open above the p are closed along with it, whether or not their end may be implied.
void HtmlTreeContext::closeParagraphInButtonScope()
{
    const qsizetype p = indexInScope(u"p", {u"button"});
    if (p < 0)
        return;
    generateImpliedEndTags(u"p");
    popTo(p);
}

// Must follow directly on the push of the element, whose id and origin are read from the top of
// the stack. m_key, set by startTag, tells apart tags of one name.
void HtmlTreeContext::pushFormatting(const QString &name)
{
    // At most three identical ones after the last marker: the earliest goes.
    qsizetype same = 0;
    qsizetype earliest = -1;
    // Walking down from the end leaves `earliest` at the lowest match. With three equal b entries
    // listed, a fourth b drops the first and the list again holds three.
    for (qsizetype i = m_formatting.size() - 1; i >= 0 && m_formatting.at(i).id != 0; --i) {
        if (m_formatting.at(i).name == name && m_formatting.at(i).key == m_key) {
            ++same;
            earliest = i;
        }
    }
    if (same >= 3)
        m_formatting.removeAt(earliest);
    m_formatting.append(Formatting{top().id, name, m_key, top().origin});
}

// The marker itself goes too. Without one the whole list is emptied.
void HtmlTreeContext::clearFormattingToMarker()
{
    while (!m_formatting.isEmpty()) {
        const bool marker = m_formatting.last().id == 0;
        m_formatting.removeLast();
        if (marker)
            return;
    }
}

// Reopens formatting elements that are listed but no longer on the stack. In "<p><b>x</p><p>y" the
// first p took the b off the stack, so before y a new b is pushed in the second p and the entry
// takes its id. The origin stays that of the written tag.
void HtmlTreeContext::reconstructFormatting()
{
    if (m_formatting.isEmpty())
        return;
    qsizetype entry = m_formatting.size() - 1;
    const auto open = [&](qsizetype at) { return m_formatting.at(at).id == 0 || stackIndexOf(m_formatting.at(at).id) >= 0; };
    if (open(entry))
        return;
    // Goes back to the oldest entry to reopen, stopping after a marker or an entry still open.
    // Reopening then runs forward, which keeps the order of nesting.
    while (entry > 0 && !open(entry - 1))
        --entry;
    for (; entry < m_formatting.size(); ++entry)
        m_formatting[entry].id = push(m_formatting.at(entry).name, Namespace::html, m_formatting.at(entry).origin).id;
}

// Closes a formatting element that may overlap with blocks. For "<b><p>x</b>" with the b just
// above the bottom entry: b is at 1, p at 2 is the furthest block. The p moves out to b's parent,
// a new b takes the x and goes inside the p, and the stack becomes bottom, p, new b. The second
// round finds no block above the new b, pops it, drops its entry and returns; the p remains open.
void HtmlTreeContext::adoptionAgency(const QString &name)
{
    // The current element has the name but is not listed as formatting, so closing it needs no
    // rearranging.
    if (topIs(name) && formattingIndexOf(top().id) < 0) {
        m_stack.removeLast();
        return;
    }
    for (int round = 0; round < 8; ++round) {
        qsizetype entry = -1;
        // Entries before the last marker are out of reach, so a tag in a cell does not close
        // formatting opened outside it.
        for (qsizetype i = m_formatting.size() - 1; i >= 0 && m_formatting.at(i).id != 0; --i) {
            if (m_formatting.at(i).name == name) {
                entry = i;
                break;
            }
        }
        if (entry < 0) {
            anyOtherEndTag(name);
            return;
        }
        const Formatting formatting = m_formatting.at(entry);
        const qsizetype at = stackIndexOf(formatting.id);
        // Listed but already off the stack: the entry goes, or reconstructFormatting would open
        // the element again.
        if (at < 0) {
            m_formatting.removeAt(entry);
            return;
        }
        // A boundary lies between, or a nearer element of the name is open: the tag has no effect.
        if (indexInScope(name, {}) != at)
            return;
        qsizetype furthest = -1;
        // The first special element above the formatting element, thus the one nearest to it in
        // the tree.
        for (qsizetype i = at + 1; i < m_stack.size(); ++i) {
            if (isSpecial(m_stack.at(i))) {
                furthest = i;
                break;
            }
        }
        // No block overlaps, so this is a plain close of the element and whatever is open inside
        // it.
        if (furthest < 0) {
            popTo(at);
            m_formatting.removeAt(entry);
            return;
        }
        const int furthestID = m_stack.at(furthest).id;
        // Stays valid through the inner loop, which removes entries only above the formatting
        // element.
        const qsizetype ancestorAt = at - 1;
        qsizetype bookmark = entry;
        // Up from the furthest block to the formatting element, three steps
        // at most as the preview's engine goes: elements no longer listed
        // leave the stack, listed ones are cloned, and each holds the one
        // below it.
        qsizetype nodeAt = furthest;
        int lastNode = furthestID;
        QString lastName = m_stack.at(furthest).name;
        for (int inner = 0; inner < 3; ++inner) {
            // Stepping down first also works after a removal: the entries above move down one, and
            // the next decrement still lands on the one below the removed entry.
            --nodeAt;
            const Element node = m_stack.at(nodeAt);
            const qsizetype nodeEntry = formattingIndexOf(node.id);
            if (nodeEntry < 0) {
                m_stack.removeAt(nodeAt);
                continue;
            }
            if (node.id == formatting.id)
                break;
            const int clone = m_nextID++;
            if (m_shape)
                m_shape->create(clone, node.origin, node.name);
            m_formatting[nodeEntry].id = clone;
            m_stack[nodeAt] = Element{node.name, Namespace::html, false, false, clone, node.origin};
            // The first clone lies directly around the furthest block, so the replacement must
            // later stand right after it in the list.
            if (lastNode == furthestID)
                bookmark = nodeEntry + 1;
            if (m_shape)
                m_shape->insert(lastNode, {clone, -1});
            lastNode = clone;
            lastName = node.name;
        }
        // Hangs the rebuilt chain in the old parent of the formatting element. With the fostering
        // switch set and a table part as that parent, it goes beside the table instead.
        if (m_shape)
            m_shape->insert(lastNode, placeFor(lastName, ancestorAt));
        // A new one for the token, holding what the furthest block held, in it.
        const int replacement = m_nextID++;
        if (m_shape) {
            m_shape->create(replacement, formatting.origin, name);
            // The children must move before the replacement enters the block; otherwise it would
            // be among the children moved into itself.
            m_shape->moveChildren(furthestID, replacement);
            m_shape->insert(replacement, {furthestID, -1});
        }
        if (const qsizetype old = formattingIndexOf(formatting.id); old >= 0) {
            m_formatting.removeAt(old);
            // Removing an entry in front of the bookmark shifts the entries behind it by one.
            if (old < bookmark)
                --bookmark;
        }
        m_formatting.insert(std::clamp<qsizetype>(bookmark, 0, m_formatting.size()),
                            Formatting{replacement, name, formatting.key, formatting.origin});
        // Both positions are looked up afresh by id, since the inner loop may have removed entries
        // and this removal shifts the block's index.
        m_stack.removeAt(stackIndexOf(formatting.id));
        m_stack.insert(stackIndexOf(furthestID) + 1,
                       Element{name, Namespace::html, false, false, replacement, formatting.origin});
    }
}

// Special elements mark the furthest block in adoptionAgency and end the search for an open li, dd
// or dt. In foreign content, only the elements that can hold HTML or text count.
bool HtmlTreeContext::isSpecial(const Element &element)
{
    if (element.space == Namespace::math)
        return isOneOf(element.name, {u"mi", u"mo", u"mn", u"ms", u"mtext", u"annotation-xml"});
    if (element.space == Namespace::svg)
        return isOneOf(element.name, {u"foreignobject", u"desc", u"title"});
    return isHeading(element.name)
        || isOneOf(element.name,
                   {u"address", u"applet",   u"area",     u"article",  u"aside",   u"base",     u"basefont", u"bgsound",
                    u"blockquote", u"body",  u"br",       u"button",   u"caption", u"center",   u"col",      u"colgroup",
                    u"dd",      u"details",  u"dir",      u"div",      u"dl",      u"dt",       u"embed",    u"fieldset",
                    u"figcaption", u"figure", u"footer",  u"form",     u"frame",   u"frameset", u"head",     u"header",
                    u"hgroup",  u"hr",       u"html",     u"iframe",   u"img",     u"input",    u"keygen",   u"li",
                    u"link",    u"listing",  u"main",     u"marquee",  u"menu",    u"meta",     u"nav",      u"noembed",
                    u"noframes", u"noscript", u"object",  u"ol",       u"p",       u"param",    u"plaintext", u"pre",
                    u"script",  u"section",  u"select",   u"source",  u"style",    u"summary",  u"table",
                    u"tbody",   u"td",       u"template", u"textarea", u"tfoot",   u"th",       u"thead",    u"title",
                    u"tr",      u"track",    u"ul",       u"wbr",      u"xmp"});
}

// The nearest entry with a setting other than body decides. For the stack table, tbody, tr, td, b
// the b is passed over and the td gives the cell mode; once the td is popped, the tr gives the row
// mode.
HtmlTreeContext::Mode HtmlTreeContext::mode() const
{
    if (m_framesetSeen)
        return topIs(u"frameset") ? Mode::frameset : Mode::afterFrameset;
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        const Mode sets = m_stack.at(i).sets;
        if (sets == Mode::body || (sets == Mode::cell && i == 0))
            continue;
        if (sets == Mode::select) {
            // A select counts as inside a table only if no template stands between the two,
            // because a template starts a context of its own.
            for (qsizetype j = i - 1; j > 0; --j) {
                if (m_stack.at(j).sets == Mode::templateContents)
                    break;
                if (m_stack.at(j).sets == Mode::table)
                    return Mode::selectInTable;
            }
        }
        return sets;
    }
    return Mode::body;
}

bool HtmlTreeContext::allowsCdata() const
{
    return top().space != Namespace::html;
}

// Says whether the next start tag follows the SVG and MathML rules. An element that holds HTML
// makes its content HTML again although it is foreign itself.
bool HtmlTreeContext::isForeignContext(const QString &startTagName) const
{
    const Element &current = top();
    if (current.space == Namespace::html || current.htmlIntegration)
        return false;
    // Inside mi, mo and the like tags are HTML, except these two, which remain MathML.
    if (current.mathText && startTagName != u"mglyph" && startTagName != u"malignmark")
        return false;
    // An svg directly inside annotation-xml begins as an HTML svg tag would, so that it gets the
    // SVG namespace and not MathML.
    return !(current.space == Namespace::math && current.name == u"annotation-xml" && startTagName == u"svg");
}

HtmlTreeContext::StartTag HtmlTreeContext::startTag(const QString &name, bool selfClosing,
                                                    const AttributeLookup &attribute, const QString &formattingKey)
{
    m_key = formattingKey;
    // Raised for dropped tags as well, so an origin is the tag's number among all start tags
    // passed in.
    ++m_current;
    if (m_framesetSeen) {
        if (m_shape && name == u"html")
            m_shape->startTag(m_current, name);
        if (name == u"frameset" && mode() == Mode::frameset)
            push(name);
        else if (name == u"frame" && mode() == Mode::frameset)
            made(name);
        else if (name == u"noframes")
            made(name, true);
        // After a frameset other tags make no element, but noframes must still report raw text, or
        // its content would be read as tags.
        return {name == u"noframes" ? Content::rawText : Content::markup, Namespace::html};
    }
    // A template's content begins neither the head nor the body.
    if (m_shape && !isTemplateOpen())
        m_shape->startTag(m_current, name);
    if (isForeignContext(name))
        return foreignStartTag(name, selfClosing, attribute);
    return htmlStartTag(mode(), name, selfClosing, attribute);
}

HtmlTreeContext::StartTag HtmlTreeContext::foreignStartTag(const QString &name, bool selfClosing,
                                                           const AttributeLookup &attribute)
{
    const bool breaksOut =
        isHeading(name)
        || isOneOf(name, {u"b",  u"big", u"blockquote", u"body", u"br", u"center", u"code", u"dd", u"div", u"dl",
                          u"dt", u"em",  u"embed",      u"head", u"hr", u"i",      u"img",  u"li", u"listing", u"menu",
                          u"meta", u"nobr", u"ol",      u"p",    u"pre", u"ruby",  u"s",    u"small", u"span",
                          u"strong", u"strike", u"sub", u"sup",  u"table", u"tt",  u"u",    u"ul", u"var"})
        || (name == u"font"
            && (attribute(u"color") || attribute(u"face") || attribute(u"size")));
    if (breaksOut) {
        // These HTML tags end the foreign content: in "<svg><g><p>" both g and svg are popped and
        // the p is handled as HTML. An element that holds HTML or text stops the popping.
        while (m_stack.size() > 1 && top().space != Namespace::html && !top().mathText && !top().htmlIntegration)
            m_stack.removeLast();
        return htmlStartTag(mode(), name, selfClosing, attribute);
    }
    const Namespace space = top().space;
    // Foreign elements honour "/>", so such a tag opens nothing.
    if (selfClosing)
        made(name);
    if (!selfClosing) {
        Element &element = push(name, space);
        if (space == Namespace::svg) {
            element.htmlIntegration = isOneOf(name, {u"foreignobject", u"desc", u"title"});
        } else {
            element.mathText = isOneOf(name, {u"mi", u"mo", u"mn", u"ms", u"mtext"});
            // Only these two encodings, in any letter case, make annotation-xml hold HTML; without
            // the attribute its content stays MathML.
            const QString encoding = name == u"annotation-xml" ? attribute(u"encoding").value_or(QString()).toLower() : QString();
            element.htmlIntegration = encoding == u"text/html" || encoding == u"application/xhtml+xml";
        }
    }
    return {Content::markup, space};
}

// The parameter hides the method of the same name, hence this->mode() wherever a tag is handled
// again. Those repeats come after at least one element was popped, so the mode is worked out anew
// and the recursion ends.
HtmlTreeContext::StartTag HtmlTreeContext::htmlStartTag(Mode mode, const QString &name, bool selfClosing,
                                                        const AttributeLookup &attribute)
{
    switch (mode) {
    case Mode::select:
    case Mode::selectInTable:
        if (mode == Mode::selectInTable && isOneOf(name, {u"caption", u"table", u"tbody", u"tfoot", u"thead", u"tr", u"td", u"th"})) {
            // A table tag closes the select and then acts on the table around it. In
            // "<td><select><tr>" the repeat runs in cell mode, closes the td, and goes on to the
            // row.
            popUntilOneOf({u"select"});
            m_stack.removeLast();
            return htmlStartTag(this->mode(), name, selfClosing, attribute);
        }
        if (name == u"option" || name == u"optgroup" || name == u"hr") {
            if (topIs(u"option"))
                m_stack.removeLast();
            // An option may stand in an optgroup, but a new optgroup or an hr ends the one open.
            if (name != u"option" && topIs(u"optgroup"))
                m_stack.removeLast();
            if (name != u"hr")
                push(name);
            else
                made(name);
            return {};
        }
        if (name == u"select" || name == u"input" || name == u"keygen" || name == u"textarea") {
            if (!hasInSelectScope(u"select"))
                return {};
            popUntilOneOf({u"select"});
            m_stack.removeLast();
            // A second select only closes the first, as an end tag would; the other three close it
            // and are then handled outside it.
            return name == u"select" ? StartTag{} : htmlStartTag(this->mode(), name, selfClosing, attribute);
        }
        if (name == u"script") {
            made(name, true);
            return {Content::scriptData, Namespace::html};
        }
        if (name == u"template") {
            push(name);
            // An empty entry is the marker: formatting from outside is not reopened inside the
            // template.
            m_formatting.append(Formatting{});
        }
        return {};
    case Mode::table:
    case Mode::tableBody:
    case Mode::row:
        return tableStartTag(mode, name, selfClosing, attribute);
    case Mode::cell:
    case Mode::caption:
        if (isOneOf(name, tableParts)) {
            // The greater index is the nearer cell, and -1 comes out only if neither is open.
            const qsizetype at = mode == Mode::cell ? std::max(indexInTableScope(u"td"), indexInTableScope(u"th"))
                                                    : indexInTableScope(u"caption");
            if (at < 0)
                return {};
            generateImpliedEndTags();
            popTo(at);
            // Takes away the cell's or caption's own marker with the formatting listed since, so
            // the formatting outside is in reach again.
            clearFormattingToMarker();
            return htmlStartTag(this->mode(), name, selfClosing, attribute);
        }
        return bodyStartTag(name, selfClosing, attribute);
    case Mode::columnGroup:
        if (name == u"col")
            made(name);
        if (name == u"html" || name == u"col")
            return {};
        if (name == u"template")
            return bodyStartTag(name, selfClosing, attribute);
        if (!topIs(u"colgroup"))
            return {};
        m_stack.removeLast();
        return htmlStartTag(this->mode(), name, selfClosing, attribute);
    case Mode::templateContents:
        // Directly in a template, table parts are pushed without the table, tbody or tr they would
        // otherwise need. Each then sets the mode for what follows.
        if (isOneOf(name, {u"caption", u"colgroup", u"tbody", u"tfoot", u"thead", u"tr"})) {
            push(name);
            return {};
        }
        if (name == u"col") {
            made(name);
            return {};
        }
        if (name == u"td" || name == u"th") {
            push(name);
            m_formatting.append(Formatting{});
            return {};
        }
        return bodyStartTag(name, selfClosing, attribute);
    case Mode::frameset:
    case Mode::afterFrameset:
    case Mode::body: break;
    }
    return bodyStartTag(name, selfClosing, attribute);
}

// Adds the levels the markup leaves out. For "<table><td>" a tbody is pushed and the tag handled
// in tableBody mode, which pushes a tr and handles it in row mode, which pushes the td; tbody and
// tr get the origin `implied`.
HtmlTreeContext::StartTag HtmlTreeContext::tableStartTag(Mode mode, const QString &name, bool selfClosing,
                                                         const AttributeLookup &attribute)
{
    const auto clearTo = [&](Names names) { popUntilOneOf(names); };
    if (mode == Mode::row) {
        if (name == u"td" || name == u"th") {
            clearTo({u"tr", u"template", u"html"});
            push(name);
            m_formatting.append(Formatting{});
            return {};
        }
        if (isOneOf(name, {u"caption", u"col", u"colgroup", u"tbody", u"tfoot", u"thead", u"tr"})) {
            // With no tr in table scope, as when a template hides it, the tag is dropped.
            if (indexInTableScope(u"tr") < 0)
                return {};
            clearTo({u"tr", u"template", u"html"});
            m_stack.removeLast();
            return htmlStartTag(this->mode(), name, selfClosing, attribute);
        }
    } else if (mode == Mode::tableBody) {
        if (name == u"tr" || name == u"td" || name == u"th") {
            clearTo({u"tbody", u"tfoot", u"thead", u"template", u"html"});
            push(QStringLiteral("tr"), Namespace::html, name == u"tr" ? m_current : implied);
            // The mode is passed directly, as the tr just pushed is known to be on top.
            return name == u"tr" ? StartTag{} : htmlStartTag(Mode::row, name, selfClosing, attribute);
        }
        if (isOneOf(name, {u"caption", u"col", u"colgroup", u"tbody", u"tfoot", u"thead"})) {
            if (indexInTableScope(u"tbody") < 0 && indexInTableScope(u"thead") < 0 && indexInTableScope(u"tfoot") < 0)
                return {};
            clearTo({u"tbody", u"tfoot", u"thead", u"template", u"html"});
            m_stack.removeLast();
            return htmlStartTag(this->mode(), name, selfClosing, attribute);
        }
    }
    const Names tableContext{u"table", u"template", u"html"};
    if (name == u"caption") {
        clearTo(tableContext);
        m_formatting.append(Formatting{});
        push(name);
        return {};
    }
    if (name == u"colgroup" || name == u"col") {
        clearTo(tableContext);
        push(QStringLiteral("colgroup"), Namespace::html, name == u"colgroup" ? m_current : implied);
        if (name == u"col")
            made(name);
        return {};
    }
    if (isOneOf(name, {u"tbody", u"tfoot", u"thead", u"td", u"th", u"tr"})) {
        clearTo(tableContext);
        push(name == u"tfoot" || name == u"thead" ? name : QStringLiteral("tbody"), Namespace::html,
             isOneOf(name, {u"tbody", u"tfoot", u"thead"}) ? m_current : implied);
        return isOneOf(name, {u"td", u"th", u"tr"}) ? htmlStartTag(Mode::tableBody, name, selfClosing, attribute)
                                                    : StartTag{};
    }
    if (name == u"table") {
        const qsizetype at = indexInTableScope(u"table");
        if (at < 0)
            return {};
        // A table directly in a table closes the open one, and the new one follows it as a
        // sibling.
        popTo(at);
        return htmlStartTag(this->mode(), name, selfClosing, attribute);
    }
    if (name == u"style" || name == u"script" || name == u"template")
        return bodyStartTag(name, selfClosing, attribute);
    // A hidden input stays in the table; other inputs fall through and are fostered.
    if (name == u"input" && attribute(u"type").value_or(QString()).toLower() == u"hidden") {
        made(name);
        return {};
    }
    if (name == u"form") {
        // Made and closed at once, unless a form is open already.
        if (!isTemplateOpen() && m_form == 0) {
            made(name);
            // A non-zero value without an open element: later form tags are dropped while it
            // stands.
            m_form = formClosedAtOnce;
        }
        return {};
    }
    // Anything else goes beside the table.
    m_fostering = true;
    // The switch covers just this call; left on, it would move elements that belong in the table.
    const StartTag made = bodyStartTag(name, selfClosing, attribute);
    m_fostering = false;
    return made;
}

// The tests run in order, and the last lines take any name not caught before. Clearing
// m_framesetOk along the way means that a later frameset tag is ignored.
HtmlTreeContext::StartTag HtmlTreeContext::bodyStartTag(const QString &name, bool selfClosing,
                                                        const AttributeLookup &attribute)
{
    // command holds nothing in the preview's engine, as in the markup of old.
    if (isOneOf(name, {u"base", u"basefont", u"bgsound", u"link", u"meta", u"param", u"source", u"track", u"command"})) {
        made(name);
        return {};
    }
    // The html's and body's go to the one html and body (the shape's), the rest nowhere.
    if (isOneOf(name, {u"html", u"head"}) || isOneOf(name, tableParts) || name == u"frame")
        return {};
    if (name == u"title") {
        made(name, true);
        return {Content::rcdata, Namespace::html};
    }
    if (name == u"textarea") {
        m_framesetOk = false;
        made(name, true);
        return {Content::rcdata, Namespace::html};
    }
    // noscript is raw text because scripting counts as on.
    if (isOneOf(name, {u"style", u"noframes", u"noscript", u"noembed"})) {
        made(name, true);
        return {Content::rawText, Namespace::html};
    }
    if (name == u"xmp" || name == u"iframe") {
        // Only xmp closes an open p and reopens formatting; an iframe stays in the paragraph.
        if (name == u"xmp") {
            closeParagraphInButtonScope();
            reconstructFormatting();
        }
        m_framesetOk = false;
        made(name, true);
        return {Content::rawText, Namespace::html};
    }
    if (name == u"script") {
        made(name, true);
        return {Content::scriptData, Namespace::html};
    }
    if (name == u"template") {
        push(name);
        m_formatting.append(Formatting{});
        m_framesetOk = false;
        return {};
    }
    if (name == u"body") {
        m_framesetOk = false;
        return {};
    }
    if (name == u"frameset") {
        if (m_framesetOk) {
            // The frameset takes the body's place.
            if (m_shape && m_shape->body() != -1)
                m_shape->detach(m_shape->body());
            // Leaves just the bottom entry under the frameset. From here on startTag and mode()
            // follow the frameset rules alone.
            popTo(1);
            push(name);
            m_framesetSeen = true;
        }
        return {};
    }
    // A form inside the form open is no element.
    if (name == u"form" && m_form != 0 && !isTemplateOpen())
        return {};
    if (isOneOf(name, blockNames) || isHeading(name) || isOneOf(name, {u"pre", u"listing", u"form", u"plaintext"})) {
        closeParagraphInButtonScope();
        // Headings do not nest: in "<h1>a<h2>b" the h1 is closed, whatever its level. Only the top
        // entry is checked, so an h1 with a span open in it stays.
        if (isHeading(name) && top().space == Namespace::html && isHeading(top().name))
            m_stack.removeLast();
        if (name == u"pre" || name == u"listing")
            m_framesetOk = false;
        // The id is copied at once, because the reference push returns does not outlive the next
        // stack change. A form in a template is not recorded, so it does not block forms outside.
        const int id = push(name).id;
        if (name == u"form" && !isTemplateOpen())
            m_form = id;
        return {name == u"plaintext" ? Content::plainText : Content::markup, Namespace::html};
    }
    if (name == u"li" || name == u"dd" || name == u"dt") {
        m_framesetOk = false;
        // In "<li>a<li>b" the second li closes the first. In "<li><ul><li>" the ul ends the
        // search, so the outer item stays open. address, div and p are passed over, so
        // "<li><div><li>" closes the outer li together with the div.
        for (qsizetype i = m_stack.size() - 1; i > 0; --i) {
            const Element &element = m_stack.at(i);
            const bool same = element.space == Namespace::html
                           && (name == u"li" ? element.name == u"li" : (element.name == u"dd" || element.name == u"dt"));
            if (same) {
                generateImpliedEndTags(element.name);
                popTo(i);
                break;
            }
            if (isSpecial(element) && !(element.space == Namespace::html && isOneOf(element.name, {u"address", u"div", u"p"})))
                break;
        }
        closeParagraphInButtonScope();
        push(name);
        return {};
    }
    if (name == u"button") {
        // Buttons do not nest either: the open one ends with all it holds.
        if (const qsizetype at = indexInScope(u"button", {}); at >= 0) {
            generateImpliedEndTags();
            popTo(at);
        }
        reconstructFormatting();
        push(name);
        m_framesetOk = false;
        return {};
    }
    if (name == u"a") {
        for (qsizetype i = m_formatting.size() - 1; i >= 0 && m_formatting.at(i).id != 0; --i) {
            if (m_formatting.at(i).name == u"a") {
                // The id is taken first, since adoptionAgency rewrites the list. It can also
                // return with the old a still listed or open, so both are removed here by id. The
                // loop must then end, as its index no longer fits the list.
                const int id = m_formatting.at(i).id;
                adoptionAgency(name);
                m_formatting.removeIf([&](const Formatting &f) { return f.id == id; });
                if (const qsizetype at = stackIndexOf(id); at > 0)
                    m_stack.removeAt(at);
                break;
            }
        }
    }
    if (name == u"nobr") {
        // Reopening comes before the scope check, so a nobr closed only by the end of its block is
        // found and ended too.
        reconstructFormatting();
        if (indexInScope(u"nobr", {}) >= 0)
            adoptionAgency(name);
    }
    if (name == u"a" || name == u"nobr" || isOneOf(name, formattingNames)) {
        // Earlier formatting must be reopened first, so that the new element lies inside it both
        // in the tree and in the list.
        reconstructFormatting();
        push(name);
        pushFormatting(name);
        return {};
    }
    if (isOneOf(name, {u"applet", u"marquee", u"object"})) {
        reconstructFormatting();
        push(name);
        // The marker keeps formatting opened outside from being reopened or closed by tags inside.
        m_formatting.append(Formatting{});
        m_framesetOk = false;
        return {};
    }
    if (name == u"table") {
        closeParagraphInButtonScope();
        push(name);
        m_framesetOk = false;
        return {};
    }
    if (isOneOf(name, {u"area", u"br", u"embed", u"img", u"image", u"keygen", u"wbr", u"input"})) {
        reconstructFormatting();
        // A hidden input shows nothing, so a frameset may still follow it.
        if (name != u"input" || attribute(u"type").value_or(QString()).toLower() != u"hidden")
            m_framesetOk = false;
        made(name == u"image" ? QStringLiteral("img") : name);
        return {};
    }
    if (name == u"hr") {
        closeParagraphInButtonScope();
        m_framesetOk = false;
        made(name);
        return {};
    }
    if (name == u"select") {
        reconstructFormatting();
        push(name);
        m_framesetOk = false;
        return {};
    }
    if (name == u"option" || name == u"optgroup") {
        if (topIs(u"option"))
            m_stack.removeLast();
        reconstructFormatting();
        push(name);
        return {};
    }
    if (isOneOf(name, {u"rb", u"rtc", u"rp", u"rt"})) {
        // rp and rt may stand in an open rtc and leave it open, while rb and rtc close it. Outside
        // a ruby nothing is closed.
        if (indexInScope(u"ruby", {}) >= 0)
            generateImpliedEndTags(name == u"rp" || name == u"rt" ? QStringView(u"rtc") : QStringView());
        push(name);
        return {};
    }
    if (name == u"math" || name == u"svg") {
        reconstructFormatting();
        const Namespace space = name == u"svg" ? Namespace::svg : Namespace::math;
        // The namespace is returned in both cases, but only an unclosed tag goes on the stack and
        // makes the tags after it foreign.
        if (!selfClosing)
            push(name, space);
        else
            made(name);
        return {Content::markup, space};
    }
    // Any other name, unknown ones included, is an ordinary element that stays open. A "/>" on it
    // has no effect.
    reconstructFormatting();
    push(name);
    return {};
}

