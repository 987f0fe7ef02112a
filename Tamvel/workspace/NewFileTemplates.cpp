#include "workspace/NewFileTemplates.h"

#include <QFile>

namespace {

QString resourceName(TarnProjectLanguage language)
{
    switch (language) {
    case TarnProjectLanguage::html: return QStringLiteral("html");
    case TarnProjectLanguage::react: return QStringLiteral("react");
    case TarnProjectLanguage::css: return QStringLiteral("css");
    case TarnProjectLanguage::json: return QStringLiteral("json");
    case TarnProjectLanguage::markdown: return QStringLiteral("markdown");
    case TarnProjectLanguage::swift: return QStringLiteral("swift");
    case TarnProjectLanguage::javascript:
    case TarnProjectLanguage::typescript:
    case TarnProjectLanguage::python:
    case TarnProjectLanguage::other: return {};
    }
    return {};
}

} // namespace

QString newFileTemplate(TarnProjectLanguage language, const QString &fileName)
{
    const QString name = resourceName(language);
    if (name.isEmpty())
        return {};
    QFile file(QStringLiteral(":/tamvel/workspace/NewFileTemplates/%1.txt").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // A template file saved with a final line feed still gives a text without one.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.replace(QStringLiteral("{{fileName}}"), fileName);
}
