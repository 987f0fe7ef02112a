#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

// The agent's prompts, schemas and theme script, compiled in as resources.
namespace AgentResources {

// A text under :/agent/, without the file's final line feed.
QString text(const QString &path);
// A JSON object under :/agent/schemas/.
QJsonObject schema(const QString &name);

// Puts values in place of "{{name}}" in one pass, so that text inside a
// value is never read as a placeholder. Unknown names stay as they are.
QString fill(const QString &templateText, const QHash<QString, QString> &values);
// A prompt template under :/agent/prompts/, filled.
QString prompt(const QString &name, const QHash<QString, QString> &values = {});

} // namespace AgentResources
