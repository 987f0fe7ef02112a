#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The tree the HTML parser builds of a page's text, kept as far as telling,
// for each start tag, which elements the parser makes of it (its own, and
// the clones the list of active formatting elements makes of a formatting
// one) and what text each of them holds directly once the page is parsed:
// text the adoption agency moves into a clone, text a table fosters out,
// text put into the head or the body the parser implies. No attributes, no
// comments. HtmlTreeContext builds it as it reads the tokens
// (HtmlTokens::tokenize); SourceElements::madeOf reads it.
class HtmlTreeShape
{
public:
    static constexpr int noTag = -1; // an element no start tag made (an implied html, head, body, tbody…)
    static constexpr int root = 0;   // the html element

    // withTexts: whether the texts are kept, or only which elements are made.
    explicit HtmlTreeShape(bool withTexts = true);
    bool keepsTexts() const { return m_withTexts; }

    // An element of start tag `origin` (noTag for an implied one), made and
    // not yet in the tree; its id.
    int create(int id, int origin, const QString &name);
    // Where an element or text goes: appended to `parent`, or put right
    // before its child `before`.
    struct Place
    {
        int parent = root;
        int before = -1;
    };
    void insert(int id, Place place);
    void insertText(QStringView text, Place place);
    // Taken out of its parent (the adoption agency moves it, a frameset takes the body's place).
    void detach(int id);
    // All of `from`'s children, moved to the end of `to`.
    void moveChildren(int from, int to);
    int parentOf(int id) const;
    bool has(int id) const;
    // A template's children are its content's: it holds no text of its own.
    void markTemplate(int id);

    // The head and body as the parser makes them: a start tag or text that
    // ends the head implies them. Where an element or text of the html
    // element goes as things stand.
    void startTag(int ordinal, const QString &name);
    void endTag(const QString &name);
    Place rootPlace(const QString &element) const;
    Place rootTextPlace(QStringView text);
    int body() const { return m_body; }

    // For start tags 0 … count - 1, the elements made of each and the text
    // each holds directly, decoded, in document order of their making.
    struct Made
    {
        QList<QString> texts; // one for each element made of the tag
    };
    QList<Made> made(qsizetype count) const;
    // How many elements each start tag makes.
    QList<qsizetype> madeCounts(qsizetype count) const;
    // Where the first element of each start tag stands: the start tag that
    // made its parent (noTag for one the parser implied, or none), and
    // whether the body holds it.
    struct Placed
    {
        int parentOrigin = noTag;
        bool inBody = false;
        bool operator==(const Placed &) const = default;
    };
    QList<Placed> placed(qsizetype count) const;

private:
    struct Child
    {
        int element = -1; // -1: text
        QString text;
    };
    struct Node
    {
        int origin = noTag;
        int parent = -1;
        QString name;
        QList<Child> children;
        bool isTemplate = false;
    };

    int ensureHead();
    int ensureBody();
    QString ownText(const Node &node) const;
    // Ids from 0 are the tree context's, in the order it makes them; the
    // head and body the shape implies have ids from -2 down.
    Node *find(int id);
    const Node *find(int id) const;
    Node &at(int id) { return *find(id); }

    QList<Node> m_nodes;
    QList<bool> m_made; // which ids of m_nodes were made
    QList<Node> m_implied;
    QList<int> m_order; // ids in the order they were made
    bool m_withTexts = true;
    int m_head = -1;
    int m_body = -1;
    bool m_headClosed = false;
    int m_nextImplied = -2; // ids of the head and body the parser implies
};
