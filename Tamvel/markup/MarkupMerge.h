#pragma once

#include <QString>
#include <QStringView>

// Carries an edit of one piece of markup over to another copy of it: what
// changed between `before` and `after` is written into `other` only where
// `other` held exactly what `before` held there, tag for tag and word run
// for word run (blanks between them ignored). A change at a place where
// `other` reads differently (a page's own title, a link written from
// another folder) is left out, and `other` keeps its own text there. Pure.
namespace MarkupMerge {

struct Carried
{
    QString text;    // `other` with the changes carried over
    int carried = 0; // changes written into it
    int leftOut = 0; // changes at places it holds differently

    bool operator==(const Carried &) const = default;
};

// A text, and the form in which its pieces are compared: the same pieces in
// the same order, some written otherwise (a link's current-page marking as
// it would be on the page at hand, say). Only `text` is ever written out.
struct Copy
{
    QStringView text;
    QStringView comparedAs;
};

Carried carryChanges(const Copy &before, const Copy &after, const Copy &other);
Carried carryChanges(QStringView before, QStringView after, QStringView other);

} // namespace MarkupMerge
