#pragma once

#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QVariant>

// What the rendered-pages PDF holds and how each page is measured and cut
// into captures: pure functions, any thread.
namespace RenderPreviewPages {

inline const QString pdfFileName = QStringLiteral("Tamvel Render Preview.pdf");
inline constexpr int pageWidth = 1440;     // points, also the web view's width
inline constexpr int viewportHeight = 1024; // the web view's height, and one capture's at most
inline constexpr int minimumHeight = 400;
inline constexpr int maximumHeight = 20000;

// Every index.html (any letter case) first, then by path in the file
// manager's order: letter case ignored, numbers compared by value.
bool isRenderedBefore(const TarnProjectFile &a, const TarnProjectFile &b);
// Negative, zero or positive, as the file manager orders names.
int compareLikeFileManager(const QString &a, const QString &b);

// The HTML files among files, in the PDF's order.
QList<TarnProjectFile> renderPreviewPages(const QList<TarnProjectFile> &files);

// The page-height script's result as a capture height: 1024 without a
// number, else held between 400 and 20000.
int captureHeight(const QVariant &measured);

// The scroll offsets whose viewport-high captures cover a page of height
// pageHeight, top first; the last one ends at the page's bottom.
QList<int> captureOffsets(int pageHeight, int viewport);

} // namespace RenderPreviewPages
