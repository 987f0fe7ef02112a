#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include "markup/HtmlTreeShape.h"

#include <functional>
#include <optional>

// What the HTML tree builder knows that changes how the rest of a page is
// tokenized: whether a start tag begins raw text, RCDATA, script data or
// plain text, or nothing of the kind (inside SVG and MathML, in a select, in
// a frameset, where the builder ignores it); in which namespace its element
// is made; and whether a CDATA section may open. It keeps the stack of open
// elements and the list of active formatting elements as the builder does,
// far enough for those answers. Given a shape, it builds the tree's shape
// too: which elements each start tag makes and where each text goes.
// Scripting is on.
class HtmlTreeContext
{
public:
    explicit HtmlTreeContext(HtmlTreeShape *shape = nullptr) : m_shape(shape) {}

    enum class Namespace { html, svg, math };
    enum class Content { markup, rcdata, rawText, scriptData, plainText };

    struct StartTag
    {
        Content content = Content::markup;
        Namespace space = Namespace::html;
    };

    // The value of an attribute of the tag as the parser reads it, if it has one.
    using AttributeLookup = std::function<std::optional<QString>(QStringView name)>;

    // `formattingKey` tells identical formatting tags apart: equal for tags
    // the builder would take for the same element (name and attributes).
    StartTag startTag(const QString &name, bool selfClosing, const AttributeLookup &attribute,
                      const QString &formattingKey);
    void endTag(const QString &name);
    // Character data outside raw text, as written.
    void text(QStringView written);
    // The text of the raw text or RCDATA element the last start tag began.
    void rawText(QStringView written, bool references);
    // A CDATA section's text, in foreign content; what follows a plaintext start tag.
    void cdata(QStringView text);
    void plainText(QStringView text);

    // The adjusted current node is not an HTML element.
    bool allowsCdata() const;

private:
    enum class Mode { body, table, tableBody, row, cell, caption, columnGroup, select, selectInTable, templateContents,
                      frameset, afterFrameset };
    struct Element
    {
        QString name; // lower case, as the token had it
        Namespace space = Namespace::html;
        bool htmlIntegration = false;
        bool mathText = false;
        int id = 0;
        int origin = -1; // the start tag that made it; -1 for an implied one
        // The mode an HTML element of this name sets when it is the nearest
        // one that sets any (worked out once, as mode() asks at every token);
        // body for the many that set none.
        Mode sets = Mode::body;
    };
    static constexpr int implied = -1;

    Mode mode() const;
    bool isForeignContext(const QString &startTagName) const;
    StartTag foreignStartTag(const QString &name, bool selfClosing, const AttributeLookup &attribute);
    StartTag htmlStartTag(Mode mode, const QString &name, bool selfClosing, const AttributeLookup &attribute);
    StartTag tableStartTag(Mode mode, const QString &name, bool selfClosing, const AttributeLookup &attribute);
    StartTag bodyStartTag(const QString &name, bool selfClosing, const AttributeLookup &attribute);
    void tableEndTag(Mode mode, const QString &name);
    void pushFormatting(const QString &name);
    void clearFormattingToMarker();
    qsizetype stackIndexOf(int id) const;
    void htmlEndTag(Mode mode, const QString &name);
    void bodyEndTag(const QString &name);
    void adoptionAgency(const QString &name);
    void anyOtherEndTag(const QString &name);

    // The element of the start tag being read (or of origin: implied, a clone's) pushed on the stack.
    Element &push(const QString &name, Namespace space = Namespace::html, std::optional<int> origin = std::nullopt);
    // An element the start tag being read makes and the stack doesn't keep (a
    // void one, raw text); raw: the text that follows is its own.
    void made(const QString &name, bool raw = false);
    // Where the builder puts a node now: in the current node (or the one at
    // `at` of the stack), or, fostering, beside the table.
    HtmlTreeShape::Place placeFor(const QString &element, qsizetype at = -1) const;
    HtmlTreeShape::Place textPlace(QStringView text);
    void insertText(QStringView written, bool fostered, bool foreign = false);
    bool isTemplateOpen() const;
    qsizetype indexInScope(QStringView name, std::initializer_list<QStringView> extraBoundaries) const;
    static bool isSpecial(const Element &element);
    qsizetype indexInTableScope(QStringView name) const;
    bool hasInSelectScope(QStringView name) const;
    void popTo(qsizetype index);                      // pops the element at index and all above it
    void popUntilOneOf(std::initializer_list<QStringView> names); // leaves the first of them found on top
    void closeParagraphInButtonScope();
    void generateImpliedEndTags(QStringView except = {});
    void reconstructFormatting();
    bool topIs(QStringView name) const;
    const Element &top() const { return m_stack.constLast(); }

    QList<Element> m_stack{Element{QStringLiteral("html"), Namespace::html, false, false, 0}};
    struct Formatting
    {
        int id = 0; // 0: a marker
        QString name;
        QString key;
        int origin = -1;
    };
    QList<Formatting> m_formatting;
    qsizetype formattingIndexOf(int id) const;
    QString m_key; // of the start tag being read
    int m_nextID = 1;
    bool m_framesetOk = true;
    bool m_framesetSeen = false;
    int m_form = 0; // the form element pointer: the form's id; 0: none
    static constexpr int formClosedAtOnce = -2; // a table's form, made and closed at once

    HtmlTreeShape *m_shape = nullptr;
    int m_current = -1;    // the number of the start tag being read
    bool m_fostering = false; // in a table, the builder puts what isn't the table's beside it
    int m_rawElement = -1;  // the element whose raw text is being read
    bool m_asWritten = false; // a plaintext's text: no references in it
};
