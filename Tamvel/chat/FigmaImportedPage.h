#pragma once

#include <QString>
#include <QUrl>

// One frame exported from a Figma file, as the design-reference sheet hands
// it on to the chat: the Figma import makes it, the chat attaches it.
struct FigmaImportedPage
{
    QString name;
    QUrl fileURL;
    QString structureSummary;

    bool operator==(const FigmaImportedPage &) const = default;
};
