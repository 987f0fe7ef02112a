/*
 * Fills a folder with files for the transfer benchmarks and returns how many it counted. The
 * realistic site lays pseudo-random assets over generated pages, while the small-page site repeats
 * one tiny document under numbered paths.
 */
#include "TransferSite.h"

#include "GeneratedSite.h"

#include <QRandomGenerator>

namespace TransferSite {

namespace {

QByteArray noise(QRandomGenerator &random, qsizetype size)
{
    // Left uninitialized because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; i += 4) {
        const quint32 word = random.generate();
        // Shifting takes the low byte first on any host; the second bound cuts the last word short
        // when size is no multiple of 4.
        for (qsizetype j = 0; j < 4 && i + j < size; ++j)
            bytes[i + j] = char(word >> (8 * j));
    }
    return bytes;
}

} // namespace

int makeRealSite(const QString &root)
{
    constexpr int builtFiles = 300;
    GeneratedSite::make(root, QStringLiteral("Bakery"), builtFiles);
    // The fixed seed keeps runs identical. All assets draw from this one generator in table order,
    // so inserting, resizing or moving an entry changes the bytes of those after it.
    QRandomGenerator random(20270105);
    int count = builtFiles;
    const struct
    {
        const char *path;
        qsizetype size;
    } assets[] = {
        {"images/hero.jpg", 2'600'000},        {"images/hero@2x.jpg", 3'900'000},     {"images/team.jpg", 1'200'000},
        {"images/gallery/bread-1.jpg", 640'000}, {"images/gallery/bread-2.jpg", 410'000}, {"images/gallery/bread-3.jpg", 820'000},
        {"images/gallery/cake-1.jpg", 350'000},  {"images/gallery/cake-2.jpg", 560'000},  {"images/logo.png", 24'000},
        {"images/icons/cart.svg", 900},         {"images/icons/menu.svg", 600},         {"favicon.ico", 15'000},
        {"fonts/inter-regular.woff2", 98'000},  {"fonts/inter-bold.woff2", 104'000},    {"fonts/lora-italic.woff2", 61'000},
        {"js/vendor.min.js", 420'000},          {"css/vendor.min.css", 160'000},        {"media/intro.mp4", 4'800'000},
    };
    for (const auto &asset : assets) {
        GeneratedSite::write(root + u'/' + QLatin1String(asset.path), noise(random, asset.size));
        ++count;
    }
    // 300 built files plus 18 assets gives 318.
    return count;
}

int makeSmallPages(const QString &root, int count)
{
    // Page 250 lands in pages2/page250.html.
    for (int i = 0; i < count; ++i)
        GeneratedSite::write(QStringLiteral("%1/pages%2/page%3.html").arg(root).arg(i / 100).arg(i),
                             "<!doctype html><p>" + QByteArray(400, 'x') + "</p>");
    return count;
}

} // namespace TransferSite
