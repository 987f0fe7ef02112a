#include "workspace/NewFileTemplates.h"

#include "platform/Resources.h"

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
    QString text = Resources::readText(QStringLiteral(":/tamvel/workspace/NewFileTemplates/%1.txt").arg(name),
                                       Resources::FinalNewline::drop);
    return text.replace(QStringLiteral("{{fileName}}"), fileName);
}
