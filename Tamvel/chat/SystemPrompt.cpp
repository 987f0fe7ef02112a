#include "chat/SystemPrompt.h"

#include "chat/ProjectContextManifest.h"
#include "platform/Resources.h"
#include "platform/ReferenceDate.h"

#include <QFile>

namespace SystemPrompt {

namespace {

struct Paragraph
{
    QString condition;
    QString text;
};

// The prompt file holds one paragraph per "@@ <condition>" header, in order.
const QList<Paragraph> &paragraphs()
{
    static const QList<Paragraph> list = [] {
        QList<Paragraph> result;
        const QStringList lines = resourceText(QStringLiteral("system-prompt")).split(u'\n');
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("@@ "))) {
                result.append({line.mid(3).trimmed(), {}});
            } else if (!result.isEmpty()) {
                QString &text = result.last().text;
                text += (text.isNull() ? QString(QLatin1String("")) : QStringLiteral("\n")) + line;
            }
        }
        return result;
    }();
    return list;
}

} // namespace

QString resourceText(const QString &name)
{
    return Resources::readText(QStringLiteral(":/chat/prompts/") + name + QStringLiteral(".txt"),
                               Resources::FinalNewline::drop);
}

QString designReferenceParagraph() { return QStringLiteral("\n\n") + resourceText(QStringLiteral("design-reference")); }

QString buildSystemPrompt(const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                          bool hasProjectFolder, const std::optional<QString> &currentPageFilePath,
                          const QString &prompt, int contextBudget, const QDateTime &referenceDate,
                          const QStringList &privatePaths)
{
    const bool hasFiles = !files.isEmpty() || !privatePaths.isEmpty();
    const QDateTime date = referenceDate.toLocalTime();
    QStringList parts;
    for (const Paragraph &paragraph : paragraphs()) {
        const QString &c = paragraph.condition;
        QString text = paragraph.text;
        text.replace(QLatin1String("{date}"), ReferenceDate::dateText(referenceDate));
        text.replace(QLatin1String("{year}"), QString::number(date.date().year()));
        if (currentPageFilePath)
            text.replace(QLatin1String("{path}"), *currentPageFilePath);
        bool include = false;
        if (c == QLatin1String("always"))
            include = true;
        else if (c == QLatin1String("files"))
            include = hasFiles;
        else if (c == QLatin1String("noFiles"))
            include = !hasFiles;
        else if (c == QLatin1String("viewedPage"))
            include = hasFiles && currentPageFilePath.has_value();
        else if (c == QLatin1String("noViewedPage"))
            include = hasFiles && !currentPageFilePath && files.size() > 1;
        else if (c == QLatin1String("noFolder"))
            include = !hasProjectFolder;
        else if (c == QLatin1String("manifest") && hasFiles) {
            QStringList paths;
            for (const TarnProjectFile &file : files)
                paths.append(file.path);
            for (const QString &path : privatePaths)
                paths.append(ProjectContextManifest::privatePathLine(path));
            text += QStringLiteral("\n\n") + paths.join(u'\n');
            include = true;
        } else if (c == QLatin1String("contents") && hasFiles) {
            QStringList entries{ProjectContextManifest::buildProjectContextManifest(files, contents, currentPageFilePath,
                                                                                   prompt, contextBudget),
                                ProjectContextManifest::privateFileEntries(privatePaths)};
            entries.removeAll(QString());
            text += QStringLiteral("\n\n") + entries.join(QStringLiteral("\n\n"));
            include = true;
        }
        if (include)
            parts.append(text);
    }
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace SystemPrompt
