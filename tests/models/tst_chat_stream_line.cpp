/*
 * Holds the quick scanner for streamed chat lines to the same reading as a full parse through
 * QJsonDocument. One table of lines feeds both tests: the first reads each line as written and
 * also checks whether the scanner takes it or hands it on, the second damages the same lines at
 * random and compares again. The scanner may refuse a line by returning nothing, but what it does
 * return must equal the reference, field for field.
 */
#include "models/OllamaClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using OllamaClient::ChatStreamLine;

namespace {

// What the stream line means read through QJsonDocument: the reference the
// quick scanner must agree with.
ChatStreamLine readWithDocument(const QByteArray &line)
{
    return OllamaClient::decodeChatStreamLineWithDocument(line);
}

// Gives the content's length in UTF-16 units as well as its text, because an escaped nul or a lone
// surrogate doesn't show properly once converted, and two different contents could then print
// alike.
std::string describe(const ChatStreamLine &line)
{
    return (line.decoded ? "decoded" : "undecoded") + std::string(" content=") + line.content.toStdString()
           + " (" + std::to_string(line.content.size()) + " units) done=" + (line.done ? "true" : "false")
           + " reason=" + line.doneReason.toStdString() + " error=" + (line.error ? line.error->toStdString() : "-");
}

// Compares every field that describe() prints, also for undecoded lines. The error is compared as
// an optional, so no error and an empty error are different. A field added to ChatStreamLine has
// to be added here, or the tests won't notice a difference in it.
bool same(const ChatStreamLine &a, const ChatStreamLine &b)
{
    return a.decoded == b.decoded && a.content == b.content && a.done == b.done && a.doneReason == b.doneReason
           && a.error == b.error;
}

// A false scanned doesn't mean that the line is bad. Error lines, repeated fields and escaped
// field names are sound JSON that the scanner leaves to the full parser.
struct Case
{
    const char *name;
    QByteArray line;
    bool scanned; // read by the quick scanner rather than handed on
};

// The content goes between the quotes as it is, without escaping. Callers write JSON escapes
// themselves, and can also put in raw control bytes or broken UTF-8 that an escaping helper would
// hide.
QByteArray message(const QByteArray &content)
{
    return R"({"model":"sample:7b","created_at":"2026-12-16T21:00:00Z","message":{"role":"assistant","content":")"
           + content + R"("},"done":false})";
}

// Both tests share this table, built once. Its order matters to the second test, where one random
// generator runs through all the cases: a case added in the middle changes the damage done to
// those after it.
const QList<Case> &cases()
{
    static const QList<Case> all{
        {"plain piece", message("word "), true},
        {"simple escapes", message(R"(a\"b\\c\/d\be\ff\ng\rh\ti)"), true},
        {"raw UTF-8", message("caf\xc3\xa9 \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"), true},
        {"unicode escapes", message(R"(\u00e9\u2713\u65E5)"), true},
        {"surrogate pair escape", message(R"(smile \ud83d\ude00!)"), true},
        {"upper-case surrogate pair", message(R"(\uD83D\uDE00)"), true},
        {"lone surrogate escape", message(R"(\ud800x)"), true},
        {"escaped nul", message(R"(a\u0000b)"), true},
        {"largest code point", message("\xf4\x8f\xbf\xbf"), true},
        {"noncharacter", message("\xef\xbf\xbf"), true},
        {"escape at every SIMD boundary", message(QByteArray(13, 'x') + R"(\n\u00e9)" + QByteArray(15, 'y')
                                                  + "\xc3\xa9" + QByteArray(14, 'z') + R"(\")" + QByteArray(31, 'w')),
         true},
        {"fields in another order", R"({"done":false,"message":{"content":"x","role":"assistant"},"model":"m"})", true},
        {"content elsewhere in nested objects",
         R"({"meta":{"content":"wrong","message":{"content":"no","role":"r"}},"message":{"role":"assistant","extra":{"content":"no"},"content":"right","images":["content"]},"done":false})",
         true},
        {"content inside arrays", R"({"message":{"role":"assistant","content":"ok","tool_calls":[{"function":{"content":1}}],"x":[[],{}]}})", true},
        {"done line", R"({"model":"m","message":{"role":"assistant","content":""},"done":true,"done_reason":"stop","total_duration":123456789012,"eval_count":42,"ratio":-1.5e3,"z":0.25,"t":true,"n":null})",
         true},
        {"length limit", R"({"message":{"role":"assistant","content":""},"done":true,"done_reason":"length"})", true},
        {"escaped done reason", R"({"done":true,"done_reason":"st\u006fp"})", true},
        {"no message", R"({"done":true})", true},
        {"null message", R"({"message":null,"done":false})", true},
        {"null done", R"({"message":{"role":"assistant","content":"a"},"done":null})", true},
        {"whitespace everywhere", " \t{ \"message\" :\n{ \"role\" : \"assistant\" , \"content\" : \"x\" } , \"done\" : false }  \r\n", true},
        {"empty object", "{}", true},
        {"missing content", R"({"message":{"role":"assistant"}})", false},
        {"missing role", R"({"message":{"content":"x"}})", false},
        {"empty message", R"({"message":{}})", false},
        {"content not a string", R"({"message":{"role":"assistant","content":5}})", false},
        {"done as a string", R"({"message":{"role":"assistant","content":"a"},"done":"true"})", false},
        {"message as an array", R"({"message":["content"]})", false},
        {"done reason not a string", R"({"done":true,"done_reason":7})", false},
        {"error line", R"({"error":"model \"x\" not found"})", false},
        {"empty error", R"({"error":""})", false},
        {"error object", R"({"error":{"code":1}})", false},
        {"null error", R"({"error":null,"done":false})", false},
        {"duplicate content", R"({"message":{"role":"assistant","content":"one","content":"two"}})", false},
        {"duplicate done", R"({"done":true,"done":false})", false},
        {"escaped field name", R"({"message":{"role":"assistant","\u0063ontent":"x"}})", false},
        {"cut-off line", R"({"message":{"role":"assistant","content":"abc)", false},
        {"trailing garbage", R"({"done":false}x)", false},
        {"two objects", "{}{}", false},
        {"top-level array", "[1,2]", false},
        {"empty line", "", false},
        {"not JSON", "data: [DONE]", false},
        {"byte-order mark", "\xef\xbb\xbf{}", false},
        {"invalid UTF-8", message("a\xff"), false},
        {"overlong UTF-8", message("\xc0\xaf"), false},
        {"encoded surrogate", message("\xed\xa0\x80"), false},
        {"past the last code point", message("\xf4\x90\x80\x80"), false},
        {"cut UTF-8 sequence", message("\xe2\x9c"), false},
        {"raw tab in a string", message("a\tb"), false},
        {"raw line feed in a string", message("a\nb"), false},
        {"unknown escape", message(R"(a\xb)"), false},
        {"short unicode escape", message(R"(\u12)"), false},
        {"huge number", R"({"done":false,"n":1e400})", false},
        {"leading zero", R"({"done":false,"n":01})", false},
        {"bare minus", R"({"done":false,"n":-})", false},
        {"deep nesting", "{\"x\":" + QByteArray(100, '[') + QByteArray(100, ']') + ",\"done\":true}", false},
        {"missing comma", R"({"done":false "x":1})", false},
        {"trailing comma", R"({"done":false,})", false},
        {"misspelt literal", R"({"done":fals})", false},
    };
    return all;
}

} // namespace

TEST(ChatStreamLine, TableAgreesWithQJsonDocument)
{
    for (const Case &c : cases()) {
        // The reference is worked out first and on its own, so a mistake in the scanner can't leak
        // into what is expected.
        const ChatStreamLine reference = readWithDocument(c.line);
        const ChatStreamLine decoded = OllamaClient::decodeChatStreamLine(c.line);
        EXPECT_TRUE(same(decoded, reference)) << c.name << "\n  got      " << describe(decoded) << "\n  expected "
                                              << describe(reference);
        const auto scanned = OllamaClient::scanChatStreamLine(c.line);
        // The only check that notices a scanner refusing more than it should: the handed-on line
        // would still decode correctly, just not by the quick way.
        EXPECT_EQ(scanned.has_value(), c.scanned) << c.name;
        if (scanned) {
            // Compares the scanner's own result as well, so a wrong reading is pinned on the
            // scanner and not only on the combined decoder.
            EXPECT_TRUE(same(*scanned, reference)) << c.name << "\n  scanned  " << describe(*scanned);
        }
    }
    // A few readings spelt out, so that the reference itself is pinned.
    EXPECT_EQ(OllamaClient::decodeChatStreamLine(message(R"(\ud83d\ude00)")).content, QString::fromUtf8("\xf0\x9f\x98\x80"));
    // The expected content is three characters: the a, a quotation mark and a real line feed.
    EXPECT_EQ(OllamaClient::decodeChatStreamLine(message(R"(a\"\n)")).content, QStringLiteral("a\"\n"));
    EXPECT_EQ(OllamaClient::decodeChatStreamLine(R"({"error":""})").error, QStringLiteral("Unknown error"));
}

// Lines bent at random (bytes changed, cut, repeated or inserted) read the
// same through the scanner as through QJsonDocument.
TEST(ChatStreamLine, BentLinesAgreeWithQJsonDocument)
{
    // Bytes likely to upset a JSON or UTF-8 reader: punctuation, parts of escapes, numbers and
    // literals, raw control bytes, and lead or stray bytes of UTF-8. It is an array of char and
    // not a string literal, so sizeof gives exactly its 24 entries, the nul among them and no
    // terminator added.
    static const char specials[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', 'u', '0', 'e', '-', '.', 't', 'n',
                                    '\t', '\n', '\x00', '\x80', '\xc3', '\xed', '\xf4', '\xff'};
    // The fixed seed makes each run bend the lines in the same way, so a failure can be repeated.
    QRandomGenerator random(2026);
    // Counts the bent lines the scanner still takes. At the end they must exceed one in 25, which
    // is 12 of the 300 rounds averaged over the cases; otherwise the test would mostly compare the
    // full parser with itself.
    int scanned = 0;
    int total = 0;
    for (const Case &c : cases()) {
        for (int round = 0; round < 300; ++round) {
            QByteArray line = c.line;
            // One to three edits, since bounded(3) gives 0 to 2.
            const int edits = 1 + int(random.bounded(3));
            // Stops once the line is empty, because the position below is drawn from the line's
            // size and needs at least one byte. The empty case is therefore compared as it stands.
            for (int e = 0; e < edits && !line.isEmpty(); ++e) {
                // From 0 to size − 1, so an insertion lands before an existing byte and never
                // after the last one.
                const qsizetype at = random.bounded(line.size());
                // Drawn even when the edit turns out to be a removal or a cut, which don't use it.
                // Moving it into the cases would change the sequence of edits that the seed gives.
                const char special = specials[random.bounded(int(sizeof specials))];
                switch (random.bounded(4)) {
                case 0: line[at] = special; break;
                case 1: line.insert(at, special); break;
                // Takes out one to three bytes, fewer where the line ends first, which can split
                // an escape or a UTF-8 sequence.
                case 2: line.remove(at, 1 + random.bounded(3)); break;
                // Keeps the bytes before the position, so a position of 0 empties the line and
                // ends the edits.
                default: line.truncate(at); break;
                }
            }
            const ChatStreamLine reference = readWithDocument(line);
            const ChatStreamLine decoded = OllamaClient::decodeChatStreamLine(line);
            // Stops at the first disagreement instead of reporting thousands of them. Percent
            // encoding makes the bent line readable in the message even with nuls or invalid UTF-8
            // in it.
            ASSERT_TRUE(same(decoded, reference)) << c.name << " bent to " << line.toPercentEncoding().toStdString()
                                                  << "\n  got      " << describe(decoded) << "\n  expected "
                                                  << describe(reference);
            scanned += OllamaClient::scanChatStreamLine(line).has_value();
            ++total;
        }
    }
    // The bent lines still exercise the scanner, not only the hand-over.
    EXPECT_GT(scanned, total / 25);
}
