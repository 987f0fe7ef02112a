/*
 * Turns frames into PNG files on disk in three stages: the API is asked for a picture address per
 * frame id, the picture is fetched from that address, and its bytes are written to a new file. The
 * access token is passed only to the first stage; the picture request carries none. Because the
 * addresses come out of a reply, each one, redirect targets included, must resolve to public
 * addresses before it is requested. Failed lookups, downloads and writes reach the caller as
 * FigmaAPIError.
 */
#include "figma/FigmaImageExport.h"

#include "platform/HttpClient.h"
#include "platform/JsonUtil.h"
#include "platform/PrivateFiles.h"
#include "platform/ServiceAddress.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLocale>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <QCoro/QCoroFuture>

namespace {

// "tamvel-figma-", "-", the UUID and ".png" take 54 of the 255 bytes.
constexpr qsizetype maximumNameBytes = 255 - 54;

// Letters and digits of any script count, not only ASCII ones. Marks count as well, so an "e"
// followed by a combining accent keeps its accent.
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

constexpr int maximumRedirects = 5;

// The test's local server standing in for Figma: the origin of Figma's API
// address when a test put one on this computer there.
bool isFigmaStandIn(const QUrl &url)
{
    const QUrl api = FigmaEndpoints::figmaAPIBaseURL();
    // The API address must be loopback and scheme, host and port must all agree. With the API at
    // its public address the exception never applies, and another port on this computer is still
    // refused.
    return ServiceAddress::isLoopback(api) && url.scheme() == api.scheme() && url.host() == api.host()
        && url.port() == api.port();
}

// Where the name leads is checked, not the name. Were it to lead elsewhere
// when the request is made, https would refuse the other host's certificate.
QCoro::Task<void> checkPictureAddress(QUrl url)
{
    if (isFigmaStandIn(url))
        co_return;
    if (url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty())
        throw FigmaAPIError::exportFailed(QStringLiteral("The picture's address isn't a secure web address."));
    const QString host = url.host();
    // QHostInfo::fromName blocks until the lookup ends, so it runs on a pool thread with its own
    // copy of the host while the coroutine waits.
    auto looking = QtConcurrent::run([host] { return QHostInfo::fromName(host); });
    const QHostInfo found = co_await looking;
    // A failed lookup yields an empty list, which the loop below would let through untested.
    if (found.addresses().isEmpty())
        throw FigmaAPIError::exportFailed(QStringLiteral("The picture's host couldn't be found."));
    // One private address among several is enough to refuse the host, since the connection may
    // pick any of them.
    for (const QHostAddress &address : found.addresses()) {
        if (!isPublicAddress(address))
            throw FigmaAPIError::exportFailed(
                QStringLiteral("The picture's address leads to this computer or a private network."));
    }
}

} // namespace

namespace {

// The IPv4 address an IPv6 one reaches: written inside it (mapped,
// translated, the old compatible form, NAT64's well-known prefix) or routed
// to it (6to4). NAT64's local-use prefix may place it anywhere: 0.0.0.0,
// which no check lets through, stands for all of them.
std::optional<quint32> embeddedIPv4(const Q_IPV6ADDR &bytes)
{
    // Reads four bytes in network order: c0 a8 01 01 becomes 0xC0A80101, which is 192.168.1.1.
    const auto word = [&bytes](int at) {
        return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8 | quint32(bytes[at + 3]);
    };
    const auto zeros = [&bytes](int from, int to) { return std::all_of(bytes.c + from, bytes.c + to, [](quint8 b) { return b == 0; }); };
    // In 6to4 the IPv4 address follows the 2002 prefix directly: 2002:c0a8:0101:: gives
    // 192.168.1.1. The other forms hold it in the last four bytes.
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return word(2);
    const bool mapped = zeros(0, 10) && bytes[10] == 0xff && bytes[11] == 0xff;
    const bool translated = zeros(0, 8) && bytes[8] == 0xff && bytes[9] == 0xff && zeros(10, 12);
    const bool compatible = zeros(0, 12);
    const bool nat64Prefix = bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b;
    // 64:ff9b:1:: has a 1 in byte 5, so the zeros(4, 12) test below would miss it and the address
    // would pass as plain IPv6.
    if (nat64Prefix && bytes[4] == 0x00 && bytes[5] == 0x01)
        return 0;
    if (mapped || translated || compatible || (nat64Prefix && zeros(4, 12)))
        return word(12);
    return std::nullopt;
}

} // namespace

bool isPublicAddress(const QHostAddress &given)
{
    QHostAddress address = given;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        if (const std::optional<quint32> v4 = embeddedIPv4(address.toIPv6Address()))
            address = QHostAddress(*v4);
    }
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal()
        || address.isUniqueLocalUnicast() || address.isMulticast() || address.isBroadcast() || !address.isGlobal())
        return false;
    // Qt counts these as global; they are local, benchmark or protocol networks all the same.
    for (const char *range : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10", "0.0.0.0/8", "198.18.0.0/15",
                              "192.0.0.0/24"}) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(range))))
            return false;
    }
    return true;
}

QCoro::Task<QByteArray> fetchFigmaPicture(QUrl address)
{
    QUrl url = address;
    // Five redirects allow six requests, hops 0 to 5. A sixth redirect ends the loop and falls
    // through to the error below.
    for (int hop = 0; hop <= maximumRedirects; ++hop) {
        auto checking = checkPictureAddress(url);
        co_await checking;
        HttpRequest request(url, figmaPictureBytes);
        request.purpose = QStringLiteral("figma-images");
        request.stateless = true;
        // Redirects are followed by this loop instead of the HTTP layer, so that each new address
        // passes checkPictureAddress() before anything is sent to it.
        request.followRedirects = false;
        request.setInactivityTimeout(100);
        request.totalTimeout = std::chrono::minutes(5);
        HttpResponse response;
        try {
            auto sending = Http::send(std::move(request));
            response = co_await sending;
        } catch (const HttpError &error) {
            throw FigmaAPIError::exportFailed(error.describedFor(QStringLiteral("Figma's picture server")));
        }
        const QByteArray location = response.header("Location");
        if (response.status >= 300 && response.status <= 399 && !location.isEmpty()) {
            // A relative Location is resolved against the address just asked, not the first one. A
            // 3xx reply without a Location is no redirect here and ends as a failed download.
            url = url.resolved(QUrl::fromEncoded(location));
            continue;
        }
        if (response.status < 200 || response.status > 299)
            break;
        co_return response.body;
    }
    throw FigmaAPIError::exportFailed(QStringLiteral("The exported image couldn't be downloaded."));
}

QString figmaScaleText(double scale)
{
    // The shortest digits that read back as the same number: 0.5 stays "0.5", and 2 becomes "2"
    // and then "2.0". Text with an exponent is left as it is.
    QString text = QString::number(scale, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf") && !text.contains(u"nan"))
        text += QStringLiteral(".0");
    return text;
}

QCoro::Task<QHash<QString, QUrl>> fetchFigmaImageURLs(QString fileKey, QStringList ids, QString accessToken,
                                                      double scale, bool allowRetry, Clock *clock)
{
    // With no ids there is nothing to ask, so no request is spent.
    if (ids.isEmpty())
        co_return {};
    const QUrl url = FigmaEndpoints::figmaRequestURL(
        {QStringLiteral("images"), fileKey},
        FigmaEndpoints::encodedIdsQuery(ids) + QStringLiteral("&format=png&scale=") + figmaScaleText(scale));
    auto sending = sendFigmaRequest(url, accessToken, figmaAddressesReplyBytes, allowRetry, 0, clock);
    const QByteArray body = co_await sending;
    const FigmaImageResponse response = decodeFigmaImageResponse(body);
    // A reply can arrive with a success status and still report an error in its body, which fails
    // the whole batch.
    if (response.err)
        throw FigmaAPIError::exportFailed(*response.err);
    QHash<QString, QUrl> addresses;
    for (auto it = response.images.begin(); it != response.images.end(); ++it) {
        // A frame without a picture has a null address. It is left out of the result, as are
        // malformed addresses and ones without a scheme, so the caller must expect fewer entries
        // than ids.
        if (!it.value())
            continue;
        const QUrl address(*it.value(), QUrl::StrictMode);
        if (address.isValid() && !address.scheme().isEmpty())
            addresses.insert(it.key(), address);
    }
    co_return addresses;
}

// "A/B 1" becomes "A-B-1", which leaves no path separator in the file name. An empty name stays
// empty; the UUID still makes the file's name unique.
QString figmaSanitizedFrameName(const QString &frameName)
{
    QString sanitized;
    qsizetype bytes = 0;
    const QList<uint> codePoints = frameName.toUcs4();
    for (const uint point : codePoints) {
        const char32_t c = point;
        const QString piece = isAlphanumeric(c) ? QString::fromUcs4(&c, 1) : QStringLiteral("-");
        // The limit is in UTF-8 bytes, not characters: of 201 bytes, a hundred two-byte letters
        // use 200, and another would not fit. Going by whole code points never cuts a character in
        // two.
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
    // The picture is fetched before the folder is made, so a failed download leaves nothing on
    // disk.
    auto fetching = fetchFigmaPicture(imageURL);
    const QByteArray picture = co_await fetching;
    const QString fileName = QStringLiteral("tamvel-figma-") + figmaSanitizedFrameName(frameName) + u'-'
        + JsonUtil::uuidText(QUuid::createUuid()) + QStringLiteral(".png");
    // A picture of the person's design is theirs alone: in a folder of its own only they can open.
    const QString folder = PrivateFiles::makeTemporaryFolder(QStringLiteral("tamvel-figma-"));
    if (folder.isEmpty())
        throw FigmaAPIError::exportFailed(qt_error_string(errno));
    const QString path = QDir(folder).filePath(fileName);
    if (const auto written = PrivateFiles::writeNewFile(path, picture); !written) {
        // The folder was made for this one picture, so it goes when the write fails. After a
        // success nothing here deletes the file or its folder; that is left to the caller.
        QDir().rmdir(folder);
        throw FigmaAPIError::exportFailed(written.error().reason);
    }
    co_return QUrl::fromLocalFile(path);
}
