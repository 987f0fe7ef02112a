#include "platform/ui/PageBridge.h"
#include "support/LastResort.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace {

struct Message
{
    QString name;
    QVariant body;
};

// Waits until count messages arrived.
bool waitFor(const std::vector<Message> &messages, size_t count)
{
    return QTest::qWaitFor([&] { return messages.size() >= count; }, kLastResortWaitMs);
}

class PageBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bridge = std::make_unique<PageBridge>(&page, QStringList{QStringLiteral("first"), QStringLiteral("second")});
        QObject::connect(bridge.get(), &PageBridge::messageReceived,
                         [this](const QString &name, const QVariant &body) { messages.push_back({name, body}); });
    }

    bool load(const QString &html)
    {
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.setHtml(html, QUrl(QStringLiteral("https://tamvel.test/")));
        return loaded.wait(kLastResortWaitMs) && loaded.first().first().toBool();
    }

    QWebEnginePage page;
    std::unique_ptr<PageBridge> bridge;
    std::vector<Message> messages;
};

} // namespace

TEST_F(PageBridgeTest, PostsOnLoadAndFromAClickArriveInOrderWithTheirBodies)
{
    ASSERT_TRUE(load(QStringLiteral(R"(<html><body><button id="b">go</button><script>
        window.webkit.messageHandlers.first.postMessage({kind: "ready", list: [1, "two", null], nested: {ok: true}});
        window.webkit.messageHandlers.second.postMessage("plain text");
        window.webkit.messageHandlers.first.postMessage(42);
        document.getElementById("b").addEventListener("click", function () {
            window.webkit.messageHandlers.second.postMessage({clicked: true});
            window.webkit.messageHandlers.first.postMessage(undefined);
        });
        </script></body></html>)")));
    ASSERT_TRUE(waitFor(messages, 3));

    ASSERT_EQ(messages[0].name, QStringLiteral("first"));
    const QVariantMap ready = messages[0].body.toMap();
    EXPECT_EQ(ready.value(QStringLiteral("kind")).toString(), QStringLiteral("ready"));
    const QVariantList list = ready.value(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toInt(), 1);
    EXPECT_EQ(list[1].toString(), QStringLiteral("two"));
    EXPECT_TRUE(list[2].isNull());
    EXPECT_TRUE(ready.value(QStringLiteral("nested")).toMap().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(messages[1].name, QStringLiteral("second"));
    EXPECT_EQ(messages[1].body.toString(), QStringLiteral("plain text"));
    EXPECT_EQ(messages[2].name, QStringLiteral("first"));
    EXPECT_EQ(messages[2].body.toInt(), 42);

    // Shared: a late answer must not land in this test's frame after it ended.
    const auto clicked = std::make_shared<bool>(false);
    PageBridge::runJavaScript(&page, QStringLiteral("document.getElementById('b').click(); 'done'"),
                              [clicked](const QVariant &result) { *clicked = result.toString() == QStringLiteral("done"); });
    ASSERT_TRUE(waitFor(messages, 5));
    // The script's result may arrive after the messages it caused.
    EXPECT_TRUE(QTest::qWaitFor([&] { return *clicked; }, kLastResortWaitMs));
    EXPECT_EQ(messages[3].name, QStringLiteral("second"));
    EXPECT_TRUE(messages[3].body.toMap().value(QStringLiteral("clicked")).toBool());
    EXPECT_EQ(messages[4].name, QStringLiteral("first"));
    EXPECT_TRUE(messages[4].body.isNull());
    EXPECT_EQ(messages.size(), 5u);
}

TEST_F(PageBridgeTest, OnlyTheNamedHandlersExistAndScriptsReturnValues)
{
    ASSERT_TRUE(load(QStringLiteral("<html><body>x</body></html>")));
    const QVariant names = QCoro::waitFor(PageBridge::evaluateJavaScript(
        &page, QStringLiteral("Object.keys(window.webkit.messageHandlers).sort().join(',')")));
    EXPECT_EQ(names.toString(), QStringLiteral("first,second"));
    const QVariant sum = QCoro::waitFor(PageBridge::evaluateJavaScript(&page, QStringLiteral("[1, 2].map(x => x * 2)")));
    EXPECT_EQ(sum.toList(), (QVariantList{2, 4}));
    EXPECT_TRUE(QCoro::waitFor(PageBridge::evaluateJavaScript(nullptr, QStringLiteral("1"))).isNull());

    // A later document of the same page gets the handlers again.
    ASSERT_TRUE(load(QStringLiteral("<script>window.webkit.messageHandlers.second.postMessage([true])</script>")));
    ASSERT_TRUE(waitFor(messages, 1));
    EXPECT_EQ(messages[0].name, QStringLiteral("second"));
    EXPECT_EQ(messages[0].body.toList(), QVariantList{true});
}

TEST(PageBridgeScript, HandlerRunsOnceWhenThePageGoesAway)
{
    auto *page = new QWebEnginePage;
    int calls = 0;
    PageBridge::runJavaScript(page, QStringLiteral("1 + 1"), [&](const QVariant &) { ++calls; });
    delete page;
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, kLastResortWaitMs));
    QTest::qWait(100); // a second call would come now
    EXPECT_EQ(calls, 1);
}
