#include "agent/AgentResources.h"

#include "platform/Resources.h"

#include <QFile>
#include <QJsonDocument>

namespace AgentResources {

QString text(const QString &path)
{
    const QString resource = QStringLiteral(":/agent/") + path;
    if (!QFile::exists(resource))
        qFatal("Missing agent resource %s", qPrintable(path));
    return Resources::readText(resource, Resources::FinalNewline::drop);
}

QJsonObject schema(const QString &name)
{
    return QJsonDocument::fromJson(text(QStringLiteral("schemas/") + name + QStringLiteral(".json")).toUtf8()).object();
}

QString fill(const QString &templateText, const QHash<QString, QString> &values)
{
    QString result;
    result.reserve(templateText.size());
    qsizetype from = 0;
    while (true) {
        const qsizetype open = templateText.indexOf(QLatin1String("{{"), from);
        if (open < 0)
            break;
        const qsizetype close = templateText.indexOf(QLatin1String("}}"), open + 2);
        if (close < 0)
            break;
        const QString name = templateText.mid(open + 2, close - open - 2);
        const auto it = values.constFind(name);
        if (it == values.cend()) {
            result += QStringView(templateText).mid(from, open + 2 - from);
            from = open + 2;
            continue;
        }
        result += QStringView(templateText).mid(from, open - from);
        result += *it;
        from = close + 2;
    }
    result += QStringView(templateText).mid(from);
    return result;
}

QString prompt(const QString &name, const QHash<QString, QString> &values)
{
    static QHash<QString, QString> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, text(QStringLiteral("prompts/") + name));
    return fill(*it, values);
}

} // namespace AgentResources
