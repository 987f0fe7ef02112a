/*
 * Provides the typed field with its step buttons, and the length and number controls built on it.
 * Typing, Return, focus and steps go to a field logic, whose stateChanged signal writes the
 * resulting text back. The length control adds a unit and keyword menu between field and stepper.
 * Each control creates its logic first and passes it to a second constructor, which hands it to
 * the base and then becomes its parent.
 */
#include "properties/ui/PropertyLengthControl.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLineEdit *makeField()
{
    auto *field = new QLineEdit;
    field->setFrame(false);
    QFont font = Theme::font(11, QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    field->setFont(font);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    return field;
}

} // namespace

PropertyTypedFieldView::PropertyTypedFieldView(PropertyTypedFieldLogic *logic, int fieldWidth, QWidget *parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_field(makeField())
    , m_fieldBox(new PropertyFieldBackground(m_field))
    , m_stepper(new QWidget)
    , m_up(new PropertiesSymbolButton(QStringLiteral("chevron.up"), 7, QSize(13, 10)))
    , m_down(new PropertiesSymbolButton(QStringLiteral("chevron.down"), 7, QSize(13, 10)))
{
    m_fieldBox->setFixedWidth(fieldWidth);
    auto *stepLayout = new QVBoxLayout(m_stepper);
    stepLayout->setContentsMargins(0, 0, 0, 0);
    stepLayout->setSpacing(0);
    for (PropertiesSymbolButton *button : {m_up, m_down}) {
        button->setFill(PropertiesStyle::quietFill(), 3, Theme::white(0.16));
        stepLayout->addWidget(button);
    }
    m_up->setToolTip(QStringLiteral("Increase"));
    m_down->setToolTip(QStringLiteral("Decrease"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(m_fieldBox);
    layout->addWidget(m_stepper);
    layout->addStretch(1);

    PropertiesStyle::leaveUndoToProject(m_field);
    // Holds the logic weakly, because the field may still report a focus change while the control
    // is being destroyed.
    PropertiesStyle::followFocus(m_field, [logic = QPointer(m_logic)](bool focused) {
        if (logic)
            logic->setFocused(focused);
    });
    // textEdited leaves out changes made by setText(), so syncFromLogic() does not feed its own
    // text back as typing.
    connect(m_field, &QLineEdit::textEdited, logic, &PropertyTypedFieldLogic::editText);
    connect(m_field, &QLineEdit::returnPressed, logic, &PropertyTypedFieldLogic::pressReturn);
    connect(m_up, &QAbstractButton::clicked, logic, &PropertyTypedFieldLogic::increment);
    connect(m_down, &QAbstractButton::clicked, logic, &PropertyTypedFieldLogic::decrement);
    connect(logic, &PropertyTypedFieldLogic::stateChanged, this, [this] { syncFromLogic(); });
}

void PropertyTypedFieldView::setCSSValue(const QString &cssValue)
{
    // The first value takes show(), later ones setCSSValue(), which lets the logic tell the
    // initial load from an update.
    if (!m_shown) {
        m_shown = true;
        m_logic->show(cssValue);
    } else {
        m_logic->setCSSValue(cssValue);
    }
}

void PropertyTypedFieldView::syncFromLogic()
{
    // Equal text is left alone, since setText() would move the cursor of someone typing and clear
    // the undo history.
    if (m_field->text() != m_logic->text()) {
        m_field->setText(m_logic->text());
        // A value wider than the field reads from its start, as typed.
        if (!m_field->hasFocus())
            m_field->setCursorPosition(0);
    }
}

// Delegates so that one new logic can reach both the base class and this class's own m_logic. It
// has no parent yet, as this widget does not exist at that point.
PropertyLengthControl::PropertyLengthControl(const QString &property, const QStringList &units,
                                             const QStringList &keywords, PropertyValuesReport report, QWidget *parent)
    : PropertyLengthControl(new PropertyLengthControlLogic(property, units, keywords, std::move(report)), units, keywords,
                            parent)
{
}

PropertyLengthControl::PropertyLengthControl(PropertyLengthControlLogic *logic, const QStringList &units,
                                             const QStringList &keywords, QWidget *parent)
    : PropertyTypedFieldView(logic, 62, parent)
    , m_logic(logic)
    , m_unitMenu(new QToolButton)
{
    // From here the control owns the logic and deletes it with its other children.
    m_logic->setParent(this);
    m_unitMenu->setAutoRaise(true);
    m_unitMenu->setPopupMode(QToolButton::InstantPopup);
    m_unitMenu->setFixedWidth(44);
    m_unitMenu->setFont(Theme::font(10, QFont::DemiBold));
    m_unitMenu->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }"
                                             "QToolButton::menu-indicator { image: none; width: 0; }")
                                  .arg(Theme::css(PropertiesStyle::secondary())));
    auto *menu = new QMenu(m_unitMenu);
    for (const QString &unit : units) {
        QAction *action = menu->addAction(PropertyLengthControlLogic::unitItemTitle(unit));
        // The unit is copied, since the loop variable is a reference that is gone when the item is
        // chosen.
        connect(action, &QAction::triggered, m_logic, [this, unit] { m_logic->chooseUnit(unit); });
    }
    // Without keywords the menu ends after the units, with no stray separator.
    if (!keywords.isEmpty()) {
        menu->addSeparator();
        for (const QString &keyword : keywords) {
            QAction *action = menu->addAction(keyword);
            connect(action, &QAction::triggered, m_logic, [this, keyword] { m_logic->chooseKeyword(keyword); });
        }
    }
    m_unitMenu->setMenu(menu);
    auto *box = new PropertyFieldBackground(m_unitMenu);
    box->setFixedWidth(56);
    // The cast relies on the base constructor having installed a QHBoxLayout. Its items are field
    // box, stepper and stretch, so index 1 puts the unit box right after the field and moves the
    // stepper to index 2. A change to the base layout must be matched here.
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->insertWidget(1, box);
    // Repeated at the end of construction so that the unit button has its label before the first
    // value arrives.
    syncFromLogic();
}

// The unit label is refreshed on each sync, even when the field text stays the same, because
// choosing another unit may change just the label.
void PropertyLengthControl::syncFromLogic()
{
    PropertyTypedFieldView::syncFromLogic();
    m_unitMenu->setText(m_logic->unitMenuLabel());
}

// An absent minimum or maximum is passed on as an empty optional, not replaced by a number as the
// slider row does.
PropertyNumberControl::PropertyNumberControl(const QString &property, std::optional<double> minimum,
                                             std::optional<double> maximum, double step, PropertyValuesReport report,
                                             QWidget *parent)
    : PropertyNumberControl(new PropertyNumberControlLogic(property, minimum, maximum, step, std::move(report)), parent)
{
}

PropertyNumberControl::PropertyNumberControl(PropertyNumberControlLogic *logic, QWidget *parent)
    : PropertyTypedFieldView(logic, 72, parent)
    , m_logic(logic)
{
    // Takes ownership as the length control does; the base class keeps a plain pointer and does
    // not parent the logic.
    m_logic->setParent(this);
}
