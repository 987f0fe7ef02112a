// The preview's reading of references: the bytes are a stylesheet, a page
// and a single reference, resolved in a project that holds links leading out
// to a secret. Whatever the input, the secret never reaches the document.
#include "FuzzInput.h"

#include "preview/CanvasPreviewBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// Builds a small project in a temporary folder, with links that lead to a secret file outside it,
// and then rewrites fuzzed text against that project. The fixture is made once and shared by later
// runs. Each run treats the same text as a stylesheet, a page and a reference, and aborts if the
// secret's base64 form turns up in a result.
struct Layout
{
    QTemporaryDir outer;
    QString root;
    // The 18 secret bytes encode to 24 characters without padding, so data that begins with the
    // secret contains this exact string.
    QByteArray secretBase64 = QByteArray("FUZZ CANARY SECRET").toBase64();

    Layout()
    {
        // QFile does not create missing folders, so the mkpath calls have to come before the
        // writes.
        root = outer.filePath(QStringLiteral("project"));
        QDir(outer.path()).mkpath(QStringLiteral("project/assets/img"));
        QDir(outer.path()).mkpath(QStringLiteral("canary"));
        write(outer.filePath(QStringLiteral("canary/secret.png")), "FUZZ CANARY SECRET");
        write(root + QStringLiteral("/index.html"), "<p>home</p>");
        write(root + QStringLiteral("/assets/img/logo.png"), "PNG");
        // One link leads to the secret's folder and two to the file itself, at the root and beside
        // a real image.
        QFile::link(outer.filePath(QStringLiteral("canary")), root + QStringLiteral("/escape"));
        QFile::link(outer.filePath(QStringLiteral("canary/secret.png")), root + QStringLiteral("/escape.png"));
        QFile::link(outer.filePath(QStringLiteral("canary/secret.png")), root + QStringLiteral("/assets/img/escape.png"));
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so the folders are built on the first call only.
    static Layout layout;
    using namespace CanvasPreviewBuilder;
    const ProjectFolder project = ProjectFolder::make(layout.root);
    const QString text = fuzzText(data, size);
    const QString pageFolder = layout.root + QStringLiteral("/assets");
    const QString css = rewriteStylesheetURLs(text, QStringLiteral("assets/style.css"), project);
    const QString html = inlineLinkElements(inlineCSSURLReferences(text, project, pageFolder), project, pageFolder);
    // The single reference is limited to the first 512 UTF-16 units of the text.
    const std::optional<QString> uri = resolveReferenceDataURI(text.left(512), project, pageFolder);
    const QLatin1String secret(layout.secretBase64);
    if (css.contains(secret) || html.contains(secret) || (uri && uri->contains(secret)))
        std::abort();
    return 0;
}
