#pragma once
// The site the opening benchmarks open.
#include <QByteArray>
#include <QString>

namespace GeneratedSite {

// Writes a file, making its folders; stops the benchmark when it can't.
void write(const QString &path, const QByteArray &bytes);

// A landing page titled `title` with its stylesheet and script, and in nested
// folders the mix of a built site up to `fileCount` files: pages, scripts,
// data, notes, drawings and pictures, with a few stylesheets (the preview
// applies every one of them); pages, stylesheets and pictures of the sizes
// published templates have (TemplateShapes), a tenth of the other files
// large. The same count makes the same files.
void make(const QString &root, const QString &title, int fileCount);

} // namespace GeneratedSite
