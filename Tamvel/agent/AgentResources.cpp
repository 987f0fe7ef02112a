#include "agent/AgentResources.h"

#include <QFile>
#include <QJsonDocument>

static void initAgentResources() { Q_INIT_RESOURCE(agent); }

namespace AgentResources {

QString text(const QString &path)
{
    static const bool initialised = (initAgentResources(), true);
    Q_UNUSED(initialised);
    QFile file(QStringLiteral(":/agent/") + path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Missing agent resource %s", qPrintable(path));
    QString result = QString::fromUtf8(file.readAll());
    if (result.endsWith(u'\n'))
        result.chop(1);
    return result;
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
