/*
 * Checks two ways of turning a request into a text change: straight from its quoted texts, and
 * through an intent decoded from an on-device model's answer. Both yield an optional result with
 * file operations and a message, and an empty optional means the request was declined. The tests
 * start from a fresh Site where they need files, and mostly use its lead paragraph as the selected
 * element. Expected contents are built from the fixture's constants, so the two must change
 * together.
 */
#include "QuickEditFixture.h"

#include "quickedit/DirectTextReplacement.h"
#include "quickedit/EditIntent.h"
#include "support/AwaitTask.h"
#include "support/FakeOnDeviceModel.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace QuickEditFixture;
using DirectTextReplacement::applyDirectTextReplacement;
using DirectTextReplacement::extractQuotedTexts;

namespace {

// The element whose text is "Welcome to the bakery." on line 11 of the page.
PickedElement leadParagraph(const Site &site)
{
    ReportedElement selection;
    selection.tag = "p";
    selection.className = "lead";
    selection.text = "  Welcome to the bakery. ";
    return site.inspect(selection);
}

} // namespace

TEST(DirectText, QuotedTexts)
{
    struct Case
    {
        QString request;
        QStringList expected;
    };
    // A quote closes only with its own partner. In the third case the apostrophe of "heading's"
    // opens and that of "footer's" closes, giving "s colour and the footer". Empty texts and one
    // of 201 characters are dropped. An opener that never closes is skipped and the scan goes on,
    // so "a" and "b" are still found; once it does close, the inner quotes and the trailing space
    // belong to its text.
    const QList<Case> cases{
        {"Change “Welcome” to “Hello”", {"Welcome", "Hello"}},
        {"Replace ‘Hi’ with ‘Hey’", {"Hi", "Hey"}},
        {"Change the heading's colour and the footer's text to “Hi”", {"s colour and the footer", "Hi"}},
        {"say \"\" then \"" + QString(201, u'x') + "\" then 'ok'", {"ok"}},
        {"“open \"a\" and \"b\"", {"a", "b"}},
        {"“open \"a\" ” \"b\"", {"open \"a\" ", "b"}},
        {"a ” closer opens nothing", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(extractQuotedTexts(c.request), c.expected) << c.request.toStdString();
}

TEST(DirectText, Declines)
{
    Site site;
    const PickedElement lead = leadParagraph(site);
    struct Case
    {
        const char *name;
        QString request;
        bool inspected;
    };
    // One quoted text gives only the new wording, so without an inspected element there is no old
    // text to replace. The last request is well formed, but its stray apostrophes make "s colour
    // and the footer" the old text, which no file contains.
    const QList<Case> cases{
        {"no quotes", "Change the button text", true},
        {"no keyword", "“Welcome” → “Hello”", false},
        {"old text under 3 characters", "Replace ‘Hi’ with ‘Hey’", false},
        {"three quoted texts", "Change “Welcome” to “Hello” or “Hey”", false},
        {"one quote without inspection", "Make it say “Get started”", false},
        {"equal texts", "Change “Welcome” to “Welcome”", false},
        {"text found nowhere", "Change the heading's colour and the footer's text to “Hi”", false},
    };
    for (const Case &c : cases) {
        // Wrapping lead in std::optional gives both branches of the conditional a common type,
        // since std::nullopt has none of its own.
        const auto inspection = c.inspected ? std::optional(lead) : std::nullopt;
        EXPECT_FALSE(applyDirectTextReplacement(c.request, site.files, {}, inspection)) << c.name;
    }
}

TEST(DirectText, ProjectWideReplacementSkipsComments)
{
    Site site;
    site.files[1].sampleCode += "<!-- Welcome back -->\n";
    const auto result = applyDirectTextReplacement("Change “Welcome” to “Hello”", site.files, {}, std::nullopt);
    ASSERT_TRUE(result);
    // The three places are the title and lead paragraph of index.html and the paragraph of
    // about.html. The added comment is not counted, and the files are listed in project order.
    EXPECT_EQ(result->displayText, "Replaced “Welcome” with “Hello” in 3 places:\n• index.html\n• about.html");
    EXPECT_FALSE(result->engineLabel);
    EXPECT_TRUE(result->taskPlan.isEmpty());
    ASSERT_EQ(result->fileOperations.size(), 2);
    EXPECT_EQ(result->fileOperations[0].expectedOriginalContent, kIndex);
    // QString::replace knows nothing of comments. It gives the right expected text here because
    // the comment in index.html has no "Welcome".
    EXPECT_EQ(result->fileOperations[0].content, QString(kIndex).replace("Welcome", "Hello"));
    EXPECT_TRUE(result->fileOperations[1].content.contains("<!-- Welcome back -->"));

    const auto single = applyDirectTextReplacement("Replace \"Log in\" with \"Sign in\"", site.files, {}, std::nullopt);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->displayText, "Replaced “Log in” with “Sign in” in 1 place:\n• index.html");
}

TEST(DirectText, InspectedElementChangesOnlyItsNearestOccurrence)
{
    Site site;
    const PickedElement lead = leadParagraph(site);
    const auto result = applyDirectTextReplacement("Change “Welcome” to “Hello”", site.files, {}, lead);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->displayText, "Replaced “Welcome” with “Hello” at the selected element in index.html. Other "
                                   "occurrences elsewhere were left untouched.");
    ASSERT_EQ(result->fileOperations.size(), 1);
    EXPECT_EQ(result->fileOperations[0].content,
              QString(kIndex).replace("Welcome to the bakery", "Hello to the bakery"));

    // One quoted text: the element's own trimmed text is the old text.
    const auto said = applyDirectTextReplacement("Make it say “Fresh bread daily.”", site.files, {}, lead);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->fileOperations[0].content,
              QString(kIndex).replace("Welcome to the bakery.", "Fresh bread daily."));

    // The element's file lacks the old text: the whole project is searched instead.
    const auto elsewhere = applyDirectTextReplacement("Change “our story” to “our history”", site.files, {}, lead);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->fileOperations[0].path, "about.html");
}

TEST(DirectText, NearestOccurrenceRule)
{
    struct Case
    {
        const char *name;
        QString text;
        QString opening; // of the element's start tag, the anchor
        qint64 occurrence;
        QString expected;
    };
    // In the first case "ab" starts at 0, 19 and 38 and "<hr" at 25, so the middle one is nearest.
    // In the second the starts are 0 and 9, equally far from 4.5, the middle of "<br". Without an
    // anchor the first match is taken. In the last case the commented tag at 8 does not count, so
    // occurrence 0 is the tag at 29 and the "ab" at 17 is nearer than the one at 0.
    const QList<Case> cases{
        {"nearest to the anchor", "ab <br> .......... ab .. <hr> ....... ab", "<hr", 0,
         "ab <br> .......... ZZ .. <hr> ....... ab"},
        {"a tie goes to the earlier", "ab.<br>..ab", "<br", 0, "ZZ.<br>..ab"},
        {"no anchor: the first", "ab ab", "<hr", 0, "ZZ ab"},
        {"anchor occurrence counted without comments", "ab <!-- <hr> --> ab ........ <hr>", "<hr", 0,
         "ab <!-- <hr> --> ZZ ........ <hr>"},
    };
    for (const Case &c : cases) {
        PickedElement inspection;
        inspection.place.matchText = c.opening;
        inspection.place.occurrenceIndex = c.occurrence;
        inspection.readIn = c.text;
        EXPECT_EQ(DirectTextReplacement::replaceNearestOccurrence("ab", "ZZ", c.text, inspection), c.expected)
            << c.name;
    }
}

TEST(DirectText, GuardRejectionOfOneFileDeclinesAll)
{
    Site site;
    // 150 characters: long enough that swapping it for "x" shrinks notes.txt from 305 characters
    // to 7, while index.html loses just 149 and keeps the rest of its markup.
    const QString old = QStringLiteral("abcdefghij").repeated(15);
    site.files[0].sampleCode = QString(kIndex).replace("Log in", old);
    // This file would shrink to a few characters: the guard refuses it, so nothing changes.
    site.files.append(projectFile("notes.txt", old + "\n" + old + "\nend"));
    EXPECT_FALSE(applyDirectTextReplacement("Replace \"" + old + "\" with \"x\"", site.files, {}, std::nullopt));
    // With notes.txt gone the same request succeeds, which shows that the change to index.html was
    // not what got refused.
    site.files.removeLast();
    EXPECT_TRUE(applyDirectTextReplacement("Replace \"" + old + "\" with \"x\"", site.files, {}, std::nullopt));
}

TEST(EditIntent, DescriptionSchemaAndStrictDecoding)
{
    ReportedElement selection;
    selection.tag = "button";
    selection.className = "cta";
    PickedElement inspection;
    inspection.reported = selection;
    EXPECT_EQ(EditIntent::describeSelectedElement(inspection), "<button class=\"cta\">");
    inspection.reported.elementID = "go";
    EXPECT_EQ(EditIntent::describeSelectedElement(inspection), "<button id=\"go\" class=\"cta\">");

    const QJsonObject schema = EditIntent::intentPayloadSchema();
    EXPECT_EQ(schema["required"].toArray(),
              (QJsonArray{"scope", "changeKind", "isLiteralTextSwap", "literalOldText", "literalNewText",
                          "cleanedInstruction"}));
    EXPECT_EQ(schema["properties"]["changeKind"]["enum"].toArray(),
              (QJsonArray{"text", "color", "spacingOrSize", "layoutOrStructure", "behaviorOrScript", "other"}));

    // Encoding and decoding must give back an equal payload. The encoded object is also the valid
    // base that the cases below spoil.
    EditIntent::OnDeviceEditIntentPayload payload;
    payload.changeKind = EditIntent::OnDeviceEditChangeKind::color;
    const QJsonObject good = EditIntent::encodeIntentPayload(payload);
    EXPECT_EQ(std::get<EditIntent::OnDeviceEditIntentPayload>(EditIntent::decodeIntentPayload(good)), payload);

    struct Case
    {
        const char *key;
        QJsonValue value;
        QString failure;
    };
    // Nothing is converted or guessed: enum values are case-sensitive, the string "true" is no
    // Boolean and null is no string. Enum failures name the type, the others name the key.
    const QList<Case> cases{
        {"scope", "everything", "Unexpected value \"everything\" for OnDeviceEditScope"},
        {"changeKind", "Color", "Unexpected value \"Color\" for OnDeviceEditChangeKind"},
        {"isLiteralTextSwap", "true", "Expected a Boolean for \"isLiteralTextSwap\""},
        {"literalNewText", QJsonValue(), "Expected a string for \"literalNewText\""},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case keeps a single field wrong, so the failure text can only come
        // from that field.
        QJsonObject bad = good;
        bad[c.key] = c.value;
        const auto decoded = EditIntent::decodeIntentPayload(bad);
        ASSERT_TRUE(std::holds_alternative<EditIntent::DecodingFailure>(decoded)) << c.key;
        EXPECT_EQ(std::get<EditIntent::DecodingFailure>(decoded).debugDescription, c.failure);
    }
    QJsonObject missing = good;
    missing.remove("cleanedInstruction");
    EXPECT_TRUE(std::holds_alternative<EditIntent::DecodingFailure>(EditIntent::decodeIntentPayload(missing)));
}

TEST(EditIntent, ResolvedWithTheFakeModel)
{
    FakeOnDeviceModel model;
    // The model is captured by reference, so a new state or answer applies to the next call.
    // awaitTask returns the finished result, so the recorded requests can be checked right after.
    const auto resolve = [&](const QString &visible) {
        return awaitTask(EditIntent::resolveEditIntent("make it say “Hi”", "<p class=\"lead\">", visible, model));
    };

    model.state = {false, "none here"};
    EXPECT_FALSE(resolve("Welcome"));
    // An unavailable model is never asked; the state is checked before a request is made.
    EXPECT_TRUE(model.requests.isEmpty());

    model.state = {true, {}};
    // An empty literalNewText comes out as no value, while the single space in literalOldText is
    // kept as it is. Blank old text is turned down later, by applyIntentTextSwap.
    model.answer = QJsonObject{{"scope", "broaderThanSelectedElement"}, {"changeKind", "text"},
                               {"isLiteralTextSwap", true},        {"literalOldText", " "},
                               {"literalNewText", ""},             {"cleanedInstruction", "Say Hi"}};
    const auto intent = resolve("");
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->scope, ResolvedEditIntent::Scope::broaderThanSelectedElement);
    EXPECT_EQ(intent->changeKind, ResolvedEditIntent::ChangeKind::text);
    EXPECT_TRUE(intent->isLiteralTextSwap);
    EXPECT_EQ(intent->literalOldText, " ");
    EXPECT_EQ(intent->literalNewText, std::nullopt);
    EXPECT_EQ(intent->cleanedInstruction, "Say Hi");
    ASSERT_EQ(model.requests.size(), 1);
    EXPECT_EQ(model.requests[0].prompt,
              "Selected element: <p class=\"lead\">\nCurrent visible text on the selected element (copy this exactly as "
              "literalOldText when the request implicitly refers to \"this\" or \"it\"): (none)\nRequest: make it say “Hi”");
    EXPECT_EQ(model.requests[0].instructions, EditIntent::intentInstructions());
    EXPECT_EQ(model.requests[0].schema, EditIntent::intentPayloadSchema());
    EXPECT_TRUE(resolve("Welcome").has_value());
    // Visible text goes into the prompt in quotes, where the empty text above became (none).
    EXPECT_TRUE(model.requests[1].prompt.contains("): \"Welcome\"\nRequest:"));

    // "colour" is not in the schema's list, so decoding fails and no intent comes back. The next
    // call, with no answer at all, ends the same way.
    model.answer->insert("changeKind", "colour");
    EXPECT_FALSE(resolve("Welcome"));
    model.answer.reset();
    EXPECT_FALSE(resolve("Welcome"));
}

TEST(EditIntent, TextSwapAtTheElement)
{
    Site site;
    const PickedElement lead = leadParagraph(site);
    // Both texts are trimmed before use: the message and the new content show "Welcome" and
    // "Hello" without the space or line break.
    const auto swapped = EditIntent::applyIntentTextSwap(" Welcome\n", "Hello ", lead, site.files, {}, "swap it");
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->displayText, "Replaced “Welcome” with “Hello” at the selected element in index.html using "
                                    "Tamvel's on-device intent model.");
    // The last field is the page as it was before the swap, the content the operation expects to
    // find.
    EXPECT_EQ(swapped->fileOperations,
              (AIFileOperations{{"index.html", QString(kIndex).replace("Welcome to", "Hello to"), kIndex}}));
    EXPECT_FALSE(EditIntent::applyIntentTextSwap(" ", "Hello", lead, site.files, {}, "swap"));
    EXPECT_FALSE(EditIntent::applyIntentTextSwap("Hello", "Hello", lead, site.files, {}, "swap"));
    // "our story" stands only in about.html. Unlike applyDirectTextReplacement, this swap does not
    // go on to search the whole project when the element's file lacks the old text.
    EXPECT_FALSE(EditIntent::applyIntentTextSwap("our story", "x", lead, site.files, {}, "swap"));
}
