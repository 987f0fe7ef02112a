#include "platform/PlainNames.h"

#include <algorithm>
#include <iterator>

namespace PlainNames {

namespace {

bool misleads(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return true;
    // Characters that pass for "/", "\" or ".", and invisible ones.
    static constexpr char32_t lookAlikes[] = {0x2044, 0x2215, 0x29f8, 0xff0f, 0x2571, 0x1735, 0x2216, 0x29f5, 0x29f9,
                                              0xff3c, 0x2024, 0x2025, 0xff0e, 0xfe52, 0x00ad, 0x034f, 0x061c, 0xfeff};
    if (std::find(std::begin(lookAlikes), std::end(lookAlikes), c) != std::end(lookAlikes))
        return true;
    // Fillers that are letters but show as nothing.
    static constexpr char32_t blanks[] = {0x115f, 0x1160, 0x3164, 0xffa0};
    if (std::find(std::begin(blanks), std::end(blanks), c) != std::end(blanks))
        return true;
    // Every format character (direction marks, embeddings, overrides, isolates,
    // zero-width joiners, tags...) and the line and paragraph separators,
    // which break a listed name in two.
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return (c >= 0xfff9 && c <= 0xfffb)    // interlinear annotation
            || (c >= 0xe0000 && c <= 0xe007f); // tags
    }
}

} // namespace

bool misleads(const QString &name)
{
    return plain(name) != name;
}

QString plain(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        qsizetype units = 1;
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            units = 2;
        }
        // A lone surrogate is no character at all.
        if (misleads(c) || (units == 1 && name.at(i).isSurrogate()))
            shown += QStringLiteral("[U+%1]").arg(QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0'));
        else
            shown += name.mid(i, units);
        i += units - 1;
    }
    return shown;
}

} // namespace PlainNames
