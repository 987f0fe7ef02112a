#include "ChatTestSupport.h"

#include "chat/ChatVisualEditBatch.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// The chat around a batch, written down: what the batch asked of it, in
// order, and per edit instruction what the element, the reply, the review
// and the change set answer.
class BatchHost : public ChatVisualEditBatchHost
{
public:
    bool sending = false;
    QStringList calls;
    QStringList prompts;
    QStringList ownWords;
    QSet<QString> notInSource;
    QHash<QString, ElementEditReview> reviews;
    QHash<QString, ChangeSetErrors> refusals;
    QSet<QString> withoutFiles;
    // Cancel is pressed while this edit's reply runs, or while its files are noted.
    QString cancelDuringSend;
    QString cancelDuringNote;
    CancelToken cancel;
    std::optional<TarnChatMessage> summary;

    bool mayStartBatch() override
    {
        calls << QStringLiteral("may start");
        return !sending;
    }
    void postBatchRequest(const QString &text) override { calls << QStringLiteral("post: ") + text; }
    void endVisualEditing() override { calls << QStringLiteral("end visual editing"); }
    CancelToken startBatchSend() override
    {
        calls << QStringLiteral("start");
        return cancel;
    }
    void setBatchStatus(const std::optional<QString> &status) override
    {
        calls << QStringLiteral("status: ") + status.value_or(QStringLiteral("none"));
    }
    ChatSendRequest editRequest(const ChatVisualEdit &edit, const QString &prompt) override
    {
        m_current = edit.instruction;
        prompts << prompt;
        ChatSendRequest request;
        request.prompt = prompt;
        if (!notInSource.contains(edit.instruction))
            request.activeInspection = PickedElement{};
        return request;
    }
    QCoro::Task<ChatSendResult> sendEditRequest(ChatSendRequest request) override
    {
        calls << QStringLiteral("send: ") + m_current;
        ownWords << request.ownWords;
        if (m_current == cancelDuringSend)
            cancel.cancel();
        ChatSendResult result{QStringLiteral("Changed ") + m_current + u'.', {}, QStringLiteral("engine of ") + m_current};
        if (!withoutFiles.contains(m_current))
            result.fileOperations = {{QStringLiteral("index.html"), m_current, QString()}};
        co_return result;
    }
    ElementEditReview reviewEdit(const PickedElement &, const AIFileOperations &, const QList<TarnProjectFile> &,
                                 const ProjectFileContents &, const QString &instruction) override
    {
        return reviews.value(instruction, {ElementEditReview::Kind::confined, {}, {QStringLiteral("the <h1>")}});
    }
    QCoro::Task<> noteEditBeingWritten(QString text, std::optional<QString>) override
    {
        calls << QStringLiteral("note: ") + text;
        if (m_current == cancelDuringNote)
            cancel.cancel();
        co_return;
    }
    QCoro::Task<ChangeSetErrors> applyEdit(ChatSendResult result, QString instruction) override
    {
        calls << QStringLiteral("apply: %1%2").arg(instruction, result.isElementEdit ? QStringLiteral(" as its element's") : QString());
        co_return refusals.value(instruction);
    }
    void finishBatch(const TarnChatMessage &message) override
    {
        calls << QStringLiteral("finish");
        summary = message;
    }

private:
    QString m_current;
};

QList<ChatVisualEdit> editsOf(const QStringList &instructions)
{
    QList<ChatVisualEdit> edits;
    for (const QString &instruction : instructions)
        edits.append({QUuid::createUuid(), 0, instruction, {}, std::nullopt});
    return edits;
}

QStringList listed(const ChatVisualEditBatch &batch)
{
    QStringList rows;
    for (const ChatVisualEdit &edit : batch.edits())
        rows << QString::number(edit.number) + u':' + edit.instruction;
    return rows;
}

} // namespace

// A marker is its edit's key: saved again, it keeps its place and its page
// and takes the new instruction; removed, the rest close up and are
// numbered again. Only a real change is announced.
TEST(ChatVisualEditBatch, EditsAreKnownByTheirIdAndNumberedByTheirPlace)
{
    BatchHost host;
    ChatVisualEditBatch batch(host);
    int announced = 0;
    QObject::connect(&batch, &ChatVisualEditBatch::editsChanged, [&] { ++announced; });
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid(), third = QUuid::createUuid();
    const QUuid page = QUuid::createUuid();

    batch.saveEdit(first, QStringLiteral("a"), {}, page);
    batch.saveEdit(second, QStringLiteral("b"), {}, std::nullopt);
    batch.saveEdit(third, QStringLiteral("c"), {}, std::nullopt);
    batch.saveEdit(first, QStringLiteral("a2"), {}, QUuid::createUuid());
    EXPECT_EQ(listed(batch), (QStringList{QStringLiteral("1:a2"), QStringLiteral("2:b"), QStringLiteral("3:c")}));
    EXPECT_EQ(batch.edits().first().pageFileID, page) << "saved again, a marker stays on its page";
    EXPECT_EQ(announced, 4);

    batch.removeEdit(second);
    EXPECT_EQ(listed(batch), (QStringList{QStringLiteral("1:a2"), QStringLiteral("2:c")}));
    EXPECT_EQ(batch.edits().last().id, third);
    batch.saveEdit(QUuid::createUuid(), QStringLiteral("d"), {}, std::nullopt);
    EXPECT_EQ(listed(batch), (QStringList{QStringLiteral("1:a2"), QStringLiteral("2:c"), QStringLiteral("3:d")}));
    EXPECT_EQ(announced, 6);

    // Nothing changed: an unknown id removed, the same list set, the same instruction saved.
    batch.removeEdit(QUuid::createUuid());
    batch.setEdits(batch.edits());
    batch.saveEdit(third, QStringLiteral("c"), {}, std::nullopt);
    EXPECT_EQ(announced, 6);
    // A list set from outside is numbered by its order, whatever numbers it came with.
    QList<ChatVisualEdit> reordered = batch.edits();
    std::reverse(reordered.begin(), reordered.end());
    batch.setEdits(reordered);
    EXPECT_EQ(listed(batch), (QStringList{QStringLiteral("1:d"), QStringLiteral("2:c"), QStringLiteral("3:a2")}));
}

// Each edit with an instruction is its own request, in order and under the
// shared context; one whose element isn't in the source asks nothing, and
// only what its review kept with its element and the change set took counts.
// Progress counts the edits sent; notes and failures name an edit by its label.
TEST(ChatVisualEditBatch, SendsEachEditInTurnAndSummarisesWhatWentThrough)
{
    BatchHost host;
    host.notInSource = {QStringLiteral("Promo")};
    host.reviews[QStringLiteral("Colder")] = {ElementEditReview::Kind::outside, QStringLiteral("It reached the footer."), {}};
    host.refusals[QStringLiteral("Bolder")] = {{ChangeSetError::Kind::staleFile, QStringLiteral("index.html changed meanwhile.")}};
    ChatVisualEditBatch batch(host);
    batch.setEdits(editsOf({QStringLiteral("Warmer"), QStringLiteral("  "), QStringLiteral("Promo"), QStringLiteral("Colder"),
                            QStringLiteral("Bolder")}));

    batch.send(QStringLiteral("keep it calm"));

    EXPECT_TRUE(batch.edits().isEmpty());
    const QString note = QStringLiteral("note: ⚠️ Tamvel closed while applying visual edit %1 (%2). The edits before it "
                                        "were applied; this one was written whole or not at all, and the rest were not "
                                        "applied.");
    EXPECT_EQ(host.calls, (QStringList{
        QStringLiteral("may start"),
        QStringLiteral("post: Visual edits:\n1. Warmer\n3. Promo\n4. Colder\n5. Bolder\n\nAdditional context: keep it calm"),
        QStringLiteral("end visual editing"),
        QStringLiteral("start"),
        QStringLiteral("status: Applying edit 1 of 4…"),
        QStringLiteral("send: Warmer"),
        note.arg(1).arg(QStringLiteral("Warmer")),
        QStringLiteral("apply: Warmer as its element's"),
        QStringLiteral("status: Applying edit 2 of 4…"),
        QStringLiteral("status: Applying edit 3 of 4…"),
        QStringLiteral("send: Colder"),
        QStringLiteral("status: Applying edit 4 of 4…"),
        QStringLiteral("send: Bolder"),
        note.arg(5).arg(QStringLiteral("Bolder")),
        QStringLiteral("apply: Bolder as its element's"),
        QStringLiteral("status: none"),
        QStringLiteral("finish"),
    }));
    EXPECT_EQ(host.prompts.first(),
              QStringLiteral("Visual edit 1 of 4: Warmer\n\nContext that applies to all of these edits: keep it calm"));
    // The framing is the app's: the words that choose the work are the person's.
    EXPECT_EQ(host.ownWords.first(), QStringLiteral("Warmer\n\nkeep it calm"));
    ASSERT_TRUE(host.summary.has_value());
    EXPECT_EQ(host.summary->role, TarnChatRole::assistant);
    EXPECT_EQ(host.summary->text,
              QStringLiteral("Applied 1 of 4 visual edits. These didn't go through:\n\n"
                             "⚠️ Edit 3 (Promo): ")
                  + ChatVisualEditBatch::elementNotInSourceText()
                  + QStringLiteral("\n⚠️ Edit 4 (Colder): It reached the footer.\n"
                                   "⚠️ Edit 5 (Bolder): index.html changed meanwhile.\n\n"
                                   "Turn Visual Edit back on to retry just those.\n\nWhat changed:\n"
                                   "- Edit 1 (Warmer): the <h1>"));
    EXPECT_EQ(host.summary->engineLabel, QStringLiteral("engine of Bolder")) << "the last engine that answered";
}

// When every edit went through, the summary says so; a reply without files
// goes through nothing, and says what it said instead.
TEST(ChatVisualEditBatch, TheSummaryFollowsWhatWasApplied)
{
    struct Case
    {
        QStringList edits;
        QSet<QString> withoutFiles;
        QString summary;
    } cases[] = {
        {{QStringLiteral("Warmer")}, {}, QStringLiteral("Done. Your visual edit is applied and live in the preview.\n\n"
                                                        "What changed:\n- Edit 1 (Warmer): the <h1>")},
        {{QStringLiteral("Warmer"), QStringLiteral("Bolder")}, {},
         QStringLiteral("Done. All 2 visual edits are applied, one at a time and in order, and the preview is up to "
                        "date.\n\nWhat changed:\n- Edit 1 (Warmer): the <h1>\n- Edit 2 (Bolder): the <h1>")},
        {{QStringLiteral("Warmer")}, {QStringLiteral("Warmer")},
         QStringLiteral("Applied 0 of 1 visual edits. These didn't go through:\n\n⚠️ Edit 1 (Warmer): Changed Warmer.\n\n"
                        "Turn Visual Edit back on to retry just those.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        BatchHost host;
        host.withoutFiles = c.withoutFiles;
        ChatVisualEditBatch batch(host);
        batch.setEdits(editsOf(c.edits));
        batch.send(QString());
        ASSERT_TRUE(host.summary.has_value());
        EXPECT_EQ(host.summary->text, c.summary);
        EXPECT_FALSE(host.calls.filter(QStringLiteral("post: ")).first().contains(QStringLiteral("Additional context")));
    }
}

// No batch while another send runs, and none of edits without an
// instruction: the list stays as the person left it.
TEST(ChatVisualEditBatch, NothingStartsWhenTheChatCantTakeItOrNoEditSaysAnything)
{
    BatchHost busy;
    busy.sending = true;
    ChatVisualEditBatch refused(busy);
    refused.setEdits(editsOf({QStringLiteral("Warmer")}));
    refused.send(QStringLiteral("context"));
    EXPECT_EQ(busy.calls, QStringList{QStringLiteral("may start")});
    EXPECT_EQ(refused.edits().size(), 1);

    BatchHost host;
    ChatVisualEditBatch blank(host);
    blank.setEdits(editsOf({QStringLiteral(" "), QString()}));
    blank.send(QStringLiteral("context"));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("may start")});
    EXPECT_EQ(blank.edits().size(), 2);
}

// Cancel while an edit's reply runs, or while its files are being noted,
// ends the batch where it is: nothing more is written, asked or summarised.
TEST(ChatVisualEditBatch, CancelEndsTheBatchWhereItIs)
{
    for (const bool duringNote : {false, true}) {
        SCOPED_TRACE(duringNote ? "while noting" : "while sending");
        BatchHost host;
        (duringNote ? host.cancelDuringNote : host.cancelDuringSend) = QStringLiteral("Bolder");
        ChatVisualEditBatch batch(host);
        batch.setEdits(editsOf({QStringLiteral("Warmer"), QStringLiteral("Bolder"), QStringLiteral("Colder")}));
        batch.send(QString());
        EXPECT_FALSE(host.summary.has_value());
        EXPECT_EQ(host.calls.filter(QStringLiteral("apply: ")), QStringList{QStringLiteral("apply: Warmer as its element's")});
        EXPECT_TRUE(host.calls.filter(QStringLiteral("send: Colder")).isEmpty());
        EXPECT_TRUE(host.calls.filter(QStringLiteral("status: ")).last().endsWith(QStringLiteral("2 of 3…")))
            << "the status is left to the send's own end";
        EXPECT_TRUE(host.calls.last().startsWith(duringNote ? QStringLiteral("note: ") : QStringLiteral("send: Bolder")));
    }
}
