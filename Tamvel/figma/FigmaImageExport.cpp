#include "figma/FigmaImageExport.h"

#include "platform/HttpClient.h"
#include "platform/JsonUtil.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUuid>

namespace {

// "tamvel-figma-", "-", the UUID and ".png" take 54 of the 255 bytes.
constexpr qsizetype maximumNameBytes = 255 - 54;

bool isAlphanumeric(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

QString figmaScaleText(double scale)
{
    QString text = QString::number(scale, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf") && !text.contains(u"nan"))
        text += QStringLiteral(".0");
    return text;
}

QCoro::Task<QHash<QString, QUrl>> fetchFigmaImageURLs(QString fileKey, QStringList ids, QString accessToken,
                                                      double scale, bool allowRetry, FigmaPauses *pauses)
{
    if (ids.isEmpty())
        co_return {};
    const QUrl url = FigmaEndpoints::figmaRequestURL(
        {QStringLiteral("images"), fileKey},
        FigmaEndpoints::encodedIdsQuery(ids) + QStringLiteral("&format=png&scale=") + figmaScaleText(scale));
    auto sending = sendFigmaRequest(url, accessToken, allowRetry, 0, pauses);
    const QByteArray body = co_await sending;
    const FigmaImageResponse response = decodeFigmaImageResponse(body);
    if (response.err)
        throw FigmaAPIError::exportFailed(*response.err);
    QHash<QString, QUrl> addresses;
    for (auto it = response.images.begin(); it != response.images.end(); ++it) {
        if (!it.value())
            continue;
        const QUrl address(*it.value(), QUrl::StrictMode);
        if (address.isValid() && !address.scheme().isEmpty())
            addresses.insert(it.key(), address);
    }
    co_return addresses;
}

QString figmaSanitizedFrameName(const QString &frameName)
{
    QString sanitized;
    qsizetype bytes = 0;
    const QList<uint> codePoints = frameName.toUcs4();
    for (const uint point : codePoints) {
        const char32_t c = point;
        const QString piece = isAlphanumeric(c) ? QString::fromUcs4(&c, 1) : QStringLiteral("-");
        const qsizetype pieceBytes = piece.toUtf8().size();
        if (bytes + pieceBytes > maximumNameBytes)
            break;
        sanitized += piece;
        bytes += pieceBytes;
    }
    return sanitized;
}

QCoro::Task<QUrl> downloadFigmaFrameImage(QUrl imageURL, QString frameName)
{
    HttpRequest request;
    request.url = imageURL;
    request.purpose = QStringLiteral("figma-images");
    request.stateless = true;
    request.setInactivityTimeout(100);
    HttpResponse response;
    try {
        auto sending = Http::send(std::move(request));
        response = co_await sending;
    } catch (const HttpError &error) {
        throw FigmaAPIError::exportFailed(error.description());
    }
    if (response.status < 200 || response.status > 299)
        throw FigmaAPIError::exportFailed(QStringLiteral("The exported image couldn't be downloaded."));
    const QString fileName = QStringLiteral("tamvel-figma-") + figmaSanitizedFrameName(frameName) + u'-'
        + JsonUtil::uuidText(QUuid::createUuid()) + QStringLiteral(".png");
    const QString path = QDir(QDir::tempPath()).filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(response.body) != response.body.size())
        throw FigmaAPIError::exportFailed(file.errorString());
    file.close();
    co_return QUrl::fromLocalFile(path);
}
