#pragma once

#include "preview/PropertiesSelection.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Writes an icon: kind, trimmed value and side (the controller's setPropertiesIcon).
using PropertiesIconWriter = std::function<void(PropertiesIconKind, const QString &, PropertiesIconPosition)>;

// The icon editor's state and rules: the kind whose panel shows, the side of
// the next write and the class and SVG drafts. Every decision about what the
// element already has reads the selection it was last given. Main thread.
class PropertiesIconEditorLogic : public QObject
{
    Q_OBJECT

public:
    explicit PropertiesIconEditorLogic(PropertiesIconWriter write, QObject *parent = nullptr);

    PropertiesIconKind kind() const { return m_kind; }
    PropertiesIconPosition position() const { return m_position; }
    QString classDraft() const { return m_classDraft; }
    QString svgDraft() const { return m_svgDraft; }
    const PropertiesIconState &icon() const { return m_selection.icon; }

    // The first selection, another element, or a change of its icon realign
    // kind, side and the matching draft; anything else leaves them.
    void setSelection(const PropertiesElementSelection &selection);

    void selectIconKind(PropertiesIconKind kind);
    void selectIconPosition(PropertiesIconPosition position);
    // The single path of every write; an empty trimmed value removes the icon.
    void applyIcon(PropertiesIconKind kind, const QString &value);
    void setClassDraft(const QString &text);
    void setSVGDraft(const QString &text);
    void applyClassDraft() { applyIcon(PropertiesIconKind::iconClass, m_classDraft); }
    void applySVGDraft() { applyIcon(PropertiesIconKind::svg, m_svgDraft); }
    void chooseCommonClass(const QString &iconClass);
    void choosePreset(const QString &presetID);
    void clearIcon() { applyIcon(PropertiesIconKind::none, QString()); }

    bool isRowOverridden() const { return m_selection.icon.kind != PropertiesIconKind::none; }
    bool showsSideRow() const { return m_kind != PropertiesIconKind::none; }
    bool isGlyphSelected(const QString &glyph) const;

    static QString iconKindLabel(PropertiesIconKind kind);
    static QString sideTitle(PropertiesIconPosition position);
    static QString sideTooltip(PropertiesIconPosition position);
    static const QStringList &commonIconClasses();
    // The kinds that have a chip, in order.
    static const QList<PropertiesIconKind> &chipKinds();

signals:
    void stateChanged();

private:
    void sync();

    PropertiesIconWriter m_write;
    PropertiesElementSelection m_selection;
    bool m_hasSelection = false;
    PropertiesIconKind m_kind = PropertiesIconKind::none;
    PropertiesIconPosition m_position = PropertiesIconPosition::trailing;
    QString m_classDraft;
    QString m_svgDraft;
};
