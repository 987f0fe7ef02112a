/*
 * Plays a sign-in through as a chain of values, each needed for the next. Once the application has
 * opened the sign-in page, callbackForLastPage() notes its challenge and issues a code; the token
 * request trades the code for a client token, and that one obtains the session token the account
 * endpoint asks for. A newly issued token replaces the one before it, which is then refused. The
 * handlers read the fields as each request arrives, so a test can change them in between.
 */
#pragma once

// The account service and the product backend's account endpoint on one
// loopback server, speaking the client's protocol, with the user's browser
// simulated: the sign-in page's address is caught instead of opened, and the
// callback is built from it as the service would build it.
#include "account/ProductChatClient.h"
#include "account/TamvelAccount.h"
#include "platform/ServiceEndpoints.h"
#include "platform/Settings.h"
#include "support/DesktopStandIn.h"
#include "support/TestHttpServer.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QUrlQuery>

class AccountServiceFake
{
public:
    AccountServiceFake()
    {
        // The server is a member and so already exists here. Clients find it through these two
        // settings, so the fake has to be built before they read them.
        Settings::setValue(ServiceEndpoints::accountServiceURLKey, server.url().toString());
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, server.url().toString());
        server.setHandler("POST", "/v1/oauth/token", [this](const TestHttpRequest &request) {
            const QJsonObject body = request.json().toObject();
            const QByteArray verifier = body.value("code_verifier").toString().toLatin1();
            // The challenge is the SHA-256 of the verifier in URL-safe base64 without padding: 32
            // bytes give 43 characters. It must equal the one in the page's address character for
            // character.
            const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (body.value("code").toString() != issuedCode || challenge != pageChallenge)
                return TestHttpReply::json(400, QJsonObject{{"error", "invalid_grant"}});
            issuedCode.clear(); // a code serves once
            clientToken = QStringLiteral("client-secret-%1").arg(++signIns);
            return TestHttpReply::json(200, QJsonObject{{"client_token", clientToken}, {"user", userJson()}, {"session", sessionJson()}});
        });
        server.setHandler("GET", "/v1/client", [this](const TestHttpRequest &request) {
            if (!knowsClient(request))
                return TestHttpReply::json(401, QJsonObject{{"error", "unknown client"}});
            return TestHttpReply::json(200, QJsonObject{{"user", userJson()}, {"session", sessionJson()}});
        });
        // The path holds the id that sessionJson() gives out, so the two have to change together.
        server.setHandler("POST", "/v1/client/sessions/sess_1/tokens", [this](const TestHttpRequest &request) {
            if (!knowsClient(request))
                return TestHttpReply::json(401, QJsonObject{});
            sessionToken = QStringLiteral("session-jwt-%1").arg(++sessionTokens);
            // The 60 seconds are only announced: the fake keeps accepting the token until another
            // replaces it.
            return TestHttpReply::json(200, QJsonObject{{"token", sessionToken}, {"expires_in", 60}});
        });
        server.setHandler("POST", "/v1/client/sign-out", [this](const TestHttpRequest &request) {
            // Only the client token goes; a session token already issued still opens the account
            // endpoint.
            if (knowsClient(request))
                clientToken.clear();
            return TestHttpReply::json(200, QJsonObject{});
        });
        server.setHandler("GET", "/api/account", [this](const TestHttpRequest &request) {
            // This comes before the token check, so a set reply goes out whoever asks, and again
            // on each request until the list is cleared.
            if (!accountReply.isEmpty())
                return accountReply.first();
            if (sessionToken.isEmpty() || request.header("Authorization") != "Bearer " + sessionToken.toUtf8())
                return TestHttpReply::json(401, QJsonObject{{"error", "unauthorized"}});
            return TestHttpReply::json(200, account.toJson());
        });
    }

    ~AccountServiceFake()
    {
        // Later code must not find the address of a server that is gone. Values that stood there
        // before the fake are not put back.
        Settings::remove(ServiceEndpoints::accountServiceURLKey);
        Settings::remove(TamvelAIClient::serviceBaseURLKey);
    }

    // What the sign-in page sends the browser to once the user signed in.
    QUrl callbackForLastPage()
    {
        // At least one page must have been opened, as last() needs a non-empty list.
        const QUrlQuery query(openedPages.last());
        pageChallenge = query.queryItemValue("code_challenge");
        // The count rises only when a code is redeemed, so code-1 leads to client-secret-1, and a
        // second callback before that carries code-1 again.
        issuedCode = QStringLiteral("code-%1").arg(signIns + 1);
        // Without full decoding the address could keep escapes such as %2F and not parse as the
        // client's own.
        QUrl callback(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        callback.setQuery(QUrlQuery{{"code", issuedCode}, {"state", query.queryItemValue("state")}});
        return callback;
    }

    static TamvelAccount sampleAccount()
    {
        TamvelAccount a;
        a.email = QStringLiteral("ada@example.com");
        a.name = QStringLiteral("Ada Lovelace");
        a.plan = QStringLiteral("Pro");
        // 250 of 1000 used leaves 750. The 12 purchased credits are kept apart and not counted in
        // creditsRemaining.
        a.creditsUsed = 250;
        a.creditsIncluded = 1000;
        a.includedCreditsRemaining = 750;
        a.purchasedCreditsRemaining = 12;
        a.creditsRemaining = 750;
        a.subscriptionStatus = QStringLiteral("active");
        a.billingInterval = QStringLiteral("month");
        a.subscriptionRenewsAt = QStringLiteral("2027-01-05T12:00:00Z");
        a.hasStripeCustomer = true;
        a.creditBonusPercent = 0;
        return a;
    }

    TestHttpServer server;
    // The pages the application opened in the browser.
    DesktopStandIn desktop;
    // An alias, not a copy, so pages caught later appear here too. It must stay declared after
    // `desktop`, as members are initialised in that order.
    QList<QUrl> &openedPages = desktop.opened;
    TamvelAccount account = sampleAccount();
    // When set, the account endpoint answers this instead.
    QList<TestHttpReply> accountReply;
    QString clientToken;
    QString sessionToken;
    int signIns = 0;
    int sessionTokens = 0;

private:
    bool knowsClient(const TestHttpRequest &request) const
    {
        // The first test keeps a bare "Bearer " from matching while nobody is signed in.
        return !clientToken.isEmpty() && request.header("Authorization") == "Bearer " + clientToken.toUtf8();
    }
    static QJsonObject userJson()
    {
        // The same person as in sampleAccount(), so both services describe one user.
        return {{"id", "user_1"}, {"email", "ada@example.com"}, {"name", "Ada Lovelace"}};
    }
    static QJsonObject sessionJson() { return {{"id", "sess_1"}}; }

    QString issuedCode;
    QString pageChallenge;
};
