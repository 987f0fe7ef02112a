/*
 * Builds a link button and one small text field per side or corner, each driven by its own field
 * logic, with a shared logic object above them. The widgets hold no values of their own: typing,
 * Return and focus go to the field logic, and its stateChanged writes the text back. Fields,
 * labels and field logics share one index, which is how a focus event finds the logic it belongs
 * to.
 */
#include "properties/ui/PropertyBoxSidesControl.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

PropertyBoxSidesControl::PropertyBoxSidesControl(const QStringList &properties, const QStringList &units,
                                                 bool cornerStyle, PropertyValuesReport report, QWidget *parent)
    : QWidget(parent)
    , m_logic(new PropertyBoxSidesControlLogic(properties, units, cornerStyle, std::move(report), this))
    , m_link(new PropertiesSymbolButton(QStringLiteral("link"), 9, QSize(20, 22)))
{
    setObjectName(QStringLiteral("propertyBoxSidesControl"));
    m_link->setFill(PropertiesStyle::quietFill(), 5, Theme::white(0.14));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(m_link, 0, Qt::AlignVCenter);

    QFont fieldFont = Theme::font(10, QFont::Medium);
    fieldFont.setFamily(QStringLiteral("monospace"));
    fieldFont.setStyleHint(QFont::Monospace);
    const QList<PropertySideFieldLogic *> &fields = m_logic->fields();
    // One column per field logic, in the logic's order; m_fields must be filled in that same order
    // for eventFilter to work.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        PropertySideFieldLogic *logic = fields[i];
        auto *field = new QLineEdit;
        field->setObjectName(QStringLiteral("side:") + logic->property());
        PropertiesStyle::leaveUndoToProject(field);
        field->setFrame(false);
        field->setFont(fieldFont);
        field->setAlignment(Qt::AlignCenter);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
        auto *box = new PropertyFieldBackground(field);
        // 40 wide where the panel has room; narrower rather than cut off where it has not.
        box->setMinimumWidth(30);
        box->setMaximumWidth(40);
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        QLabel *label = Theme::label(m_logic->label(i), 8, QFont::Bold, PropertiesStyle::tertiary());
        label->setAlignment(Qt::AlignHCenter);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(box);
        column->addWidget(label, 0, Qt::AlignHCenter);
        layout->addLayout(column);
        m_fields << field;
        m_labels << label;

        // The line edit has no focus signals to connect to, so the control watches its events
        // instead.
        field->installEventFilter(this);
        // Only typing emits textEdited, so text written back by the logic below does not return as
        // an edit.
        connect(field, &QLineEdit::textEdited, logic, &PropertyTypedFieldLogic::editText);
        connect(field, &QLineEdit::returnPressed, logic, &PropertyTypedFieldLogic::pressReturn);
        // The field is the context, so the connection ends with it. Equal text is skipped because
        // setText would move the cursor while the user types.
        connect(logic, &PropertyTypedFieldLogic::stateChanged, field, [field, logic] {
            if (field->text() != logic->text())
                field->setText(logic->text());
        });
    }
    // Takes up the spare width, which keeps the columns together at the left.
    layout->addStretch(1);
    connect(m_link, &QAbstractButton::clicked, m_logic, &PropertyBoxSidesControlLogic::toggleLinked);
    connect(m_logic, &PropertyBoxSidesControlLogic::linkedChanged, this, &PropertyBoxSidesControl::syncLink);
    // linkedChanged reports later changes only; the button's first look has to be set here.
    syncLink();
}

// The first call goes to show, each later one to setValues, so the logic can tell the initial
// display from an update. m_shown is never reset here.
void PropertyBoxSidesControl::setValues(const QMap<QString, QString> &values)
{
    if (!m_shown) {
        m_shown = true;
        m_logic->show(values);
    } else {
        m_logic->setValues(values);
    }
}

bool PropertyBoxSidesControl::eventFilter(QObject *watched, QEvent *event)
{
    // The cast serves only to compare addresses; an object that is not one of the fields gives -1
    // and is passed on untouched.
    const qsizetype position = m_fields.indexOf(static_cast<QLineEdit *>(watched));
    if (position >= 0) {
        if (event->type() == QEvent::FocusIn)
            m_logic->fields()[position]->setFocused(true);
        else if (event->type() == QEvent::FocusOut)
            m_logic->fields()[position]->setFocused(false);
    }
    // The event is not consumed, so the field still handles its own focus change, cursor included.
    return QWidget::eventFilter(watched, event);
}

// Symbol and help text come from the logic, while the colour is chosen here from the linked state.
void PropertyBoxSidesControl::syncLink()
{
    const bool linked = m_logic->isLinked();
    m_link->setSymbol(m_logic->linkSymbol());
    m_link->setSymbolColor(linked ? Theme::accent() : PropertiesStyle::secondary());
    m_link->setToolTip(m_logic->linkHelp());
}
