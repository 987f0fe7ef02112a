// The tree builder's end tags and character data, as far as they move the
// stack of open elements.
#include "markup/HtmlTreeContext.h"

#include "markup/HtmlTreeNames.h"

using namespace HtmlTreeNames;

// Routes end tags and character data through the stack of open elements. An end tag goes to the
// foreign elements on top first, then to htmlEndTag, which picks the rules by mode and falls back
// to bodyEndTag, and that one to anyOtherEndTag. Where a tag closes more than the innermost table
// part or select, the rule pops that part and gives the same tag to the mode now in force. Once a
// frameset has been seen, text is dropped and only the frameset's own end tag still pops.
void HtmlTreeContext::text(QStringView written)
{
    if (m_framesetSeen)
        return;
    const Mode current = mode();
    if (current == Mode::select || current == Mode::selectInTable) {
        insertText(written, false);
        return;
    }
    const Element &node = top();
    const bool foreign = node.space != Namespace::html && !node.mathText && !node.htmlIntegration;
    const bool tableText = current == Mode::table || current == Mode::tableBody || current == Mode::row
                        || current == Mode::columnGroup;
    // In foreign content outside the table modes the answer only serves to clear m_framesetOk, so
    // once that is false the text isn't scanned.
    const bool visible = (m_framesetOk || tableText || !foreign) && hasNonSpace(written);
    if (visible)
        m_framesetOk = false;
    if (foreign) {
        insertText(written, false, true);
        return;
    }
    // Blank text stays in the column group. Other text pops the colgroup, and as tableText was
    // worked out before the pop, it is then fostered like text straight in the table.
    if (current == Mode::columnGroup && visible) {
        // Only the column group's: text that isn't blank leaves it for the table.
        if (!topIs(u"colgroup"))
            return;
        m_stack.removeLast();
    }
    // Text in a table that isn't blank goes beside it, formatting and all.
    const bool fostered = tableText && visible;
    // The line break between a table and its first tr goes into the table as it is and reopens no
    // formatting; an x there reopens it beside the table. The flag is up for the reconstruction
    // alone, as insertText is told by its argument.
    if (!tableText || visible) {
        m_fostering = fostered;
        reconstructFormatting();
        m_fostering = false;
    }
    insertText(written, fostered);
}

void HtmlTreeContext::endTag(const QString &name)
{
    // The shape follows end tags only to learn when head and body begin or end, which tags inside
    // a template or after a frameset don't decide.
    if (m_shape && !m_framesetSeen && !isTemplateOpen())
        m_shape->endTag(name);
    if (m_framesetSeen) {
        // The size check keeps the root element on the stack.
        if (name == u"frameset" && topIs(u"frameset") && m_stack.size() > 1)
            m_stack.removeLast();
        return;
    }
    if (top().space != Namespace::html) {
        // These two break out of SVG and MathML: foreign elements are popped down to an HTML
        // element or an integration point, and the HTML rules take over from there.
        if (name == u"br" || name == u"p") {
            while (m_stack.size() > 1 && top().space != Namespace::html && !top().mathText && !top().htmlIntegration)
                m_stack.removeLast();
            htmlEndTag(mode(), name);
            return;
        }
        // With html, div, svg, g open, the end tag of svg matches on the second step and pops svg
        // and g. The end tag of div matches neither; at svg the element below is HTML, so the tag
        // goes to the HTML rules with the stack untouched.
        for (qsizetype i = m_stack.size() - 1; i > 0; --i) {
            if (m_stack.at(i).name == name) {
                popTo(i);
                return;
            }
            if (m_stack.at(i - 1).space == Namespace::html) {
                htmlEndTag(mode(), name);
                return;
            }
        }
        return;
    }
    htmlEndTag(mode(), name);
}

void HtmlTreeContext::htmlEndTag(Mode mode, const QString &name)
{
    // The parameter hides the method of the same name, hence this->mode() below. It is asked again
    // only after a pop, so each nested call sees a shorter stack and the recursion ends.
    switch (mode) {
    case Mode::select:
    case Mode::selectInTable:
        if (mode == Mode::selectInTable && isOneOf(name, {u"caption", u"table", u"tbody", u"tfoot", u"thead", u"tr", u"td", u"th"})) {
            // A table part that isn't open must not close the select.
            if (indexInTableScope(name) < 0)
                return;
            popUntilOneOf({u"select"});
            m_stack.removeLast();
            htmlEndTag(this->mode(), name);
            return;
        }
        if (name == u"optgroup") {
            // With html, select, optgroup, option open, the option goes first, which brings the
            // optgroup to the top for the next check. The size check comes before the look at the
            // element below the top.
            if (topIs(u"option") && m_stack.size() > 2 && m_stack.at(m_stack.size() - 2).name == u"optgroup")
                m_stack.removeLast();
            if (topIs(u"optgroup"))
                m_stack.removeLast();
        } else if (name == u"option") {
            if (topIs(u"option"))
                m_stack.removeLast();
        } else if (name == u"select") {
            if (hasInSelectScope(u"select")) {
                popUntilOneOf({u"select"});
                m_stack.removeLast();
            }
        } else if (name == u"template") {
            bodyEndTag(name);
        }
        return;
    case Mode::table:
    case Mode::tableBody:
    case Mode::row:
        tableEndTag(mode, name);
        return;
    case Mode::cell:
        if (name == u"td" || name == u"th") {
            const qsizetype at = indexInTableScope(name);
            if (at < 0)
                return;
            generateImpliedEndTags();
            popTo(at);
            // Formatting left open in a cell ends with it: without this, a b opened in one cell
            // would be reopened in the next.
            clearFormattingToMarker();
            return;
        }
        if (isOneOf(name, {u"body", u"caption", u"col", u"colgroup", u"html"}))
            return;
        // With table, tbody, tr, td open, the end tag of table pops the td here, the tr in the row
        // mode, the tbody in the table body mode, and the table itself last.
        if (isOneOf(name, {u"table", u"tbody", u"tfoot", u"thead", u"tr"})) {
            if (indexInTableScope(name) < 0)
                return;
            popTo(std::max(indexInTableScope(u"td"), indexInTableScope(u"th")));
            clearFormattingToMarker();
            htmlEndTag(this->mode(), name);
            return;
        }
        break;
    case Mode::caption:
        if (name == u"caption" || name == u"table") {
            const qsizetype at = indexInTableScope(u"caption");
            if (at < 0)
                return;
            popTo(at);
            clearFormattingToMarker();
            if (name == u"table")
                htmlEndTag(this->mode(), name);
            return;
        }
        if (isOneOf(name, {u"body", u"col", u"colgroup", u"html", u"tbody", u"td", u"tfoot", u"th", u"thead", u"tr"}))
            return;
        break;
    case Mode::columnGroup:
        if (name == u"col")
            return;
        // A template may stand in a column group, so its end tag goes on to bodyEndTag.
        if (name == u"template")
            break;
        if (!topIs(u"colgroup"))
            return;
        m_stack.removeLast();
        if (name != u"colgroup")
            htmlEndTag(this->mode(), name);
        return;
    case Mode::templateContents:
    case Mode::frameset:
    case Mode::afterFrameset:
    case Mode::body: break;
    }
    bodyEndTag(name);
}

void HtmlTreeContext::tableEndTag(Mode mode, const QString &name)
{
    const Names ignored{u"body", u"caption", u"col", u"colgroup", u"html", u"td", u"th"};
    if (mode == Mode::row) {
        if (name == u"tr" || name == u"table" || isOneOf(name, {u"tbody", u"tfoot", u"thead"})) {
            // Both must be open in table scope: the part the tag names, and the row that has to be
            // closed before it.
            if (indexInTableScope(name) < 0 || indexInTableScope(u"tr") < 0)
                return;
            popUntilOneOf({u"tr", u"template", u"html"});
            m_stack.removeLast();
            if (name != u"tr")
                htmlEndTag(this->mode(), name);
            return;
        }
        if (isOneOf(name, ignored))
            return;
    } else if (mode == Mode::tableBody) {
        if (isOneOf(name, {u"tbody", u"tfoot", u"thead", u"table"})) {
            // The end tag of table needs some open section to close first; that of a section needs
            // the very one it names.
            const bool any = name == u"table" ? (indexInTableScope(u"tbody") >= 0 || indexInTableScope(u"thead") >= 0
                                                 || indexInTableScope(u"tfoot") >= 0)
                                              : indexInTableScope(name) >= 0;
            if (!any)
                return;
            popUntilOneOf({u"tbody", u"tfoot", u"thead", u"template", u"html"});
            m_stack.removeLast();
            if (name == u"table")
                htmlEndTag(this->mode(), name);
            return;
        }
        if (isOneOf(name, ignored) || name == u"tr")
            return;
    }
    // Reached in the table mode alone, as the row and table body modes have dealt with this name
    // above.
    if (name == u"table") {
        if (const qsizetype at = indexInTableScope(u"table"); at > 0)
            popTo(at);
        return;
    }
    if (isOneOf(name, ignored) || isOneOf(name, {u"tbody", u"tfoot", u"thead", u"tr"}))
        return;
    // Anything else, as in the body, with what it moves put beside the table.
    m_fostering = true;
    bodyEndTag(name);
    m_fostering = false;
}

void HtmlTreeContext::bodyEndTag(const QString &name)
{
    if (name == u"template") {
        for (qsizetype i = m_stack.size() - 1; i > 0; --i) {
            if (m_stack.at(i).space == Namespace::html && m_stack.at(i).name == name) {
                popTo(i);
                clearFormattingToMarker();
                return;
            }
        }
        return;
    }
    if (name == u"body" || name == u"html")
        return;
    if (name == u"br") {
        reconstructFormatting();
        m_framesetOk = false;
        return;
    }
    if (name == u"p") {
        // Leaving p out of the implied end tags keeps the index found before them valid for popTo.
        if (const qsizetype at = indexInScope(u"p", {u"button"}); at >= 0) {
            generateImpliedEndTags(u"p");
            popTo(at);
        }
        return;
    }
    if (isHeading(name)) {
        // Any heading's end tag closes the innermost open heading, whatever its level: with h2 at
        // index 3 and no other open, the end tag of h4 gives 3 and closes the h2.
        qsizetype at = -1;
        for (const QStringView heading : {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"})
            at = std::max(at, indexInScope(heading, {}));
        if (at >= 0) {
            generateImpliedEndTags();
            popTo(at);
        }
        return;
    }
    if (name == u"a" || name == u"nobr" || isOneOf(name, formattingNames)) {
        adoptionAgency(name);
        return;
    }
    if (name == u"form" && !isTemplateOpen()) {
        // The form the pointer names leaves the stack alone, whatever stands above it.
        const int form = std::exchange(m_form, 0);
        // The pointer is cleared even if nothing is closed. Its values 0 and formClosedAtOnce name
        // no element on the stack, so both give -1 here.
        const qsizetype at = form > 0 ? stackIndexOf(form) : -1;
        if (at < 0 || indexInScope(name, {}) != at)
            return;
        generateImpliedEndTags();
        // Only the form goes: html, form, div becomes html, div, and the div stays open.
        m_stack.removeAt(at);
        return;
    }
    if (isOneOf(name, blockNames) || isOneOf(name, {u"button", u"listing", u"pre", u"form", u"li", u"dd", u"dt",
                                                    u"applet", u"marquee", u"object"})) {
        // A list between the end tag and an outer li bounds the search, so an inner list's stray
        // end tag can't close the outer item.
        const qsizetype at = name == u"li" ? indexInScope(name, {u"ol", u"ul"}) : indexInScope(name, {});
        if (at < 0)
            return;
        generateImpliedEndTags(name);
        popTo(at);
        if (isOneOf(name, {u"applet", u"marquee", u"object"}))
            clearFormattingToMarker();
        return;
    }
    anyOtherEndTag(name);
}

// The closest open element of that name, closed with all above it, unless a
// special element stands in the way first.
void HtmlTreeContext::anyOtherEndTag(const QString &name)
{
    // The walk stops above index 0, so the root is never closed.
    for (qsizetype i = m_stack.size() - 1; i > 0; --i) {
        const Element &element = m_stack.at(i);
        if (element.space == Namespace::html && element.name == name) {
            generateImpliedEndTags(name);
            popTo(i);
            return;
        }
        // With span, div open, the end tag of span meets the div first and is ignored; both stay
        // open.
        if (isSpecial(element))
            return;
    }
}
