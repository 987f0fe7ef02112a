/*
 * Checks how remote image addresses in a page are swapped for data URIs. A rewrite leaves an
 * address it does not know yet in place while the image is fetched; the tests run the event loop
 * until the cache has an entry, then rewrite again. A local server gives the replies and counts
 * the requests, which shows that an address is asked for once, whether or not it gave an image.
 */
#include "preview/RemoteImageCache.h"

#include "support/TestHttpServer.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace CanvasPreviewBuilder;

namespace {
// Makes both the input and the expected output, so the two differ in nothing but the address.
QString page(const QString &address, int times)
{
    QString html;
    for (int i = 0; i < times; ++i)
        html += QStringLiteral("<img alt=\"%1\" src=\"%2\">").arg(i).arg(address);
    return html;
}
} // namespace

TEST(RemoteImages, FetchedOnceThenInlinedByLaterBuilds)
{
    RemoteImageCache cache;
    TestHttpServer server;
    server.setReply("GET", "/photo.png", TestHttpReply::text(200, "PNGBYTES", "image/png"));
    const QString address = server.url(QStringLiteral("/photo.png")).toString();

    const QString first = cache.rewriteRemoteImageSources(page(address, 3));
    EXPECT_EQ(first, page(address, 3)); // a build never waits for the network
    cache.rewriteRemoteImageSources(page(address, 1)); // a second build while the fetch runs
    // An entry has two levels: the outer one is set once the fetch has ended, the inner one when
    // it gave an image.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.entry(address).has_value(); }, kLastResortWaitMs));
    EXPECT_EQ(server.requests().size(), 1);

    const QString uri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("PNGBYTES").toBase64());
    EXPECT_EQ(cache.rewriteRemoteImageSources(page(address, 3)), page(uri, 3));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(RemoteImages, ErrorPagesAndNonImagesAreNeverCachedAsImages)
{
    RemoteImageCache cache;
    TestHttpServer server;
    server.setReply("GET", "/gone.png", TestHttpReply::text(404, "<h1>Not found</h1>", "text/html"));
    // Status 200 and a .png address are not enough here, because the content type says HTML.
    server.setReply("GET", "/page.png", TestHttpReply::text(200, "<h1>login</h1>", "text/html"));
    for (const char *path : {"/gone.png", "/page.png"}) {
        SCOPED_TRACE(path);
        const QString address = server.url(QString::fromLatin1(path)).toString();
        cache.rewriteRemoteImageSources(page(address, 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cache.entry(address).has_value(); }, kLastResortWaitMs));
        EXPECT_FALSE(cache.entry(address)->has_value());
        // A failed address stays remote and is not asked for again.
        EXPECT_EQ(cache.rewriteRemoteImageSources(page(address, 1)), page(address, 1));
    }
    // Leaves time for a repeated request to reach the server before the count.
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(RemoteImages, OnlyImageSourcesWithASchemeAreTouched)
{
    RemoteImageCache cache;
    cache.storeRemoteImage(QStringLiteral("http://127.0.0.1:1/a.png"), QStringLiteral("data:image/png;base64,QQ=="));
    // The address is in the cache, yet the first tag lacks the scheme, the second is a srcset and
    // the third a CSS url, so these three come back unchanged.
    const QString html = QStringLiteral("<img src=\"//127.0.0.1:1/a.png\"><img srcset=\"http://127.0.0.1:1/a.png\">"
                                        "<div style=\"background:url(http://127.0.0.1:1/a.png)\"></div>"
                                        "<img src=\"http://127.0.0.1:1/a.png\" data-src='http://127.0.0.1:1/a.png'>");
    EXPECT_EQ(cache.rewriteRemoteImageSources(html),
              QStringLiteral("<img src=\"//127.0.0.1:1/a.png\"><img srcset=\"http://127.0.0.1:1/a.png\">"
                             "<div style=\"background:url(http://127.0.0.1:1/a.png)\"></div>"
                             "<img src=\"http://127.0.0.1:1/a.png\" data-src='data:image/png;base64,QQ=='>"));
}
