#include "platform/HttpError.h"

#include "platform/TextUtil.h"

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

HttpError HttpError::totalTimeExceeded(std::chrono::milliseconds limit)
{
    HttpError error(Kind::timedOut,
                    QStringLiteral("The request took longer than the %1 it may take, so it was stopped.")
                        .arg(TextUtil::spokenDuration(limit)),
                    QNetworkReply::TimeoutError);
    error.m_totalTime = limit;
    return error;
}

QString HttpError::exceededTotalTimeSpoken() const { return TextUtil::spokenDuration(m_totalTime); }

HttpError HttpError::cancelled()
{
    return HttpError(Kind::cancelled, QStringLiteral("The request was cancelled."),
                     QNetworkReply::OperationCanceledError);
}

HttpError HttpError::bodyChanged()
{
    HttpError error(Kind::transport,
                    QStringLiteral("The file being sent changed after it was read, so the rest of it wasn't sent."),
                    QNetworkReply::ContentReSendError);
    error.m_bodyChanged = true;
    return error;
}

namespace {

// Whole units where the bound is one ("64 KB", "20 MB"), as people set them.
QString spokenSize(qsizetype bytes)
{
    if (bytes >= (1 << 20))
        return QString::number(double(bytes) / (1 << 20), 'g', 3) + QStringLiteral(" MB");
    if (bytes >= 1024)
        return QString::number(double(bytes) / 1024, 'g', 3) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

} // namespace

HttpError HttpError::tooLarge(qsizetype maxBytes)
{
    HttpError error(Kind::tooLarge,
                    QStringLiteral("The server's response was larger than the %1 this request accepts, so it was stopped.")
                        .arg(spokenSize(maxBytes)),
                    QNetworkReply::OperationCanceledError);
    error.m_maxBytes = maxBytes;
    return error;
}

bool HttpError::isRefusedReply() const
{
    return m_kind == Kind::tooLarge || (m_kind == Kind::timedOut && m_totalTime.count() > 0)
        || isRedirectRefused();
}

QString HttpError::describedFor(const QString &service) const
{
    return describedFor(service, QStringLiteral("your sign-in, keys or codes"));
}

QString HttpError::describedFor(const QString &service, const QString &carried) const
{
    if (m_kind == Kind::tooLarge)
        return QStringLiteral("%1 sent a reply larger than Tamvel reads (%2), so it stopped.").arg(service, spokenSize(m_maxBytes));
    if (m_kind == Kind::timedOut && m_totalTime.count() > 0)
        return QStringLiteral("%1 took longer than the %2 Tamvel waits for it, so it stopped.")
            .arg(service, TextUtil::spokenDuration(m_totalTime));
    if (isRedirectRefused())
        return QStringLiteral("%1 sent the request on to another address, where Tamvel doesn't send %2, so it stopped.")
            .arg(service, carried);
    if (isRedirectLoop())
        return QStringLiteral("%1 sent the request on again and again, so it stopped.").arg(service);
    return m_description;
}
