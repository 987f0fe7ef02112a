#include "models/OllamaClient.h"
#include "models/OllamaModelInstaller.h"
#include "platform/Settings.h"
#include "support/AwaitTask.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

namespace {

struct Report
{
    QString status;
    std::optional<qint64> completed;
    std::optional<qint64> total;
    bool operator==(const Report &) const = default;
};

class OllamaInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override { Settings::setValue(OllamaClient::baseURLKey, server.url(QString()).toString()); }
    void TearDown() override { Settings::remove(OllamaClient::baseURLKey); }

    QCoro::Task<void> pull(const QString &name)
    {
        return OllamaModelInstaller::pullOllamaModel(
            name, [this](const QString &status, std::optional<qint64> completed, std::optional<qint64> total) {
                reports.append({status, completed, total});
            });
    }

    QString failureText(QCoro::Task<void> &&task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const OllamaModelInstallerError &error) {
            return error.description();
        }
        return QStringLiteral("(no failure)");
    }

    TestHttpServer server;
    QList<Report> reports;
};

} // namespace

TEST_F(OllamaInstallerTest, PullReportsEveryStatusLineInOrder)
{
    const QByteArray body = "{\"status\":\"pulling manifest\"}\n"
                            "garbage that is not json\n"
                            "{\"status\":\"pulling 6a0746a1ec1a\",\"digest\":\"sha256:6a07\",\"total\":4000,\"completed\":1000}\n"
                            "{\"status\":\"pulling 6a0746a1ec1a\",\"completed\":2500}\n"
                            "{\"completed\":1}\n"
                            "[1,2]\n"
                            "{\"status\":\"verifying sha256 digest\",\"total\":1.5}\n"
                            "{\"status\":\"success\"}";
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < body.size(); at += 5)
        pieces.append(body.mid(at, 5));
    server.setReply("POST", "/api/pull", TestHttpReply::streamed(pieces));

    awaitTask(pull("sample:7b"));
    EXPECT_EQ(server.lastRequest().body, R"({"name":"sample:7b"})");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
    EXPECT_EQ(reports, (QList<Report>{{"pulling manifest", std::nullopt, std::nullopt},
                                      {"pulling 6a0746a1ec1a", 1000, 4000},
                                      {"pulling 6a0746a1ec1a", 2500, std::nullopt},
                                      {"verifying sha256 digest", std::nullopt, std::nullopt},
                                      {"success", std::nullopt, std::nullopt}}));
}

TEST_F(OllamaInstallerTest, PullFailures)
{
    server.setReply("POST", "/api/pull", TestHttpReply::text(404, "{\"status\":\"never read\"}"));
    EXPECT_EQ(failureText(pull("ghost:1b")), "Ollama returned an unexpected response while pulling ghost:1b.");
    EXPECT_TRUE(reports.isEmpty());

    // The server's error line ends the pull as a failure, not a success.
    server.setReply("POST", "/api/pull",
                    TestHttpReply::streamed({"{\"status\":\"pulling manifest\"}\n",
                                             "{\"error\":\"pull model manifest: file does not exist\"}\n"}));
    EXPECT_EQ(failureText(pull("ghost:1b")), "pull model manifest: file does not exist");
    EXPECT_EQ(reports.size(), 1);

    TestHttpReply brokenOff = TestHttpReply::streamed({"{\"status\":\"pulling\"}\n"});
    brokenOff.stallAfterPieces = true;
    server.setReply("POST", "/api/pull", brokenOff);
    CancelToken cancel;
    try {
        awaitTask(OllamaModelInstaller::pullOllamaModel(
            "big:70b", [&](const QString &, auto, auto) { cancel.cancel(); }, cancel));
        ADD_FAILURE() << "no failure";
    } catch (const HttpError &error) {
        EXPECT_TRUE(error.isCancelled());
    }
}

// Only the server's own "success" makes a model installed: a stream that
// closes before it, or that sends a line no progress report is, leaves the
// person told that nothing was installed.
TEST_F(OllamaInstallerTest, APullThatDoesNotSaySuccessIsNotAnInstall)
{
    server.setReply("POST", "/api/pull",
                    TestHttpReply::streamed({"{\"status\":\"pulling manifest\"}\n",
                                             "{\"status\":\"pulling 6a07\",\"completed\":10,\"total\":99}\n"}));
    EXPECT_EQ(failureText(pull("half:7b")),
              "Ollama ended the download of half:7b before saying it succeeded, so the model isn't installed.");
    EXPECT_EQ(reports.size(), 2);

    // "success" said and then something else: the last word counts.
    server.setReply("POST", "/api/pull",
                    TestHttpReply::streamed({"{\"status\":\"success\"}\n", "{\"status\":\"pulling again\"}\n"}));
    EXPECT_TRUE(failureText(pull("half:7b")).contains("isn't installed"));

    // A line without end is refused at a progress line's size, not at the
    // pull's whole bound, and the connection is let go.
    TestHttpReply endlessLine = TestHttpReply::streamed({"{\"status\":\"pulling manifest\"}\n{\"status\":\""});
    endlessLine.endlessPiece = QByteArray(8 * 1024, 'x');
    server.setReply("POST", "/api/pull", endlessLine);
    reports.clear();
    const qint64 sentBefore = server.bodyBytesSent();
    EXPECT_EQ(failureText(pull("long:7b")),
              "Ollama sent a progress line longer than Tamvel reads (16 KB) while pulling long:7b, so the download "
              "stopped and the model isn't installed.");
    EXPECT_EQ(reports.size(), 1);
    EXPECT_TRUE(server.waitForAbandonedReplies(1));
    // Loopback's socket buffers hold a few megabytes; the pull's own bound is 256 MB.
    EXPECT_LT(server.bodyBytesSent() - sentBefore, 32LL << 20);
}

TEST_F(OllamaInstallerTest, DeleteSendsTheNameTwiceAndQuotesFailures)
{
    server.setReply("DELETE", "/api/delete", TestHttpReply::text(200, ""));
    awaitTask(OllamaModelInstaller::deleteOllamaModel("sample:7b"));
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_EQ(server.lastRequest().body, R"({"name":"sample:7b","model":"sample:7b"})");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");

    const QList<std::pair<QByteArray, QString>> cases{
        {R"({"error":"model 'sample:7b' not found"})",
         R"(Ollama couldn't delete sample:7b: {"error":"model 'sample:7b' not found"})"},
        {"", "Ollama couldn't delete sample:7b: "},
        {"\xc3\x28", "Ollama couldn't delete sample:7b: no response body"},
    };
    for (const auto &[body, message] : cases) {
        server.setReply("DELETE", "/api/delete", TestHttpReply::text(404, body, "application/json"));
        EXPECT_EQ(failureText(OllamaModelInstaller::deleteOllamaModel("sample:7b")), message);
    }
}
