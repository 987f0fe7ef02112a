#pragma once

#include "markup/SourceElements.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// An element of a page, as the preview reports it and as it was found in
// the project's sources. The preview makes these; the chat carries them
// from the panel to the element edits, so they live below both.

// An element picked in the preview page.
struct LiveInspectionSelection
{
    QString snippet; // opening tag as the page serialises it
    QString tag;     // lower case
    QString elementID;
    QString className;
    QString text; // the element's own direct text, trimmed
    // How many elements of its tag with its text the page shows before it:
    // scripts change that count, so it never says where the element stands.
    qint64 occurrenceIndex = 0;
    QString computedColor;
    QString computedBackground;
    QString inlineStyle;
    QStringList colorRules;
    // The selectors (one entry per part of a list) of the page's style rules
    // that match the element, its hover and focus states included; none when
    // the page did not say.
    std::optional<QStringList> matchedSelectors;
    // The written attributes the source check compares (alt, title, type,
    // name, placeholder, aria-label) that the element has.
    QMap<QString, QString> attributes;
    // The preview's mark of the element's place in its page's source.
    SourceElements::Mark sourceMark;

    bool operator==(const LiveInspectionSelection &) const = default;
};

// An inspected element resolved into the project's sources.
struct ActiveInspectionContext
{
    LiveInspectionSelection selection;
    QUuid fileID;
    QString filePath;
    QString matchText;      // the search text that located the element
    qint64 occurrenceIndex = 0; // which occurrence of matchText, comments not counted

    bool operator==(const ActiveInspectionContext &) const = default;
};
