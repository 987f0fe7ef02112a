#pragma once

#include "preview/PropertiesSelection.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Whether the place the resolver found in a page's source holds the element
// the page reported, so that a guess is never written. Pure functions.
namespace PropertiesSourceCheck {

// The opening tag at occurrence occurrenceIndex of matchText must have the
// reported tag and id, only classes the page still shows, the same written
// alt, title, type, name, placeholder and aria-label, and (unless the id
// already names it) the same own text.
bool holdsElement(const PropertiesElementSelection &selection, const QString &pageText, const QString &matchText,
                  qint64 occurrenceIndex);

// Where an element's opening tag stands in a page: occurrence number
// occurrenceIndex of matchText, counted as the writers count it.
struct ElementPlace
{
    QString matchText;
    qint64 occurrenceIndex = 0;
    bool operator==(const ElementPlace &) const = default;
};

// The element in a page's source found by what the page reported, read as the
// page reads it (character references decoded): the occurrenceIndex-th element
// of its tag with its text, if that one holds the element.
std::optional<ElementPlace> locateElement(const PropertiesElementSelection &selection, const QString &pageText);

// The other pages of the project that hold the same element (a shared header
// or footer), by path, in project order.
QStringList otherPagesHolding(const PropertiesElementSelection &selection, const QUuid &pageFileID,
                              const QList<TarnProjectFile> &files, const ProjectFileContents &contents);

// Source text as the page reads it: character references decoded, runs of
// blanks made one space, trimmed. Named references it does not know stay.
QString readableText(const QString &sourceText);

} // namespace PropertiesSourceCheck
