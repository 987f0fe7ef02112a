#include "GeneratedSite.h"

#include "TemplateShapes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace GeneratedSite {

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

void make(const QString &root, const QString &title, int fileCount)
{
    write(root + QStringLiteral("/index.html"),
          QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                         "<link rel=\"stylesheet\" href=\"css/site.css\">\n</head>\n<body>\n<h1>%1</h1>\n"
                         "<p class=\"lead\">Fresh bread daily.</p>\n<script src=\"js/site.js\"></script>\n</body>\n</html>\n")
              .arg(title)
              .toUtf8());
    write(root + QStringLiteral("/css/site.css"), "body{font-family:sans-serif;margin:2rem}.lead{color:#555}\n");
    write(root + QStringLiteral("/js/site.js"), "document.body.dataset.ready = 'yes';\n");
    struct Kind
    {
        const char *extension;
        int share; // in hundredths
        QByteArray line;
    };
    const Kind kinds[] = {
        {"html", 30, "  <div class=\"card\"><p>Caf\xC3\xA9 \xE2\x80\x94 a line of the page</p></div>\n"},
        {"js", 25, "export function item(n) { return n * 2 + 1; } // \xE2\x80\x94\n"},
        {"json", 10, "  {\"name\": \"Caf\xC3\xA9\", \"price\": 4.5, \"tags\": [\"bread\", \"daily\"]},\n"},
        {"md", 10, "A line of notes about the site, caf\xC3\xA9 and bakery \xE2\x80\x94 more.\n"},
        {"svg", 10, "<path d=\"M10 10 L20 20 L30 10 Z\" fill=\"#333\"/>\n"},
        {"css", 2, ".card{margin:4px;padding:8px;color:#333;border-radius:6px}\n"},
        {"png", 8, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\0\x01", 20)},
        {"woff2", 5, QByteArray("wOF2\0\x01\0\0\xff\0\x80\x01\xfe\0\0\x02", 16)},
    };
    QRandomGenerator random(20261218);
    for (int i = 3; i < fileCount; ++i) {
        const QString folder = QStringLiteral("section%1/group%2").arg(i % 9).arg(i % 23);
        int pick = int(random.bounded(100));
        const Kind *kind = kinds;
        while (pick >= kind->share)
            pick -= (kind++)->share;
        const int size = random.bounded(10) == 0 ? 30000 + random.bounded(90000) : 200 + random.bounded(5000);
        const QString path = root + QStringLiteral("/%1/file%2.%3").arg(folder).arg(i).arg(QLatin1String(kind->extension));
        // Pages, stylesheets and pictures have the sizes and shapes templates have.
        const QByteArray extension(kind->extension);
        if (extension == "html") {
            write(path, TemplateShapes::page(i).toUtf8());
            continue;
        }
        if (extension == "css") {
            write(path, TemplateShapes::stylesheet(i));
            continue;
        }
        if (extension == "png") {
            write(path, TemplateShapes::picture(i));
            continue;
        }
        QByteArray bytes;
        bytes.reserve(size + kind->line.size());
        while (bytes.size() < size)
            bytes += kind->line;
        write(path, bytes);
    }
}

} // namespace GeneratedSite
