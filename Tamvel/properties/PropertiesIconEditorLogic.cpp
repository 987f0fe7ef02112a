/*
 * Keeps the icon editor's working state (kind, position and the text drafts for class and SVG
 * icons) apart from the icon the selected element really has. setSelection brings in the element's
 * icon, the choosers change the working state, and applyIcon hands the result to the writer
 * callback. The held selection is not altered by a write; it changes with the next setSelection.
 * Listeners learn of changes through stateChanged.
 */
#include "properties/PropertiesIconEditorLogic.h"

#include "properties/IconMarkup.h"

#include <utility>

PropertiesIconEditorLogic::PropertiesIconEditorLogic(PropertiesIconWriter write, QObject *parent)
    : QObject(parent)
    , m_write(std::move(write))
{
}

void PropertiesIconEditorLogic::setSelection(const PropertiesElementSelection &selection)
{
    // Compared before m_selection is replaced. A repeated report with the same handle and an equal
    // icon skips sync(), so a half-typed draft is not overwritten.
    const bool realign = !m_hasSelection || selection.handle != m_selection.handle || !(selection.icon == m_selection.icon);
    m_selection = selection;
    m_hasSelection = true;
    if (realign)
        sync();
    emit stateChanged();
}

void PropertiesIconEditorLogic::sync()
{
    const PropertiesIconState &icon = m_selection.icon;
    m_kind = icon.kind;
    m_position = icon.position;
    // Just the draft of the reported kind is replaced; the other keeps its text, so switching
    // kinds brings it back.
    if (icon.kind == PropertiesIconKind::iconClass)
        m_classDraft = icon.value;
    else if (icon.kind == PropertiesIconKind::svg)
        m_svgDraft = icon.value;
}

void PropertiesIconEditorLogic::selectIconKind(PropertiesIconKind kind)
{
    m_kind = kind;
    emit stateChanged();
    // Choosing none needs no value and is written at once. Other kinds wait until a value is
    // applied.
    if (kind == PropertiesIconKind::none)
        applyIcon(PropertiesIconKind::none, QString());
}

void PropertiesIconEditorLogic::selectIconPosition(PropertiesIconPosition position)
{
    m_position = position;
    emit stateChanged();
    // Rewrites the icon the element has, not the draft: an element with "fa-solid fa-check" moved
    // to the other side is written again with that same class.
    const PropertiesIconState &icon = m_selection.icon;
    if (icon.kind != PropertiesIconKind::none)
        applyIcon(icon.kind, icon.value);
}

void PropertiesIconEditorLogic::applyIcon(PropertiesIconKind kind, const QString &value)
{
    const QString trimmed = value.trimmed();
    // A value of blanks removes the icon: an SVG value of three spaces is written as kind none
    // with an empty string, and m_kind follows.
    if (trimmed.isEmpty())
        kind = PropertiesIconKind::none;
    m_kind = kind;
    emit stateChanged();
    if (m_write)
        m_write(kind, trimmed, m_position);
}

void PropertiesIconEditorLogic::setClassDraft(const QString &text)
{
    if (text == m_classDraft)
        return;
    m_classDraft = text;
    emit stateChanged();
}

void PropertiesIconEditorLogic::setSVGDraft(const QString &text)
{
    if (text == m_svgDraft)
        return;
    m_svgDraft = text;
    emit stateChanged();
}

void PropertiesIconEditorLogic::chooseCommonClass(const QString &iconClass)
{
    // The draft is set first, so the text field already shows the class when the write goes out.
    setClassDraft(iconClass);
    applyIcon(PropertiesIconKind::iconClass, iconClass);
}

void PropertiesIconEditorLogic::choosePreset(const QString &presetID)
{
    // An id that matches no preset leaves the draft and the element unchanged.
    for (const PropertiesSVGPreset &preset : IconMarkup::svgIconPresets()) {
        if (preset.id != presetID)
            continue;
        const QString markup = IconMarkup::svgIconMarkup(preset.path);
        setSVGDraft(markup);
        applyIcon(PropertiesIconKind::svg, markup);
        return;
    }
}

bool PropertiesIconEditorLogic::isGlyphSelected(const QString &glyph) const
{
    // Matches by containment, so a value with more text around the glyph still marks it as chosen.
    const PropertiesIconState &icon = m_selection.icon;
    return icon.kind == PropertiesIconKind::glyph && icon.value.contains(glyph);
}

QString PropertiesIconEditorLogic::iconKindLabel(PropertiesIconKind kind)
{
    switch (kind) {
    case PropertiesIconKind::none: return QStringLiteral("None");
    case PropertiesIconKind::glyph: return QStringLiteral("Symbol");
    case PropertiesIconKind::iconClass: return QStringLiteral("Icon Font");
    case PropertiesIconKind::svg: return QStringLiteral("SVG");
    case PropertiesIconKind::image: return QStringLiteral("Image");
    }
    // Reached just for a value outside the listed enumerators, which gets an empty label.
    return {};
}

QString PropertiesIconEditorLogic::sideTitle(PropertiesIconPosition position)
{
    return position == PropertiesIconPosition::leading ? QStringLiteral("Before") : QStringLiteral("After");
}

QString PropertiesIconEditorLogic::sideTooltip(PropertiesIconPosition position)
{
    return QStringLiteral("Place the icon %1 the label").arg(sideTitle(position).toLower());
}

const QStringList &PropertiesIconEditorLogic::commonIconClasses()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QStringList classes{
        QStringLiteral("fa-solid fa-arrow-right"), QStringLiteral("fa-solid fa-arrow-left"),
        QStringLiteral("fa-solid fa-chevron-right"), QStringLiteral("fa-solid fa-check"),
        QStringLiteral("fa-solid fa-plus"), QStringLiteral("fa-solid fa-download"),
        QStringLiteral("fa-solid fa-paper-plane"), QStringLiteral("fa-solid fa-star"),
        QStringLiteral("bi bi-arrow-right"), QStringLiteral("bi bi-check-lg"),
        QStringLiteral("material-icons arrow_forward"),
    };
    return classes;
}

const QList<PropertiesIconKind> &PropertiesIconEditorLogic::chipKinds()
{
    // The image kind has a label but no chip here, so it can be shown for an element without being
    // offered as a choice.
    static const QList<PropertiesIconKind> kinds{PropertiesIconKind::none, PropertiesIconKind::glyph,
                                                 PropertiesIconKind::iconClass, PropertiesIconKind::svg};
    return kinds;
}
