// Loadable documents for what is not a complete page of the project.
#include "preview/PreviewWrapperDocuments.h"

#include "markup/PageText.h"
#include "platform/Resources.h"
#include "platform/TextUtil.h"

#include <QFile>

namespace CanvasPreviewBuilder {

namespace {

const QString metaLines = QStringLiteral("  <meta charset=\"UTF-8\">\n"
                                         "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n");

QString escapeHTML(QString text)
{
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    text.replace(u'\'', QStringLiteral("&#39;"));
    return text;
}

QString trimBlanksAndTabs(const QString &line)
{
    qsizetype start = 0, end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(start, end - start);
}

QString identifierPrefix(const QString &text)
{
    qsizetype n = 0;
    while (n < text.size() && (text[n].isLetterOrNumber() || text[n] == u'_'))
        ++n;
    return text.left(n);
}

} // namespace

QString wrapInFullDocument(const QString &text)
{
    // Searched in place: a lower-cased copy of a large page costs more than the rest of a rebuild.
    if (PageText::holdsDocumentStart(text))
        return text;
    return QStringLiteral("<!doctype html>\n<html>\n<head>\n") + metaLines + QStringLiteral("</head>\n<body>\n") + text
           + QStringLiteral("\n</body>\n</html>");
}

std::pair<QString, std::optional<QString>> prepareReactSource(const QString &source)
{
    std::optional<QString> name;
    QStringList kept;
    const QStringList lines = source.split(u'\n');
    for (const QString &line : lines) {
        const QString t = trimBlanksAndTabs(line);
        if (t.startsWith(QLatin1String("import ")) && t.contains(QLatin1String(" from ")))
            continue;
        if (t.startsWith(QLatin1String("import ")) && t.endsWith(u';'))
            continue;
        bool handled = false;
        for (const auto &[prefix, replacement] :
             {std::pair{QStringLiteral("export default function "), QStringLiteral("function ")},
              std::pair{QStringLiteral("export default class "), QStringLiteral("class ")}}) {
            if (t.startsWith(prefix)) {
                kept.append(QString(line).replace(prefix, replacement));
                const QString candidate = identifierPrefix(t.mid(prefix.size()));
                if (!candidate.isEmpty())
                    name = candidate;
                handled = true;
                break;
            }
        }
        if (handled)
            continue;
        if (t.startsWith(QLatin1String("export default "))) {
            QString rest = TextUtil::trimmedWhitespaceAndNewlines(t.mid(15));
            while (rest.startsWith(u';'))
                rest.remove(0, 1);
            while (rest.endsWith(u';'))
                rest.chop(1);
            if (rest.isEmpty())
                name.reset();
            else
                name = rest;
            continue;
        }
        if (t.startsWith(QLatin1String("export "))) {
            kept.append(QString(line).remove(QStringLiteral("export ")));
            continue;
        }
        kept.append(line);
    }
    return {kept.join(u'\n'), name};
}

QString buildReactPreviewDocument(const QString &source)
{
    const auto [prepared, name] = prepareReactSource(source);
    QString document = Resources::readText(QStringLiteral(":/preview/templates/ReactPreview.html"));
    // The name goes in last so a component source cannot inject a placeholder.
    const QString mount = QStringLiteral("const __tamvelTarget = typeof %1 !== 'undefined' ? %1 : null;\n"
                                         "if (__tamvelTarget) {\n"
                                         "  ReactDOM.createRoot(document.getElementById('root')).render(\n"
                                         "    React.createElement(React.StrictMode, null, React.createElement(__tamvelTarget))\n"
                                         "  );\n"
                                         "}\n")
                              .arg(name.value_or(QStringLiteral("App")));
    const qsizetype at = document.indexOf(QLatin1String("{{SOURCE_AND_MOUNT}}"));
    if (at >= 0)
        document.replace(at, 20, prepared + QStringLiteral("\n\n") + mount);
    return document;
}

QString buildMessageDocument(const QString &title, const QString &message)
{
    const QString page = Resources::readText(QStringLiteral(":/preview/templates/MessagePage.html"));
    const qsizetype titleAt = page.indexOf(QLatin1String("{{TITLE}}"));
    const qsizetype messageAt = page.indexOf(QLatin1String("{{MESSAGE}}"));
    if (titleAt < 0 || messageAt < titleAt)
        return page;
    // Both placeholders are cut out of the template once, so neither text can introduce the other.
    return page.left(titleAt) + escapeHTML(title) + page.mid(titleAt + 9, messageAt - titleAt - 9)
           + escapeHTML(message) + page.mid(messageAt + 11);
}

QString buildCSSPreviewDocument(const QString &stylesheet)
{
    return QStringList{
        QStringLiteral("<!doctype html>"), QStringLiteral("<html>"), QStringLiteral("<head>"),
        QStringLiteral("  <meta charset=\"UTF-8\">"),
        QStringLiteral("  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"),
        QStringLiteral("  <style>"), QStringLiteral("  ") + stylesheet, QStringLiteral("  </style>"),
        QStringLiteral("</head>"), QStringLiteral("<body>"), QStringLiteral("  <main class=\"tamvel-css-preview\">"),
        QStringLiteral("    <h1>CSS Preview</h1>"),
        QStringLiteral("    <p>This temporary document lets you inspect the selected stylesheet visually.</p>"),
        QStringLiteral("    <button>Button</button>"), QStringLiteral("    <section>"),
        QStringLiteral("      <div class=\"card\">Card</div>"), QStringLiteral("    </section>"),
        QStringLiteral("  </main>"), QStringLiteral("</body>"), QStringLiteral("</html>")}
        .join(u'\n');
}

QString buildJavaScriptPreviewDocument(const QString &script)
{
    return QStringList{
        QStringLiteral("<!doctype html>"), QStringLiteral("<html>"), QStringLiteral("<head>"),
        QStringLiteral("  <meta charset=\"UTF-8\">"),
        QStringLiteral("  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"),
        QStringLiteral("  <style>"), QStringLiteral("    body { margin: 0; font-family: system-ui; padding: 32px; }"),
        QStringLiteral("  </style>"), QStringLiteral("</head>"), QStringLiteral("<body>"),
        QStringLiteral("  <main id=\"app\"></main>"), QStringLiteral("  <script>"), QStringLiteral("  ") + script,
        QStringLiteral("  </script>"), QStringLiteral("</body>"), QStringLiteral("</html>")}
        .join(u'\n');
}

} // namespace CanvasPreviewBuilder
