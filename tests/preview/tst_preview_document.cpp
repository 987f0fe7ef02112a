/*
 * Checks a document kept as a list of byte runs against the same bytes held in one array. Sample
 * layouts are read back through a QIODevice at several step sizes and from positions around the
 * piece boundaries, and equality is shown to depend on the bytes and not on the cuts. The last
 * test builds one page repeatedly with the same cache and looks at which large pieces share memory
 * with earlier builds. Its steps depend on their order, since project and cache carry over from
 * build to build.
 */
#include "preview/CanvasPreviewBuilder.h"
#include "preview/PreviewAssetCache.h"
#include "preview/PreviewDocument.h"

#include "preview/PreviewTestProject.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// The i / 251 term breaks the repeat that i * 31 alone would have every 256 bytes, so a read that
// is off by 256 shows up. With seed 1, byte 0 is 7 and byte 256 is 7936 + 7 + 1, which masks to 8.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 251) & 0xff);
    return bytes;
}

struct Layout
{
    const char *name;
    PreviewDocument document;
    QByteArray joined;
};

// The same kinds of cut a rebuilt document has: runs of one text block
// around runs of shared file blocks, one block used twice, empty runs.
QList<Layout> layouts()
{
    const QByteArray text = pattern(1000, 1);
    const QByteArray files = pattern(70'000, 2);
    const QByteArray single = pattern(5, 3);

    Layout pieced{"text and file runs", {}, {}};
    // Feeds the document and the plain array from the same cut, so `joined` is the expected result
    // by construction. The runs below add up to 111,005 bytes.
    const auto add = [&](const QByteArray &block, qsizetype offset, qsizetype length) {
        pieced.document.append(block, offset, length);
        pieced.joined += block.mid(offset, length);
    };
    add(text, 0, 17);
    add(files, 0, 40'000);
    add(text, 17, 0);
    add(text, 17, 1);
    add(files, 40'000, 30'000);
    add(single, 0, 5);
    add(files, 0, 40'000); // the same file again
    add(text, 18, 982);

    QList<Layout> result;
    result.append({"empty", PreviewDocument(), QByteArray()});
    result.append({"one piece", PreviewDocument(files), files});
    result.append(pieced);
    PreviewDocument bytes;
    for (char c : QByteArray("one byte each"))
        bytes.append(QByteArray(1, c));
    result.append({"one-byte pieces", bytes, QByteArray("one byte each")});
    return result;
}

// Stops at 0 as well as at -1, so an error halfway gives a short result that fails the caller's
// comparison.
QByteArray readAllInSteps(QIODevice &device, qint64 step)
{
    QByteArray out;
    QByteArray chunk(step, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(chunk.data(), step);
        if (n <= 0)
            break;
        out.append(chunk.constData(), n);
    }
    return out;
}

} // namespace

TEST(PreviewDocument, ReadsBackTheJoinedBytesWhateverTheSteps)
{
    for (const Layout &layout : layouts()) {
        SCOPED_TRACE(layout.name);
        EXPECT_EQ(layout.document.size(), layout.joined.size());
        EXPECT_EQ(layout.document.joined(), layout.joined);
        for (const qint64 step : {qint64(1), qint64(3), qint64(7), qint64(4096), qint64(65536),
                                  qint64(layout.joined.size() + 10)}) {
            PreviewDocumentReader reader(layout.document);
            ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
            EXPECT_EQ(reader.size(), layout.joined.size());
            EXPECT_EQ(readAllInSteps(reader, step), layout.joined) << "step " << step;
            EXPECT_TRUE(reader.atEnd());
            EXPECT_EQ(reader.bytesAvailable(), 0);
        }
        // Seeks land anywhere, also a byte before, on and after a boundary.
        PreviewDocumentReader reader(layout.document);
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        qsizetype boundary = 0;
        QList<qsizetype> positions{0, layout.joined.size() / 2, layout.joined.size()};
        for (const PreviewDocument::Piece &piece : layout.document.pieces()) {
            boundary += piece.length;
            positions << boundary - 1 << boundary << boundary + 1;
        }
        for (const qsizetype at : positions) {
            if (at < 0 || at > layout.joined.size())
                continue;
            ASSERT_TRUE(reader.seek(at));
            EXPECT_EQ(reader.bytesAvailable(), layout.joined.size() - at);
            // At 40,016 in the pieced layout this read takes the last byte of a file run, a single
            // text byte and 2,998 bytes of the next file run. Near the end both sides come out
            // shorter than 3,000.
            EXPECT_EQ(reader.read(3000), layout.joined.mid(at, 3000)) << "from " << at;
        }
    }
    PreviewDocumentReader reader(PreviewDocument(QByteArray("x")));
    EXPECT_FALSE(reader.open(QIODevice::ReadWrite));
}

TEST(PreviewDocument, EqualWhenTheBytesAreEqualHoweverCut)
{
    const QByteArray whole = pattern(100'000, 4);
    PreviewDocument cutOnce;
    cutOnce.append(whole, 0, 60'000);
    cutOnce.append(whole, 60'000, 40'000);
    PreviewDocument cutElsewhere;
    const QByteArray copy(whole.constData(), whole.size()); // other memory, same bytes
    cutElsewhere.append(copy, 0, 3);
    cutElsewhere.append(copy, 3, 99'990);
    cutElsewhere.append(copy, 99'993, 7);
    EXPECT_EQ(cutOnce, PreviewDocument(whole));
    EXPECT_EQ(cutOnce, cutElsewhere);

    // Shares memory with `copy` until the next line writes to it. That write gives it a block of
    // its own, so `copy` and the document cut from it stay as they were.
    QByteArray changed = copy;
    changed[99'995] = char(changed[99'995] ^ 1);
    PreviewDocument lastByteRun;
    // The first 99,993 bytes are the same memory as in `cutOnce`, and the flipped bit sits in the
    // third byte of the final run of seven, so a comparison has to go on past the shared part.
    lastByteRun.append(whole, 0, 99'993);
    lastByteRun.append(changed, 99'993, 7);
    EXPECT_NE(cutOnce, lastByteRun);
    EXPECT_NE(cutOnce, PreviewDocument(whole.left(99'999)));
    EXPECT_EQ(PreviewDocument(), PreviewDocument(QByteArray()));
}

namespace {

// An hour from now, on the system's clock.
struct AnHourLater : SystemClock
{
    // To the cache, anything stamped with the real time during the test is an hour old.
    QDateTime now() const override { return SystemClock::now().addSecs(3600); }
};
const AnHourLater anHourLater;

PreviewAssetCache laterCache()
{
    return PreviewAssetCache(anHourLater);
}

// The pieces of `document` longer than `length`.
QList<PreviewDocument::Piece> largePieces(const PreviewDocument &document, qsizetype length)
{
    QList<PreviewDocument::Piece> large;
    for (const PreviewDocument::Piece &piece : document.pieces())
        if (piece.length > length)
            large.append(piece);
    return large;
}

bool shares(const PreviewDocument::Piece &piece, const QList<PreviewDocument::Piece> &pieces)
{
    return std::any_of(pieces.cbegin(), pieces.cend(), [&](const auto &other) { return piece.sharesBytesWith(other); });
}

} // namespace

TEST(PreviewDocument, ARebuildSharesTheEncodedFilesOfTheLastOne)
{
    PreviewTestProject project;
    const TarnProjectFile page = project.add(QStringLiteral("index.html"),
                                             "<body><h1>One</h1><img src=\"a.bin\"><img src=\"b.bin\"><img src=\"a.bin\"></body>");
    project.add(QStringLiteral("a.bin"), pattern(200'000, 5));
    project.add(QStringLiteral("b.bin"), pattern(100'000, 6));
    PreviewAssetCache cache = laterCache();
    // Without the cache the same project is built from scratch, which gives the reference bytes
    // for a cached build.
    const auto build = [&](bool cached) {
        return CanvasPreviewBuilder::buildPreviewDocument(project.root(), project.files, std::nullopt, project.contents,
                                                          std::nullopt, cached ? &cache : nullptr)
            .html;
    };
    const PreviewDocument first = build(true);
    // The limit is strict and b.bin has exactly 100,000 bytes, so it is counted by its longer
    // encoded form. The page's own text is far below the limit.
    const auto firstFiles = largePieces(first, 100'000);
    ASSERT_EQ(firstFiles.size(), 3); // a, b and a again

    project.contents.insert(page.id, QString(page.sampleCode).replace(QStringLiteral("One"), QStringLiteral("Two")));
    const PreviewDocument second = build(true);
    EXPECT_EQ(second, build(false));
    const auto secondFiles = largePieces(second, 100'000);
    ASSERT_EQ(secondFiles.size(), 3);
    for (const auto &piece : secondFiles)
        EXPECT_TRUE(shares(piece, firstFiles)) << "a file's bytes were copied, not shared";
    EXPECT_TRUE(secondFiles[0].sharesBytesWith(secondFiles[2]));

    // Once the files still used are the smaller part of the block they were
    // encoded into, they move to a block of their own instead of holding it.
    project.contents.insert(page.id, QStringLiteral("<body><h1>Three</h1><img src=\"b.bin\"></body>"));
    // By file size b.bin is 100,000 of the 300,000 bytes encoded so far, so with a.bin gone from
    // the page about a third of the block is in use.
    const qint64 encoded = cache.encodedFileCount();
    const PreviewDocument third = build(true);
    EXPECT_EQ(third, build(false));
    EXPECT_EQ(cache.encodedFileCount(), encoded); // copied, not read and encoded again
    const auto thirdFiles = largePieces(third, 100'000);
    ASSERT_EQ(thirdFiles.size(), 1);
    EXPECT_FALSE(shares(thirdFiles[0], firstFiles));
    // A piece as long as its block means nothing else is kept alive with it.
    EXPECT_EQ(thirdFiles[0].block.size(), thirdFiles[0].length);

    // And the next edit shares that block again.
    project.contents.insert(page.id, QStringLiteral("<body><h1>Four</h1><img src=\"b.bin\"></body>"));
    EXPECT_TRUE(shares(largePieces(build(true), 100'000).value(0), thirdFiles));
}
