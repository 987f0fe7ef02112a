// Pages that aren't UTF-8, read as a browser reads them.
#include "markup/PageEncoding.h"

#include <gtest/gtest.h>

using namespace PageEncoding;

TEST(PageEncoding, ReadsAPageAsABrowserWithoutACharsetInItsReply)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString text;
    };
    // A byte-order mark decides the encoding and is dropped from the text; next comes a declared
    // charset; without either, or with an unknown label, the bytes read as windows-1252, where
    // 0x80 is the euro sign. The UTF-16 case passes its length of 10 because the literal holds
    // zero bytes, at which it would otherwise be cut off. In the 1024-byte case the meta tag
    // starts just past the limit, so the two bytes of é come out as two characters.
    const Case cases[] = {
        {"no charset: windows-1252", "<h1>Caf\xe9 \x80 \x93quoted\x94</h1>", QStringLiteral("<h1>Café € “quoted”</h1>")},
        {"ISO-8859-1 reads as windows-1252", "<meta charset=\"ISO-8859-1\"><p>\x80\xa0\xff</p>",
         QStringLiteral("<meta charset=\"ISO-8859-1\"><p>€\u00a0ÿ</p>")},
        {"http-equiv content", "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=windows-1252'>\x99",
         QStringLiteral("<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=windows-1252'>™")},
        {"unassigned bytes keep their code point", "\x81\x8d\x8f\x90\x9d", QStringLiteral("\u0081\u008d\u008f\u0090\u009d")},
        {"declared UTF-8 reads as UTF-8, bad bytes replaced", "<meta charset=utf-8>\xc3\xa9\xe9",
         QStringLiteral("<meta charset=utf-8>é\ufffd")},
        {"a UTF-8 byte-order mark", "\xef\xbb\xbf<p>\xc3\xa9\xff</p>", QStringLiteral("<p>é\ufffd</p>")},
        {"a UTF-16 byte-order mark", QByteArray("\xff\xfe<\0p\0>\0\xe9\0", 10), QStringLiteral("<p>é")},
        {"an unknown label", "<meta charset=\"x-no-such\">\xe9", QStringLiteral("<meta charset=\"x-no-such\">é")},
        {"a charset after 1024 bytes is too late",
         QByteArray(1024, ' ') + "<meta charset=\"utf-8\">\xc3\xa9", QString(1024, u' ') + QStringLiteral("<meta charset=\"utf-8\">Ã©")},
        {"a charset in a comment is none", "<!-- <meta charset=utf-8> -->\xe9", QStringLiteral("<!-- <meta charset=utf-8> -->é")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedAsBrowser(c.bytes), c.text);
    }
}

TEST(PageEncoding, FindsTheDeclaredCharset)
{
    // The label is trimmed and lower-cased.
    EXPECT_EQ(declaredCharset("<head><meta name=x><meta charset=' Latin1 '>"), QStringLiteral("latin1"));
    // The quotes around the charset inside the content value are removed, and the order of the two
    // attributes doesn't matter.
    EXPECT_EQ(declaredCharset("<meta content=\"text/html; charset='koi8-r'\" http-equiv=content-type>"),
              QStringLiteral("koi8-r"));
    // Without http-equiv the content attribute declares nothing.
    EXPECT_EQ(declaredCharset("<meta content=\"text/html; charset=koi8-r\">"), std::nullopt);
    EXPECT_EQ(declaredCharset("<p>no meta</p>"), std::nullopt);

    // Another charset reads as that charset (Qt's converters come with ICU).
    EXPECT_EQ(decodedAsBrowser("<meta charset=koi8-r>\xf0\xd2\xc9\xd7\xc5\xd4"),
              QStringLiteral("<meta charset=koi8-r>Привет"));
}
