#include "platform/HttpError.h"

HttpError::HttpError(Kind kind, QString description, QNetworkReply::NetworkError networkError)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_networkError(networkError)
    , m_what(m_description.toUtf8())
{
}

HttpError HttpError::timedOut()
{
    return HttpError(Kind::timedOut, QStringLiteral("The request timed out."), QNetworkReply::TimeoutError);
}

HttpError HttpError::cancelled()
{
    return HttpError(Kind::cancelled, QStringLiteral("The request was cancelled."),
                     QNetworkReply::OperationCanceledError);
}
