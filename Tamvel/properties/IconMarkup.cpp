/*
 * Turns icon kinds and positions into text names and back, builds the HTML of an icon, and holds
 * the fixed tables of glyphs, drawings, symbols and tags. A name is read back by walking the
 * allIcon lists and comparing with rawValue, so a new kind has to be added to both. A preset's
 * path becomes a whole element through svgIconMarkup; iconMarkup passes such text on unchanged for
 * the svg kind. The tables are built at first use and handed out by const reference.
 */
#include "properties/IconMarkup.h"
#include "markup/HtmlReferences.h"

#include <QHash>

namespace IconMarkup {

QString rawValue(PropertiesIconKind kind)
{
    switch (kind) {
    case PropertiesIconKind::none: return QStringLiteral("none");
    case PropertiesIconKind::glyph: return QStringLiteral("glyph");
    case PropertiesIconKind::iconClass: return QStringLiteral("iconClass");
    case PropertiesIconKind::svg: return QStringLiteral("svg");
    case PropertiesIconKind::image: return QStringLiteral("image");
    }
    // Reached only by a value outside the listed kinds. Without a default case, a compiler that
    // checks enum switches can point at a kind left out above.
    return QStringLiteral("none");
}

QString rawValue(PropertiesIconPosition position)
{
    return position == PropertiesIconPosition::leading ? QStringLiteral("leading") : QStringLiteral("trailing");
}

const QList<PropertiesIconKind> &allIconKinds()
{
    // A kind missing here would still be written by rawValue but never read back by
    // iconKindFromRawValue.
    static const QList<PropertiesIconKind> kinds{PropertiesIconKind::none, PropertiesIconKind::glyph,
                                                 PropertiesIconKind::iconClass, PropertiesIconKind::svg,
                                                 PropertiesIconKind::image};
    return kinds;
}

const QList<PropertiesIconPosition> &allIconPositions()
{
    static const QList<PropertiesIconPosition> positions{PropertiesIconPosition::leading,
                                                         PropertiesIconPosition::trailing};
    return positions;
}

std::optional<PropertiesIconKind> iconKindFromRawValue(const QString &text)
{
    // Searching through rawValue keeps one spelling for both directions, so writing and reading
    // cannot drift apart.
    for (const PropertiesIconKind kind : allIconKinds()) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

std::optional<PropertiesIconPosition> iconPositionFromRawValue(const QString &text)
{
    for (const PropertiesIconPosition position : allIconPositions()) {
        if (rawValue(position) == text)
            return position;
    }
    return std::nullopt;
}

QString iconMarkup(PropertiesIconKind kind, const QString &value)
{
    QString escaped = value;
    // The value ends up inside a double-quoted attribute, where a bare quote would end it early:
    // a"b becomes a&quot;b.
    escaped.replace(u'"', QStringLiteral("&quot;"));
    switch (kind) {
    case PropertiesIconKind::none: return {};
    // Both go out without the escaping: the svg value is markup itself, and its attribute quotes
    // have to stay quotes.
    case PropertiesIconKind::glyph:
    case PropertiesIconKind::svg: return value;
    // The icon is decoration, so aria-hidden keeps it from screen readers; the empty alt does the
    // same for the image below. With a single arg call, a "%1" inside the value is not taken for a
    // place marker.
    case PropertiesIconKind::iconClass: return QStringLiteral("<i class=\"%1\" aria-hidden=\"true\"></i>").arg(escaped);
    case PropertiesIconKind::image: return QStringLiteral("<img src=\"%1\" alt=\"\">").arg(escaped);
    }
    return {};
}

QString svgIconMarkup(const QString &path)
{
    // The 24 unit view box is drawn at 18 pixels, a scale of 0.75, so the stroke width of 2 shows
    // as 1.5 pixels. With currentColor the lines follow the text colour around them.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"18\" height=\"18\" viewBox=\"0 0 24 24\" "
                          "fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\" aria-hidden=\"true\">")
        + path + QStringLiteral("</svg>");
}

const QStringList &iconGlyphChoices()
{
    static const QStringList glyphs = [] {
        // Several values lie above 0xFFFF, which is why these are char32_t. 0x1F680, for one,
        // becomes a string of two QChars, so an entry's size() is not always 1.
        static constexpr char32_t scalars[] = {
            0x2192,  0x2190,  0x2191,  0x2193,  0x279C,  0x2794,  0x21D2,  0x27A4, 0x00BB,  0x00AB, 0x203A,
            0x2039,  0x2713,  0x2714,  0x2715,  0x002B,  0x2605,  0x2606,  0x2665, 0x26A1,  0x2728, 0x1F680,
            0x1F3AF, 0x1F4E9, 0x1F512, 0x1F4A1, 0x23F1,  0x1F4E6, 0x1F44B, 0x1F525, 0x2B50, 0x1F4C8};
        QStringList list;
        for (const char32_t scalar : scalars)
            list.append(QString::fromUcs4(&scalar, 1));
        return list;
    }();
    return glyphs;
}

bool isIconGlyphScalar(char32_t c)
{
    // 0xFE0F (variation selector) and 0x200D (zero width joiner) draw nothing alone but occur
    // inside emoji sequences, so such a sequence can pass when tested scalar by scalar.
    if ((c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0x25A0 && c <= 0x27BF)
        || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2190 && c <= 0x21FF) || c == 0xFE0F || c == 0x200D)
        return true;
    // The grid's glyphs outside the ranges above are accepted here: 0x00BB, 0x00AB, 0x203A, 0x2039
    // and 0x002B. A plain "+" therefore counts as an icon glyph.
    return iconGlyphChoices().contains(QString::fromUcs4(&c, 1));
}

const QList<PropertiesSVGPreset> &svgIconPresets()
{
    // Neighbouring raw strings join into one with nothing between them. The space that ends the
    // first half of the star's points is needed, or "7" and "14.14" would run together as 714.14.
    // The ids are also the keys of presetSymbolName.
    static const QList<PropertiesSVGPreset> presets{
        {QStringLiteral("arrow-right"), QStringLiteral("Arrow Right"),
         QStringLiteral(R"(<line x1="5" y1="12" x2="19" y2="12"/><polyline points="12 5 19 12 12 19"/>)")},
        {QStringLiteral("arrow-left"), QStringLiteral("Arrow Left"),
         QStringLiteral(R"(<line x1="19" y1="12" x2="5" y2="12"/><polyline points="12 19 5 12 12 5"/>)")},
        {QStringLiteral("chevron-right"), QStringLiteral("Chevron Right"),
         QStringLiteral(R"(<polyline points="9 18 15 12 9 6"/>)")},
        {QStringLiteral("chevron-down"), QStringLiteral("Chevron Down"),
         QStringLiteral(R"(<polyline points="6 9 12 15 18 9"/>)")},
        {QStringLiteral("check"), QStringLiteral("Check"), QStringLiteral(R"(<polyline points="20 6 9 17 4 12"/>)")},
        {QStringLiteral("plus"), QStringLiteral("Plus"),
         QStringLiteral(R"(<line x1="12" y1="5" x2="12" y2="19"/><line x1="5" y1="12" x2="19" y2="12"/>)")},
        {QStringLiteral("download"), QStringLiteral("Download"),
         QStringLiteral(R"(<path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4"/><polyline points="7 10 12 15 17 10"/>)"
                        R"(<line x1="12" y1="15" x2="12" y2="3"/>)")},
        {QStringLiteral("external"), QStringLiteral("External Link"),
         QStringLiteral(R"(<path d="M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/>)"
                        R"(<polyline points="15 3 21 3 21 9"/><line x1="10" y1="14" x2="21" y2="3"/>)")},
        {QStringLiteral("play"), QStringLiteral("Play"), QStringLiteral(R"(<polygon points="5 3 19 12 5 21 5 3"/>)")},
        {QStringLiteral("star"), QStringLiteral("Star"),
         QStringLiteral(R"(<polygon points="12 2 15.09 8.26 22 9.27 17 14.14 18.18 21.02 12 17.77 5.82 21.02 7 )"
                        R"(14.14 2 9.27 8.91 8.26 12 2"/>)")},
        {QStringLiteral("send"), QStringLiteral("Send"),
         QStringLiteral(R"(<line x1="22" y1="2" x2="11" y2="13"/><polygon points="22 2 15 22 11 13 2 9 22 2"/>)")},
        {QStringLiteral("sparkle"), QStringLiteral("Sparkle"),
         QStringLiteral(R"(<path d="M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z"/>)")},
    };
    return presets;
}

QString presetSymbolName(const QString &presetID)
{
    static const QHash<QString, QString> symbols{
        {QStringLiteral("arrow-right"), QStringLiteral("arrow.right")},
        {QStringLiteral("arrow-left"), QStringLiteral("arrow.left")},
        {QStringLiteral("chevron-right"), QStringLiteral("chevron.right")},
        {QStringLiteral("chevron-down"), QStringLiteral("chevron.down")},
        {QStringLiteral("check"), QStringLiteral("checkmark")},
        {QStringLiteral("plus"), QStringLiteral("plus")},
        {QStringLiteral("download"), QStringLiteral("arrow.down.circle")},
        {QStringLiteral("external"), QStringLiteral("arrow.up.right.square")},
        {QStringLiteral("play"), QStringLiteral("play.fill")},
        {QStringLiteral("star"), QStringLiteral("star")},
        {QStringLiteral("send"), QStringLiteral("paperplane")},
    };
    // The "sparkle" preset has no entry of its own and gets its symbol from this default, as does
    // an unknown id.
    return symbols.value(presetID, QStringLiteral("sparkles"));
}

const QSet<QString> &iconElementTagNames()
{
    // The names are lowercase and the set compares exactly, so a tag name has to be lowercased
    // before it is looked up.
    static const QSet<QString> names{QStringLiteral("svg"), QStringLiteral("i"), QStringLiteral("img"),
                                     QStringLiteral("use")};
    return names;
}

} // namespace IconMarkup
