#pragma once

#include <QString>
#include <QUuid>

enum class TarnProjectLanguage { html, react, css, javascript, typescript, json, markdown, swift, python, other };

// One file of the open project. The id is new at every folder scan or file
// creation and never derived from the path.
struct TarnProjectFile
{
    QUuid id;
    QString name;
    QString path; // relative to the project folder, "/"-separated
    TarnProjectLanguage language = TarnProjectLanguage::other;
    QString sampleCode; // the text read from disk

    bool operator==(const TarnProjectFile &) const = default;
};

// "HTML", "React / TSX", "CSS", …
QString displayName(TarnProjectLanguage language);
