/*
 * Reads files whole and decodes them as UTF-8; readText builds on readBytes, so a file that can't
 * be opened gives an empty string, not an error.
 */
#include "platform/Resources.h"

#include "platform/AppLog.h"

#include <QFile>

namespace Resources {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(logPreview) << "Missing resource" << path;
        return {};
    }
    return file.readAll();
}

QString readText(const QString &path, FinalNewline finalNewline)
{
    QString text = QString::fromUtf8(readBytes(path));
    if (finalNewline == FinalNewline::drop && text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

} // namespace Resources
