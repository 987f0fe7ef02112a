#include "app/WindowFrame.h"

#include "platform/Settings.h"

#include <QRegularExpression>

#include <algorithm>

namespace WindowFrame {

namespace {
const QString framePrefix = QStringLiteral("TamvelWindowFrame.");
const QString displayPrefix = QStringLiteral("TamvelWindowDisplay.");

bool isLargeEnough(const QRect &rect)
{
    return rect.width() >= minimumWidth && rect.height() >= minimumHeight;
}
} // namespace

QString rectText(const QRect &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

std::optional<QRect> parseRectText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\{\{\s*(-?\d+)\s*,\s*(-?\d+)\s*\}\s*,\s*\{\s*(\d+)\s*,\s*(\d+)\s*\}\}$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok[4];
    const QRect rect(match.captured(1).toInt(&ok[0]), match.captured(2).toInt(&ok[1]), match.captured(3).toInt(&ok[2]),
                     match.captured(4).toInt(&ok[3]));
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        return std::nullopt;
    return rect;
}

QString screenConfigurationSignature(const QList<Screen> &screens)
{
    QStringList numbers;
    for (const Screen &screen : screens) {
        if (screen.number != 0)
            numbers << QString::number(screen.number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers.join(u'-');
}

QStringList windowFrameKeys(const QString &identifier, const QList<Screen> &screens)
{
    const QString signature = screenConfigurationSignature(screens);
    if (signature.isEmpty())
        return {identifier};
    return {identifier + u'.' + signature, identifier};
}

std::optional<Screen> bestScreenForFrame(quint32 displayNumber, const QRect &frame, const QList<Screen> &screens)
{
    if (displayNumber != 0) {
        for (const Screen &screen : screens) {
            if (screen.number == displayNumber)
                return screen;
        }
    }
    const double area = double(frame.width()) * frame.height();
    std::optional<Screen> best;
    double bestShare = -1;
    for (const Screen &screen : screens) {
        double share = 0;
        const QRect overlap = frame.intersected(screen.visibleFrame);
        if (area > 0 && !overlap.isEmpty())
            share = double(overlap.width()) * overlap.height() / area;
        if (share > bestShare) {
            bestShare = share;
            best = screen;
        }
    }
    if (best && bestShare >= 0.3)
        return best;
    return std::nullopt;
}

QRect clampFrameToScreen(const QRect &frame, const Screen &screen, const QSize &windowMinimumSize)
{
    const QRect v = screen.visibleFrame;
    const int minW = std::max(windowMinimumSize.width(), minimumWidth);
    const int minH = std::max(windowMinimumSize.height(), minimumHeight);
    const int width = std::min(v.width(), std::max(frame.width(), std::min(v.width(), minW)));
    const int height = std::min(v.height(), std::max(frame.height(), std::min(v.height(), minH)));
    const int x = std::min(v.x() + v.width() - width, std::max(frame.x(), v.x()));
    const int y = std::min(v.y() + v.height() - height, std::max(frame.y(), v.y()));
    return QRect(x, y, width, height);
}

void saveFrame(const QString &identifier, const QRect &frame, quint32 displayNumber, const QList<Screen> &screens)
{
    if (!isLargeEnough(frame))
        return;
    for (const QString &suffix : windowFrameKeys(identifier, screens)) {
        Settings::setValue(framePrefix + suffix, rectText(frame));
        Settings::setValue(displayPrefix + suffix, qulonglong(displayNumber));
    }
}

std::optional<QRect> restoredFrame(const QString &identifier, const QList<Screen> &screens,
                                   const QSize &windowMinimumSize)
{
    for (const QString &suffix : windowFrameKeys(identifier, screens)) {
        const QVariant text = Settings::value(framePrefix + suffix);
        if (!text.isValid())
            continue;
        const auto frame = parseRectText(text.toString());
        if (!frame || !isLargeEnough(*frame))
            continue;
        // Out-of-range numbers from hand-edited settings read as unknown.
        const qulonglong stored = Settings::value(displayPrefix + suffix, 0).toULongLong();
        const quint32 display = stored > 0xFFFFFFFFull ? 0 : quint32(stored);
        const auto screen = bestScreenForFrame(display, *frame, screens);
        if (!screen)
            continue;
        return clampFrameToScreen(*frame, *screen, windowMinimumSize);
    }
    return std::nullopt;
}

} // namespace WindowFrame
