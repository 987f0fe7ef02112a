/*
 * Runs the HTTP client against servers on this computer and checks both what the caller gets and
 * what the server saw. The line reader tests feed bytes directly; most others script a reply by
 * method and path, build an HttpRequest with its limit on the body, and run the task to its end
 * with awaitTask. Failures arrive as HttpError, whose kind tells a time limit, a cancel, an
 * oversized body and a transport error apart. Where the client must hang up early, the test also
 * waits for the server to count the abandoned reply.
 */
#include "platform/HttpClient.h"
#include "platform/HttpConnectivity.h"
#include "support/AwaitTask.h"
#include "support/HostilePeer.h"
#include "support/TestHttpServer.h"
#include "support/LastResort.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>

using namespace std::chrono_literals;

namespace {

// Feeds the pieces in order and then finishes, which hands over a last line that has no line end.
// A view owns no bytes, so each line is copied before the reader goes on.
QList<QByteArray> readAllLines(HttpLineReader &reader, const QList<QByteArray> &pieces)
{
    QList<QByteArray> lines;
    const auto collect = [&](QByteArrayView line) {
        lines.append(line.toByteArray());
        return true;
    };
    for (const QByteArray &piece : pieces)
        reader.feed(piece, collect);
    reader.finish(collect);
    return lines;
}

// Runs the task and gives back the kind of the HttpError it throws. A task that succeeds fails the
// test; the transport kind returned then is only there to return something, and no caller here
// expects it. Other exceptions pass through.
HttpError::Kind failureKind(QCoro::Task<HttpResponse> &&task)
{
    try {
        awaitTask(std::move(task));
    } catch (const HttpError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError::Kind::transport;
}

} // namespace

TEST(HttpLineReader, SplitsEveryLineEndingAtEveryBoundary)
{
    const QByteArray text = "first\nsecond\r\nthird\rfourth\n\nlast";
    const QList<QByteArray> expected{"first", "second", "third", "fourth", "", "last"};
    // Two cuts make three pieces, and equal cuts or cuts at the ends make some of them empty. A
    // cut at 13 falls between the \r and \n after "second": the reader must remember the \r and
    // count the pair as one line end, while the \n\n after "fourth" must still give an empty line.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        for (qsizetype cut2 = cut; cut2 <= text.size(); ++cut2) {
            HttpLineReader reader;
            const QList<QByteArray> lines
                = readAllLines(reader, {text.left(cut), text.mid(cut, cut2 - cut), text.mid(cut2)});
            ASSERT_EQ(lines, expected) << "cuts at " << cut << " and " << cut2;
        }
    }
}

// Line ends at every offset of the sixteen-byte blocks the reader looks at
// together, and pieces of every size up to three blocks.
TEST(HttpLineReader, LineEndsAtEveryOffsetInPiecesOfEverySize)
{
    QByteArray text;
    QList<QByteArray> expected;
    const char *const endings[] = {"\n", "\r\n", "\r"};
    // The ending follows from the length: 0 gives \n, 1 gives \r\n, 2 gives \r, 3 gives \n again.
    // The one empty line comes first, so a lone \r is always followed by a letter; an empty line
    // ended by \n after it would turn the two into a single \r\n.
    for (int length = 0; length <= 40; ++length) {
        expected.append(QByteArray(length, char('a' + length % 26)));
        text += expected.last() + endings[length % 3];
    }
    for (qsizetype size = 1; size <= 48; ++size) {
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < text.size(); at += size)
            pieces.append(text.mid(at, size));
        HttpLineReader reader;
        ASSERT_EQ(readAllLines(reader, pieces), expected) << "pieces of " << size << " bytes";
    }
}

TEST(HttpLineReader, ByteByByteLongLineAndStop)
{
    HttpLineReader reader;
    // One line of 1,048,576 bytes arrives in 65,536 pieces of 16. A reader that searched all it
    // holds again for each piece would make this test very slow.
    QByteArray longLine(1 << 20, 'x');
    QList<QByteArray> pieces;
    for (qsizetype i = 0; i < longLine.size(); i += 16)
        pieces.append(longLine.mid(i, 16));
    pieces.append("\nshort\n");
    const QList<QByteArray> lines = readAllLines(reader, pieces);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], longLine);
    EXPECT_EQ(lines[1], "short");

    HttpLineReader stopping;
    QList<QByteArray> seen;
    // When the callback returns false, feed returns false too and hands over nothing more, even
    // though "after" was in the same piece.
    EXPECT_FALSE(stopping.feed("a\nstop\nafter\n", [&](QByteArrayView line) {
        seen.append(line.toByteArray());
        return line != "stop";
    }));
    EXPECT_EQ(seen, (QList<QByteArray>{"a", "stop"}));
}

TEST(Http, SendsRequestAndReadsResponse)
{
    TestHttpServer server;
    TestHttpReply reply = TestHttpReply::json(201, QJsonObject{{"ok", true}});
    reply.headers.emplaceBack("X-Answer", "42");
    server.setReply("POST", "/api/thing", reply);

    HttpRequest request(server.url("/api/thing?x=1"), 1 << 20);
    request.method = "POST";
    request.setHeader("X-Custom", "yes");
    request.setJsonBody(QJsonDocument(QJsonObject{{"name", "value"}}));
    const HttpResponse response = awaitTask(Http::send(request));

    EXPECT_EQ(response.status, 201);
    // The server sent X-Answer, so this also checks that header names are looked up without regard
    // to case.
    EXPECT_EQ(response.header("x-answer"), "42");
    EXPECT_EQ(QJsonDocument::fromJson(response.body).object().value("ok").toBool(), true);
    const TestHttpRequest seen = server.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/api/thing");
    EXPECT_EQ(seen.query, "x=1");
    // The test never sets this header itself; it has to come from setJsonBody.
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("X-Custom"), "yes");
    EXPECT_EQ(seen.json().toObject().value("name").toString(), "value");
}

TEST(Http, ErrorStatusesAreResponsesWithBodies)
{
    TestHttpServer server;
    server.setReply("DELETE", "/gone", TestHttpReply::text(404, "no such model"));
    server.setReply("GET", "/broken", TestHttpReply::text(500, "boom"));
    // A status of 404 or 500 must come back as a response with its body, not as an HttpError; a
    // throw from awaitTask would fail the test. The last case has no scripted reply, and the
    // server answers it with an empty 404.
    for (const auto &[method, path, status, body] :
         {std::tuple<QByteArray, QString, int, QByteArray>{"DELETE", "/gone", 404, "no such model"},
          {"GET", "/broken", 500, "boom"},
          {"GET", "/unscripted", 404, ""}}) {
        HttpRequest request(server.url(path), 1 << 20);
        request.method = method;
        request.body = method == "DELETE" ? QByteArray("{}") : QByteArray();
        const HttpResponse response = awaitTask(Http::send(request));
        EXPECT_EQ(response.status, status) << path.toStdString();
        EXPECT_EQ(response.body, body) << path.toStdString();
    }
    EXPECT_EQ(server.requests().first().body, "{}");
}

TEST(Http, EveryFramingIsReadWhole)
{
    TestHttpServer server;
    // The three framings mark the end of the body differently: by a length, by a final chunk, or
    // only by the connection closing. The caller must see the same bytes for each, whatever the
    // pieces were.
    for (auto framing : {TestHttpReply::Framing::contentLength, TestHttpReply::Framing::chunked,
                         TestHttpReply::Framing::closeDelimited}) {
        TestHttpReply reply = TestHttpReply::streamed({"ab", "", "cd\n", "ef"}, 5);
        reply.framing = framing;
        server.setReply("GET", "/body", reply);
        HttpRequest request(server.url("/body"), 1 << 20);
        EXPECT_EQ(awaitTask(Http::send(request)).body, "abcd\nef");
    }
}

TEST(Http, LinesArriveBeforeTheBodyEnds)
{
    TestHttpServer server;
    // "two" is split across the pieces and ends in \r\n, so it is handed over only once the second
    // piece is in. "thr" has no line end and the body never finishes, so it must not appear.
    TestHttpReply reply = TestHttpReply::streamed({"one\ntw", "o\r\nthr"});
    reply.stallAfterPieces = true; // the body never ends on its own
    server.setReply("GET", "/lines", reply);

    HttpRequest request(server.url("/lines"), 1 << 20);
    QList<QByteArray> lines;
    auto read = [&]() -> QCoro::Task<void> {
        HttpStream stream = co_await Http::openStream(request);
        EXPECT_EQ(stream.status(), 200);
        co_await stream.readLines([&](QByteArrayView line) {
            lines.append(line.toByteArray());
            // The callback cancels but still returns true, so the reading has to end through the
            // token, as an error, and not through the callback's own stop.
            if (line == "two")
                request.cancel.cancel();
            return true;
        });
    };
    try {
        awaitTask(read());
        ADD_FAILURE() << "reading did not fail";
    } catch (const HttpError &error) {
        EXPECT_TRUE(error.isCancelled());
    }
    EXPECT_EQ(lines, (QList<QByteArray>{"one", "two"}));
    EXPECT_TRUE(server.waitForAbandonedReplies(1));
}

TEST(Http, StoppingALineReadEndsTheTransfer)
{
    TestHttpServer server;
    TestHttpReply reply = TestHttpReply::streamed({"a\nb\n", "c\n"});
    reply.stallAfterPieces = true;
    server.setReply("GET", "/lines", reply);
    HttpRequest request(server.url("/lines"), 1 << 20);
    QList<QByteArray> lines;
    // Returning false from the callback is an ordinary end: readLines returns without an error,
    // unlike a cancel. The lambda is a temporary and the coroutine reaches its captures through
    // it, so the task has to finish within this one expression, as awaitTask sees to.
    awaitTask([&]() -> QCoro::Task<void> {
        HttpStream stream = co_await Http::openStream(request);
        co_await stream.readLines([&](QByteArrayView line) {
            lines.append(line.toByteArray());
            return line != "b";
        });
    }());
    EXPECT_EQ(lines, (QList<QByteArray>{"a", "b"}));
    EXPECT_TRUE(server.waitForAbandonedReplies(1));
}

TEST(Http, TimeOutAndCancelStayDistinct)
{
    TestHttpServer server;
    server.setReply("GET", "/silent", TestHttpReply::stalled());
    TestHttpReply headOnly = TestHttpReply::streamed({"partial"});
    headOnly.stallAfterPieces = true;
    server.setReply("GET", "/stalls-mid-body", headOnly);

    HttpRequest silent(server.url("/silent"), 1 << 20);
    // No answer comes at all here, while the next request gets a head and some bytes before the
    // silence. Both must end as timed out.
    silent.inactivityTimeout = 150ms;
    EXPECT_EQ(failureKind(Http::send(silent)), HttpError::Kind::timedOut);

    HttpRequest midBody(server.url("/stalls-mid-body"), 1 << 20);
    midBody.inactivityTimeout = 150ms;
    EXPECT_EQ(failureKind(Http::send(midBody)), HttpError::Kind::timedOut);

    HttpRequest cancelled(server.url("/silent"), 1 << 20);
    // Zero stands for no inactivity limit. If it ran out at once, the request would end as
    // timedOut before the cancel at 50 ms.
    cancelled.inactivityTimeout = 0ms;
    // The timer holds its own copy of the token; cancelling the copy cancels the request it came
    // from.
    QTimer::singleShot(50ms, [token = cancelled.cancel] { token.cancel(); });
    EXPECT_EQ(failureKind(Http::send(cancelled)), HttpError::Kind::cancelled);
    // Three so far: the two that timed out and the one cancelled while waiting.
    EXPECT_TRUE(server.waitForAbandonedReplies(3));

    // A token cancelled beforehand sends nothing.
    const qsizetype sent = server.requests().size();
    HttpRequest early(server.url("/silent"), 1 << 20);
    early.cancel.cancel();
    EXPECT_EQ(failureKind(Http::send(early)), HttpError::Kind::cancelled);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST(Http, InactivityIsNotTotalDuration)
{
    TestHttpServer server;
    // Twenty pieces 70 ms apart take about 1.4 seconds. Each gap is far below the 1000 ms limit,
    // so the request passes only if arriving bytes start the count again.
    QList<QByteArray> pieces(20, "tick\n");
    server.setReply("GET", "/slow", TestHttpReply::streamed(pieces, 70));
    HttpRequest request(server.url("/slow"), 1 << 20);
    request.inactivityTimeout = 1000ms; // less than the whole reply takes
    EXPECT_EQ(awaitTask(Http::send(request)).body.count("tick"), 20);
}

TEST(Http, TransportFailureNeverShowsTheQuery)
{
    QTcpServer closed;
    // Port 0 lets the system choose a free port. Closing the server afterwards leaves a port where
    // nobody listens, so the connection is refused at once.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    HttpRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/x?key=sekrit").arg(port)), 1 << 20);
    try {
        awaitTask(Http::send(request));
        ADD_FAILURE() << "no failure";
    } catch (const HttpError &error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::transport);
        EXPECT_EQ(error.networkError(), QNetworkReply::ConnectionRefusedError);
        // The address carries a key in its query, which must not get into a message. The next
        // check keeps an empty message from passing as a good one.
        EXPECT_FALSE(error.description().contains("sekrit"));
        EXPECT_FALSE(error.description().isEmpty());
    }
}

TEST(Http, DroppingAStreamAbortsIt)
{
    TestHttpServer server;
    TestHttpReply reply = TestHttpReply::streamed({"x"});
    reply.stallAfterPieces = true;
    server.setReply("GET", "/open", reply);
    HttpRequest request(server.url("/open"), 1 << 20);
    {
        // The stream goes out of scope with its body unfinished and nobody reading. Its end alone
        // must close the connection, or the server would go on holding the reply open.
        HttpStream stream = awaitTask(Http::openStream(request));
        EXPECT_EQ(stream.status(), 200);
    }
    EXPECT_TRUE(server.waitForAbandonedReplies(1));
}

TEST(Http, RedirectsAreFollowedToTheFinalResponse)
{
    TestHttpServer server;
    TestHttpReply moved = TestHttpReply::text(302, "see other place");
    moved.headers.emplaceBack("Location", server.url("/new").toEncoded());
    server.setReply("GET", "/old", moved);
    server.setReply("GET", "/new", TestHttpReply::text(200, "arrived"));
    HttpRequest request(server.url("/old"), 1 << 20);
    const HttpResponse response = awaitTask(Http::send(request));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived");
}

TEST(Http, AFileBodyGoesUpAsNamedOrNotAtAll)
{
    // Past several pieces and the bytes queued ahead, not a whole piece at its end.
    QByteArray bytes;
    // Counting numbers differ from place to place, so a piece that is lost, repeated or out of
    // order fails the comparison; one repeated byte would hide that.
    for (int n = 0; bytes.size() < (1 << 20) + 17; ++n)
        bytes += QByteArray::number(n) + ',';
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("body.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    TestHttpServer server;
    server.setReply("POST", "/up", TestHttpReply::text(200, "taken"));
    // A 307 asks for the same method and body again, so the file has to be read from its start a
    // second time.
    TestHttpReply moved = TestHttpReply::text(307, "");
    moved.headers.emplaceBack("Location", server.url("/up").toEncoded());
    server.setReply("POST", "/moved", moved);

    const struct
    {
        const char *name;
        const char *path;
        qint64 size;
        QByteArray digest;
        bool arrives;
    } cases[] = {
        {"as named", "/up", bytes.size(), digest, true},
        {"sent again whole after a 307", "/moved", bytes.size(), digest, true},
        {"bytes other than the hashed ones", "/up", bytes.size(), QCryptographicHash::hash("other", QCryptographicHash::Sha256), false},
        {"a size other than the file's", "/up", bytes.size() - 1, digest, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens the file anew, so the read position one case leaves behind cannot affect
        // the next.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        HttpRequest request(server.url(QString::fromLatin1(c.path)), 1 << 20);
        request.method = "POST";
        request.fileBody = HttpFileBody{std::make_shared<const FileHandle>(fd), c.size, QCryptographicHash::Sha256, c.digest};
        const qsizetype before = server.requests().size();
        if (c.arrives) {
            const HttpResponse response = awaitTask(Http::send(request));
            EXPECT_EQ(response.body, "taken");
            const TestHttpRequest arrived = server.lastRequest();
            EXPECT_EQ(arrived.path, "/up");
            EXPECT_EQ(arrived.header("Content-Length"), QByteArray::number(bytes.size()));
            // Compared inside EXPECT_TRUE so that a failure does not print two bodies of a
            // megabyte each.
            EXPECT_TRUE(arrived.body == bytes) << "the file's bytes, whole";
            continue;
        }
        try {
            awaitTask(Http::send(request));
            ADD_FAILURE() << "sent";
        } catch (const HttpError &error) {
            // A wrong digest and a wrong size are reported alike: the file is not the one the
            // request described.
            EXPECT_TRUE(error.isBodyChanged()) << error.description().toStdString();
        }
        EXPECT_EQ(server.requests().size(), before) << "the body never arrived whole";
    }
}

namespace {

// A network that is gone until the test brings it back.
class FakeConnectivity final : public HttpConnectivity
{
public:
    bool offline = true;
    bool isUnreachable(const QUrl &) const override { return offline; }
    void bringBack()
    {
        // The flag changes before the signal goes out, since a request that asks again on the
        // signal would otherwise still be told the network is gone.
        offline = false;
        emit connectivityChanged();
    }
};

} // namespace

TEST(Http, OneLimitBoundsTheWholeExchange)
{
    TestHttpServer server;
    // Never idle for long, but far longer than the limit in all.
    server.setReply("GET", "/trickle", TestHttpReply::streamed(QList<QByteArray>(40, "tick\n"), 50));
    HttpRequest request(server.url("/trickle"), 1 << 20);
    request.inactivityTimeout = 1000ms;
    // The forty pieces, 50 ms apart, need about two seconds. The gaps never come near the 1000 ms
    // of inactivityTimeout, so only totalTimeout can end this request.
    request.totalTimeout = 400ms;
    try {
        awaitTask(Http::send(request));
        ADD_FAILURE() << "no failure";
    } catch (const HttpError &error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut);
        // Said as the limit it ran past, not as a silence.
        EXPECT_EQ(error.exceededTotalTime(), 400ms);
        EXPECT_EQ(error.description(),
                  "The request took longer than the 400 milliseconds it may take, so it was stopped.");
    }
    EXPECT_TRUE(server.waitForAbandonedReplies(1)) << "the client hung up before the trickle's end";

    // The time spent waiting for the network counts against the same limit.
    FakeConnectivity offline;
    HttpRequest waiting(server.url("/trickle"), 1 << 20);
    // Passed by address, so the connectivity object must outlive the request; it is declared first
    // for that reason. Nothing brings this network back, so only the time limit can end the wait.
    waiting.connectivity = &offline;
    waiting.totalTimeout = 200ms;
    EXPECT_EQ(failureKind(Http::send(waiting)), HttpError::Kind::timedOut);
    EXPECT_EQ(server.requests().size(), 1) << "nothing is sent while the network is gone";
}

TEST(Http, ARequestMadeOfflineWaitsForTheNetwork)
{
    TestHttpServer server;
    server.setReply("GET", "/hello", TestHttpReply::text(200, "hello"));
    FakeConnectivity network;
    HttpRequest request(server.url("/hello"), 1 << 20);
    request.connectivity = &network;
    request.totalTimeout = 5000ms;
    // Runs from the event loop while awaitTask waits below. At 200 ms the request must still be
    // held back, and the signal from bringBack is what lets it go.
    QTimer::singleShot(200ms, [&] {
        EXPECT_TRUE(server.requests().isEmpty());
        network.bringBack();
    });
    EXPECT_EQ(awaitTask(Http::send(request)).body, "hello");

    // The user's stop ends the wait at once.
    network.offline = true;
    HttpRequest stopped(server.url("/hello"), 1 << 20);
    stopped.connectivity = &network;
    QTimer::singleShot(50ms, [token = stopped.cancel] { token.cancel(); });
    EXPECT_EQ(failureKind(Http::send(stopped)), HttpError::Kind::cancelled);
    // The one request is the earlier "hello"; the stopped one never reached the server.
    EXPECT_EQ(server.requests().size(), 1);

    // The system's own reachability never holds back a request to this computer.
    EXPECT_FALSE(systemConnectivity().isUnreachable(server.url("/hello")));
}

TEST(Http, ABodyPastItsBoundIsRefusedAndNotHeld)
{
    TestHttpServer server;
    constexpr qsizetype bound = 64 * 1024;
    TestHttpReply fits = TestHttpReply::text(200, QByteArray(bound, 'a'));
    server.setReply("GET", "/fits", fits);
    // Pieces of 16 KiB reach the 64 KiB bound with the fourth, and the fifth goes past it. The
    // three replies differ in what the client can know beforehand: "/announced" declares 100 MiB,
    // while "/unannounced" gives no length at all.
    TestHttpReply endless = TestHttpReply::streamed({}, 0);
    endless.endlessPiece = QByteArray(16 * 1024, 'x');
    server.setReply("GET", "/endless", endless);
    TestHttpReply unannounced; // no length: the body runs until the server closes
    unannounced.framing = TestHttpReply::Framing::closeDelimited;
    unannounced.endlessPiece = QByteArray(16 * 1024, 'y');
    server.setReply("GET", "/unannounced", unannounced);
    TestHttpReply announced;
    announced.endlessPiece = QByteArray(16 * 1024, 'z');
    announced.announcedLength = 100LL << 20;
    server.setReply("GET", "/announced", announced);

    const auto request = [&](const QString &path) {
        HttpRequest r(server.url(path), bound);
        return r;
    };
    // Exactly 65,536 bytes must pass, so the check has to refuse only what is above the bound.
    EXPECT_EQ(awaitTask(Http::send(request("/fits"))).body.size(), bound) << "the bound itself is allowed";

    for (const QString path : {"/endless", "/unannounced", "/announced"}) {
        const qint64 sentBefore = server.bodyBytesSent();
        try {
            awaitTask(Http::send(request(path)));
            ADD_FAILURE() << path.toStdString() << ": no failure";
        } catch (const HttpError &error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::tooLarge) << path.toStdString();
            EXPECT_TRUE(error.description().contains("64 KB")) << error.description().toStdString();
        }
        // The socket buffers of loopback hold a few megabytes; a client that
        // kept reading would have taken far more before the test ends.
        EXPECT_LT(server.bodyBytesSent() - sentBefore, 24LL << 20) << path.toStdString();
    }
    EXPECT_TRUE(server.waitForAbandonedReplies(3));
}

// A server in another process that writes as fast as loopback takes it:
// the bound holds for each of its answers and for a request with a body
// (which Qt would otherwise read whole whatever the cap), and what the
// process held stays near the bound, not near what was sent.
TEST(Http, AHostilePeerNeverGetsPastTheBound)
{
    using Reply = HostilePeer::Reply;
    constexpr qsizetype bound = 256 * 1024;
    for (const Reply reply : {Reply::endless, Reply::announced, Reply::tinyChunks}) {
        HostilePeer peer(reply);
        ASSERT_TRUE(peer.isListening());
        // The bound holds for a request with a body, one sent on by a
        // redirect and one over a connection kept from an answer before,
        // with this thread free to read or busy with work of its own.
        const struct
        {
            QByteArray method;
            QString path;
            bool afterAShortAnswer; // on the connection that answer kept open
        } exchanges[] = {{"GET", u"/answer"_qs, false}, {"POST", u"/answer"_qs, false}, {"GET", u"/again"_qs, false},
                         {"GET", u"/answer"_qs, true}};
        // Three kinds of reply, four exchanges, and the thread free or busy make 24 runs, each
        // with its own memory measurement.
        for (const auto &[method, path, afterAShortAnswer] : exchanges)
        for (const bool busyWindow : {false, true}) {
            SCOPED_TRACE(std::string(HostilePeer::name(reply)) + ", " + method.toStdString() + " " + path.toStdString()
                         + (afterAShortAnswer ? " after a short answer" : "") + (busyWindow ? ", the window's thread busy" : ""));
            if (afterAShortAnswer) {
                // This answer is read whole and within its own bound of 100, which leaves the
                // connection open for the request measured below.
                EXPECT_EQ(awaitTask(Http::send(HttpRequest(peer.url(u"/short"_qs), 100))).body, "ok");
            }
            // Held in an optional so that it starts only for the busy runs and ends with each of
            // them, before the next run measures.
            std::optional<BusyWindowThread> busy;
            if (busyWindow)
                busy.emplace(peer);
            HttpRequest request(peer.url(path), bound);
            request.method = method;
            if (method == "POST")
                request.setJsonBody(QJsonDocument(QJsonObject{{"code", "abc"}}));
            // The peak only ever rises until it is reset, so without this an earlier run's peak
            // would hide the growth of this one. The reading that follows is the starting point,
            // taken after the request is built.
            ASSERT_TRUE(PeakMemory::reset());
            const long before = PeakMemory::peakKiB();
            try {
                awaitTask(Http::send(request));
                ADD_FAILURE() << "no failure";
            } catch (const HttpError &error) {
                EXPECT_EQ(error.kind(), HttpError::Kind::tooLarge);
                EXPECT_EQ(error.describedFor(QStringLiteral("The server")),
                          "The server sent a reply larger than Tamvel reads (256 KB), so it stopped.");
            }
            const long grown = PeakMemory::peakKiB() - before;
            // The limit is 24 MiB, 96 times the bound of 256 KiB. That leaves room for buffers on
            // the way, yet a client that kept all a peer sends without end would soon pass it.
            EXPECT_LT(grown, 24 * 1024) << "peak resident memory grew by " << grown << " KiB";
        }
    }
    // One that never grows large takes as long as the exchange may.
    HostilePeer trickle(Reply::trickle);
    HttpRequest request(trickle.url(), bound);
    request.method = "POST";
    request.body = "{}";
    // The trickle stays below the size bound, so this limit is what ends the exchange. Running
    // past it counts as a refused reply as well, though its kind is not tooLarge.
    request.totalTimeout = 300ms;
    try {
        awaitTask(Http::send(request));
        ADD_FAILURE() << "no failure";
    } catch (const HttpError &error) {
        EXPECT_TRUE(error.isRefusedReply());
        EXPECT_EQ(error.describedFor(QStringLiteral("Figma")),
                  "Figma took longer than the 300 milliseconds Tamvel waits for it, so it stopped.");
    }
}

TEST(Http, StreamedReadersStopAtTheBound)
{
    TestHttpServer server;
    TestHttpReply endless = TestHttpReply::streamed({"first line\n"});
    // Each further piece is 5,000 bytes. With the 11 bytes of the first line, one such piece makes
    // 5,011 and a second 10,011, just past the bound of 10,000 used below.
    endless.endlessPiece = QByteArray("more\n").repeated(1000);
    server.setReply("GET", "/lines", endless);
    TestHttpReply oneLine = TestHttpReply::streamed({});
    oneLine.endlessPiece = QByteArray(4096, 'n'); // a line that never ends
    server.setReply("GET", "/line", oneLine);

    for (const QString path : {"/lines", "/line"}) {
        HttpRequest request(server.url(path), 10'000);
        // handed counts all bytes given to the callback, and held is the most the reader kept at
        // one time. On "/lines" the reader keeps at most an unfinished line, but on "/line" no
        // line ever ends, so it keeps everything handed over and only the stream's bound limits
        // it.
        qsizetype handed = 0;
        qsizetype held = 0;
        try {
            awaitTask([&]() -> QCoro::Task<void> {
                HttpStream stream = co_await Http::openStream(request);
                HttpLineReader reader;
                co_await stream.readChunks([&](QByteArrayView chunk) {
                    handed += chunk.size();
                    reader.feed(chunk, [](QByteArrayView) { return true; });
                    held = std::max(held, reader.pendingSize());
                    return true;
                });
            }());
            ADD_FAILURE() << path.toStdString() << ": no failure";
        } catch (const HttpError &error) {
            EXPECT_TRUE(error.isTooLarge()) << path.toStdString();
        }
        // The error alone is not enough: bytes past the bound must not have been handed over
        // before it was thrown.
        EXPECT_LE(handed, 10'000) << path.toStdString();
        EXPECT_LE(held, 10'000) << path.toStdString();
    }

    // readLines is the same reading underneath.
    HttpRequest lines(server.url("/lines"), 1000);
    qsizetype lineBytes = 0;
    try {
        awaitTask([&]() -> QCoro::Task<void> {
            HttpStream stream = co_await Http::openStream(lines);
            co_await stream.readLines([&](QByteArrayView line) {
                // The added one stands for the \n that was taken off. "first line" counts 11 and
                // each "more" 5, so at most 197 of those fit into 1000, for 996 bytes in all.
                lineBytes += line.size() + 1;
                return true;
            });
        }());
        ADD_FAILURE() << "no failure";
    } catch (const HttpError &error) {
        EXPECT_TRUE(error.isTooLarge());
    }
    EXPECT_LE(lineBytes, 1000);
}

// A request still waiting when its application ends goes with it: nothing
// of it runs after the application let its event loop go.
TEST(Http, ARequestStillWaitingEndsWithTheApplication)
{
    // Run as a process of its own, because the point is how an application ends: a crash while it
    // shuts down shows in the exit status and would otherwise take this test program with it.
    QProcess application;
    // HTTP_AT_EXIT has to be defined by the build as a string literal holding the program's path.
    application.start(QStringLiteral(HTTP_AT_EXIT), {});
    ASSERT_TRUE(application.waitForFinished(kLastResortWaitMs));
    // Checked first because an exit code means something only after a normal exit.
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0) << application.readAllStandardError().toStdString();
    // The program prints this after its application object is destroyed, so the word shows that
    // the shutdown was got through. trimmed removes the line end that puts adds.
    EXPECT_EQ(application.readAllStandardOutput().trimmed(), "ended");
}
