#include "account/AccountRequest.h"

#include "platform/AppLog.h"
#include "platform/HttpClient.h"
#include "platform/ServiceEndpoints.h"

#include <QJsonDocument>

namespace AccountRequest {

namespace {
QUrl &serviceBase()
{
    static QUrl url(QStringLiteral("https://api.tamvel.app/"));
    return url;
}

class AccountRequestError : public std::exception
{
public:
    enum class Kind { unauthorized, failed };
    AccountRequestError(Kind kind, QString description)
        : kind(kind)
        , m_what(description.toUtf8())
    {
    }
    const char *what() const noexcept override { return m_what.constData(); }
    Kind kind;

private:
    QByteArray m_what;
};
} // namespace

void setServiceBaseURLForTesting(const QUrl &url)
{
    serviceBase() = url;
}

QCoro::Task<TamvelAccount> fetchAccount(QString token)
{
    HttpRequest request;
    request.url = ServiceEndpoints::endpoint(serviceBase(), QStringLiteral("api/account"));
    request.purpose = QStringLiteral("tamvel-service");
    request.setInactivityTimeout(30);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    HttpResponse response;
    try {
        auto sending = Http::send(std::move(request));
        response = co_await sending;
    } catch (const HttpError &error) {
        throw AccountRequestError(AccountRequestError::Kind::failed, error.description());
    }
    if (response.status == 401)
        throwUnauthorized();
    if (response.status < 200 || response.status >= 300)
        throw AccountRequestError(AccountRequestError::Kind::failed,
                                  QStringLiteral("The Tamvel AI service returned an unexpected error (%1).").arg(response.status));
    const auto account = TamvelAccount::decode(response.body);
    if (!account)
        throw AccountRequestError(AccountRequestError::Kind::failed, QStringLiteral("The account record did not decode."));
    co_return *account;
}

bool isUnauthorized(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccountRequestError &e) {
        return e.kind == AccountRequestError::Kind::unauthorized;
    } catch (...) {
        return false;
    }
}

void throwUnauthorized()
{
    throw AccountRequestError(AccountRequestError::Kind::unauthorized, QStringLiteral("unauthorized"));
}

} // namespace AccountRequest
