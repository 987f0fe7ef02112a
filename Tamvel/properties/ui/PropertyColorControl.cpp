/*
 * Ties a colour well, a text field and a transparent button to one colour logic. A pick, a
 * keystroke, Return or a press of the button goes into the logic, and its stateChanged signal
 * brings the outcome back through syncFromLogic(), which updates the well, the field and, when
 * this well owns it, the shared panel. Colours change form in toQColor() and fromQColor() on the
 * way, so the logic deals in CSSColor and the widgets in QColor.
 */
#include "properties/ui/PropertyColorControl.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesColorPanel.h"
#include "properties/ui/PropertyTextControl.h"

#include <QColorDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Holds a component within 0 to 1 for QColor: 1.2 becomes 1.0 and -0.1 becomes 0.0.
double unit(double component) { return std::clamp(component, 0.0, 1.0); }

} // namespace

PropertyColorControl::PropertyColorControl(const QStringList &properties, PropertyValuesReport report, QWidget *parent)
    : QWidget(parent)
    , m_logic(new PropertyColorControlLogic(properties, std::move(report), this))
    , m_well(new PropertyColorWell)
    , m_field(PropertyTextControl::makeField(10))
    , m_transparent(new PropertiesSymbolButton(QStringLiteral("circle.slash"), 11, QSize(18, 18)))
{
    m_well->setObjectName(QStringLiteral("propertyColorWell"));
    m_well->setToolTip(QStringLiteral("Pick a color"));
    m_field->setObjectName(QStringLiteral("propertyColorField"));
    m_transparent->setObjectName(QStringLiteral("propertyColorTransparent"));
    m_transparent->setToolTip(QStringLiteral("Make transparent"));
    auto *box = new PropertyFieldBackground(m_field);
    box->setFixedWidth(116);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_well, 0, Qt::AlignVCenter);
    layout->addWidget(box, 0, Qt::AlignVCenter);
    layout->addWidget(m_transparent, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    PropertiesStyle::leaveUndoToProject(m_field);
    // The guarded pointer turns a focus change that arrives after the logic is gone, as may happen
    // during teardown, into nothing.
    PropertiesStyle::followFocus(m_field, [logic = QPointer(m_logic)](bool focused) {
        if (logic)
            logic->setFocused(focused);
    });
    // textEdited fires for the user's typing and not for setText(), so the text syncFromLogic()
    // writes does not return as an edit.
    connect(m_field, &QLineEdit::textEdited, m_logic, &PropertyColorControlLogic::editText);
    connect(m_field, &QLineEdit::returnPressed, m_logic, &PropertyColorControlLogic::pressReturn);
    connect(m_transparent, &QAbstractButton::clicked, m_logic, &PropertyColorControlLogic::makeTransparent);
    connect(m_well, &PropertyColorWell::colorPicked, m_logic,
            [this](const QColor &color) { m_logic->pickColor(fromQColor(color)); });
    connect(m_logic, &PropertyColorControlLogic::stateChanged, this, &PropertyColorControl::syncFromLogic);
    syncFromLogic();
}

QColor PropertyColorControl::toQColor(const CSSColor &color)
{
    return QColor::fromRgbF(float(unit(color.red)), float(unit(color.green)), float(unit(color.blue)),
                            float(unit(color.alpha)));
}

CSSColor PropertyColorControl::fromQColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return CSSColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColorDialog *PropertyColorControl::colorPanel() { return PropertiesColorPanel::dialog(); }

PropertyColorControl *PropertyColorControl::colorPanelOwner()
{
    // The layout made the control the parent of its well, so the parent leads back to it. A well
    // placed in some other widget fails the cast and gives null, as does a panel without an owner.
    auto *well = qobject_cast<PropertyColorWell *>(PropertiesColorPanel::owner());
    return well ? qobject_cast<PropertyColorControl *>(well->parentWidget()) : nullptr;
}

void PropertyColorControl::syncFromLogic()
{
    const QColor color = toQColor(m_logic->color());
    m_well->setColor(color);
    // Setting equal text again would still move the cursor and drop the field's undo history, so
    // the field is written when the text differs.
    if (m_field->text() != m_logic->hexText()) {
        m_field->setText(m_logic->hexText());
        if (!m_field->hasFocus())
            m_field->setCursorPosition(0); // shows a long value from its start
    }
    // The open panel follows a value loaded from elsewhere.
    QColorDialog *panel = PropertiesColorPanel::dialog();
    // Compared as RGBA values because QColor's own equality also looks at the colour spec, and the
    // panel may hold the same colour as HSV. The blocker keeps the panel from announcing this move
    // as a change of colour.
    if (PropertiesColorPanel::owner() == m_well && panel && panel->currentColor().rgba64() != color.rgba64()) {
        const QSignalBlocker quiet(panel);
        panel->setCurrentColor(color);
    }
}
