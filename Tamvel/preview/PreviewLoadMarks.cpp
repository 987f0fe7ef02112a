#include "preview/PreviewLoadMarks.h"

#include <QRandomGenerator>

namespace PreviewLoadMarks {

const QString &placeholder()
{
    static const QString drawn = [] {
        const QString digits = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
        QString value;
        for (qsizetype i = 0; i < SourceElements::markPlaceholderSize; ++i)
            value += digits.at(QRandomGenerator::system()->bounded(int(digits.size())));
        return value;
    }();
    return drawn;
}

SourceElements::LoadMarks newLoad(const QString &stamp)
{
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), key.size() / 4);
    return {key, stamp};
}

PreviewDocument filled(const PreviewDocument &document, const SourceElements::LoadMarks &load)
{
    const QByteArray wanted = placeholder().toLatin1();
    PreviewDocument result;
    for (const PreviewDocument::Piece &piece : document.pieces()) {
        if (!piece.view().contains(wanted)) {
            result.append(piece.block, piece.offset, piece.length);
            continue;
        }
        QByteArray bytes = piece.view().toByteArray();
        SourceElements::fillMarks(bytes, wanted, load);
        result.append(bytes);
    }
    return result;
}

} // namespace PreviewLoadMarks
