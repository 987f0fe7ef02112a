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

HttpError HttpError::tooLarge(qsizetype maxBytes)
{
    // Whole units where the bound is one ("64 KB", "20 MB"), as people set them.
    const auto size = [](qsizetype bytes) {
        if (bytes >= (1 << 20))
            return QString::number(double(bytes) / (1 << 20), 'g', 3) + QStringLiteral(" MB");
        if (bytes >= 1024)
            return QString::number(double(bytes) / 1024, 'g', 3) + QStringLiteral(" KB");
        return QString::number(bytes) + QStringLiteral(" bytes");
    }(maxBytes);
    return HttpError(Kind::tooLarge,
                     QStringLiteral("The server's response was larger than the %1 this request accepts, so it was stopped.")
                         .arg(size),
                     QNetworkReply::OperationCanceledError);
}
