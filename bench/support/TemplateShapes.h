#pragma once
// Files of the sizes and shapes that published site templates have, made
// here rather than downloaded: pages of 3.5 to 42 KB (a head with its
// links, the site's shared header and menu, sections of cards, a footer
// with the copyright year), stylesheets of 8 to 160 KB, and pictures of
// 12 to 518 KB, most of them under 150 KB. The same index and variant make
// the same bytes.
#include <QByteArray>
#include <QString>

namespace TemplateShapes {

// The n-th page of a site; `variant` changes its own text (a reply's new
// version of it) and leaves the shared header and footer as they are.
QString page(int n, int variant = 0);
// The bytes a page of that size has, between 3.5 and 42 KB.
qsizetype pageSize(int n);
QByteArray stylesheet(int n);
// A picture's bytes behind a PNG or JPEG signature.
QByteArray picture(int n);

} // namespace TemplateShapes
