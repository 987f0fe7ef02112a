/*
 * Makes every file from its index by arithmetic alone, with no random state kept between calls.
 * The index is hashed with a salt for the purpose, and the hash picks a target size from a table.
 * Each maker then appends sections, rules or bytes until the target is reached. Pages and
 * stylesheets end on a whole piece and may run a little over it, while pictures meet it exactly.
 */
#include "TemplateShapes.h"

#include <QStringList>

#include <array>
#include <cstdint>

namespace TemplateShapes {

namespace {

// A fixed spread for the n-th file of a kind: the same n, the same pick.
std::uint32_t spread(int n, std::uint32_t salt)
{
    // The product wraps at 32 bits and is taken before the salt is mixed in. Index 0 leaves the
    // salt alone, so the salt must not be 0, or the result would be 0 too. The shifts bring high
    // bits down to the low ones, which the remainder by a table's length of 8 or 16 looks at.
    std::uint32_t x = std::uint32_t(n) * 2654435761u ^ salt;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return x;
}

// Sizes as the pages, stylesheets and pictures of published templates run:
// each entry as likely as the others, so the common sizes come more often.
constexpr std::array<qsizetype, 16> pageSizes{3584, 5200, 6900, 8100, 9400, 10800, 12300, 13900,
                                              15600, 17800, 20500, 23900, 27400, 31800, 36500, 43008};
// The pick is a remainder by the table's length, so adding or moving an entry changes the sizes of
// files whose index stays the same.
constexpr std::array<qsizetype, 8> stylesheetSizes{8200, 14500, 22800, 31000, 47000, 68000, 104000, 160000};
constexpr std::array<qsizetype, 16> pictureSizes{12300, 18700, 24600, 31200, 38900, 47500, 56800, 68400,
                                                 81000, 97500, 118000, 146000, 189000, 254000, 371000, 530432};

QString sharedHeader()
{
    QString menu;
    // One label gives both the text and the link: "Services" leads to services.html.
    for (const char *item : {"Home", "About", "Services", "Portfolio", "Pricing", "Blog", "Contact"})
        menu += QStringLiteral("        <li class=\"nav-item\"><a class=\"nav-link\" href=\"%1.html\">%2</a></li>\n")
                    .arg(QString::fromLatin1(item).toLower(), QString::fromLatin1(item));
    return QStringLiteral("  <header id=\"header\" class=\"fixed-top d-flex align-items-center\">\n"
                          "    <div class=\"container d-flex justify-content-between\">\n"
                          "      <a href=\"index.html\" class=\"logo\"><img src=\"assets/img/logo.png\" alt=\"\"></a>\n"
                          "      <nav id=\"navbar\" class=\"navbar\">\n      <ul>\n")
        + menu
        + QStringLiteral("      </ul>\n      <i class=\"bi bi-list mobile-nav-toggle\"></i>\n      </nav>\n"
                         "    </div>\n  </header>\n");
}

QString sharedFooter()
{
    return QStringLiteral("  <footer id=\"footer\">\n    <div class=\"footer-top\"><div class=\"container\"><div class=\"row\">\n"
                          "      <div class=\"col-lg-3 footer-contact\"><h3>Bakery</h3><p>A108 Adam Street<br>New York, NY "
                          "535022<br><strong>Phone:</strong> +1 5589 55488 55</p></div>\n"
                          "    </div></div></div>\n"
                          "    <div class=\"container\"><div class=\"copyright\">&copy; Copyright 2023 "
                          "<strong><span>Bakery</span></strong>. All Rights Reserved</div></div>\n  </footer>\n");
}

} // namespace

qsizetype pageSize(int n)
{
    // For page 0 the hash ends in the bits 0111, so the remainder by 16 is 7 and the page aims at
    // 13900.
    return pageSizes[spread(n, 0x5ea7u) % pageSizes.size()];
}

// The target counts characters, which are also bytes here, since all of the page's text is ASCII.
QString page(int n, int variant)
{
    const qsizetype size = pageSize(n);
    QString text;
    text.reserve(size + 2048);
    text += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
                           "  <meta content=\"width=device-width, initial-scale=1.0\" name=\"viewport\">\n"
                           "  <title>Page %1 - Bakery</title>\n"
                           "  <link href=\"assets/vendor/bootstrap/css/bootstrap.min.css\" rel=\"stylesheet\">\n"
                           "  <link href=\"assets/vendor/bootstrap-icons/bootstrap-icons.css\" rel=\"stylesheet\">\n"
                           "  <link href=\"assets/css/style.css\" rel=\"stylesheet\">\n</head>\n<body>\n")
                .arg(n);
    text += sharedHeader();
    text += QStringLiteral("  <main id=\"main\">\n");
    const QString footer = sharedFooter();
    const QString tail = QStringLiteral("  </main>\n") + footer
        + QStringLiteral("  <script src=\"assets/vendor/bootstrap/js/bootstrap.bundle.min.js\"></script>\n"
                         "  <script src=\"assets/js/main.js\"></script>\n</body>\n</html>\n");
    // The tail is counted before it is appended, so the finished page is at least the target size,
    // closing tags included. The same test in the card loop lets the last section stop short of
    // four cards; the page then exceeds the target by one card and the section's closing tags at
    // most.
    for (int section = 0; text.size() + tail.size() < size; ++section) {
        text += QStringLiteral("    <section id=\"section-%1\" class=\"services section-bg\">\n"
                               "      <div class=\"container\" data-aos=\"fade-up\">\n"
                               "        <div class=\"section-title\"><h2>Section %1</h2><p>Version %2 of page %3.</p></div>\n"
                               "        <div class=\"row\">\n")
                    .arg(section)
                    .arg(variant)
                    .arg(n);
        // The links run from page0.html to page96.html and wrap: page 95 links to 95, 96, 0 and 1.
        for (int card = 0; card < 4 && text.size() + tail.size() < size; ++card)
            text += QStringLiteral("          <div class=\"col-lg-3 col-md-6 d-flex align-items-stretch\">\n"
                                   "            <div class=\"icon-box\"><div class=\"icon\"><i class=\"bi bi-card-checklist\"></i></div>\n"
                                   "              <h4><a href=\"page%1.html\">Fresh bread %2</a></h4>\n"
                                   "              <p>Voluptatum deleniti atque corrupti quos dolores et quas molestias "
                                   "excepturi sint occaecati cupiditate non provident.</p></div>\n          </div>\n")
                        .arg((n + card) % 97)
                        .arg(card);
        text += QStringLiteral("        </div>\n      </div>\n    </section>\n");
    }
    return text + tail;
}

QByteArray stylesheet(int n)
{
    const qsizetype size = stylesheetSizes[spread(n, 0xc55u) % stylesheetSizes.size()];
    QByteArray bytes;
    bytes.reserve(size + 256);
    // Rules are appended whole, so the sheet can pass its target by less than one rule, under 200
    // bytes, which the reserved 256 cover.
    for (int rule = 0; bytes.size() < size; ++rule)
        bytes += QByteArray(".section-") + QByteArray::number(rule)
            + " .icon-box{padding:30px;position:relative;overflow:hidden;background:#fff;box-shadow:0 0 29px 0 "
              "rgba(68,88,144,.12);transition:all .3s ease-in-out;border-radius:8px;z-index:1}\n";
    return bytes;
}

QByteArray picture(int n)
{
    const qsizetype size = pictureSizes[spread(n, 0x9e3u) % pictureSizes.size()];
    // About one picture in three is a PNG. The separate salt keeps the kind from following the
    // size.
    const bool png = spread(n, 0x77u) % 3 == 0;
    // The lengths are given because both signatures contain zero bytes, where a QByteArray made
    // from the literal alone would end.
    QByteArray bytes = png ? QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) : QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);
    bytes.reserve(size);
    // Compressed pixels look like noise: no run a reader could shortcut.
    std::uint32_t x = spread(n, 0x1234u) | 1u;
    // The state starts odd and so never becomes zero, which these shifts would keep at zero for
    // good. One byte is added a turn, so the size comes out exact.
    while (bytes.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.append(char(x & 0xff));
    }
    return bytes;
}

} // namespace TemplateShapes
