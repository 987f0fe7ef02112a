/*
 * Edits a list of shadows as a column of cards, one per layer, with a button below to add another.
 * A card remembers only the id of its layer and sends edits to the shared logic under that id.
 * When the logic emits layersChanged, the control's sync matches cards to layers by id: it
 * refreshes the ones that remain, retires those whose layer is gone and builds cards for new ids.
 * Values written into the widgets during a refresh must not return to the logic as edits.
 */
#include "properties/ui/PropertyShadowControl.h"

#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertyColorControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Alpha is rounded to hundredths, unlike the other channels: 128 of 255 is about 0.502 and becomes
// 0.5.
CSSColor toCSSColor(const QColor &color)
{
    // Whole 8-bit steps, as the CSS text writes them.
    return {color.red() / 255.0, color.green() / 255.0, color.blue() / 255.0, std::round(color.alphaF() * 100) / 100};
}

} // namespace

// The layer is used only to fill the widgets. The card keeps its id and no reference, since the
// logic's list may change while the card lives.
PropertyShadowLayerEditor::PropertyShadowLayerEditor(PropertyShadowControlLogic *logic,
                                                     const PropertyShadowLayer &layer, QWidget *parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_id(layer.id)
    , m_well(new PropertyColorWell)
    , m_remove(new PropertiesSymbolButton(QStringLiteral("minus.circle"), 10, QSize(16, 16)))
{
    setObjectName(QStringLiteral("shadowLayer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    m_well->setToolTip(QStringLiteral("Shadow colour"));
    // Strong focus includes clicks, so using the well with the mouse also takes the focus out of a
    // number field.
    m_well->setFocusPolicy(Qt::StrongFocus);
    top->addWidget(m_well);
    connect(m_well, &PropertyColorWell::colorPicked, this,
            [this](const QColor &color) { m_logic->setColor(m_id, toCSSColor(color)); });
    // Without spread there is no inset box and m_inset stays null, so code that uses it has to
    // check first.
    if (logic->includeSpread()) {
        m_inset = new QCheckBox(QStringLiteral("Inset"));
        m_inset->setFont(Theme::font(10, QFont::Medium));
        top->addWidget(m_inset);
        connect(m_inset, &QCheckBox::toggled, this, [this](bool on) { m_logic->setInset(m_id, on); });
    }
    top->addStretch(1);
    m_remove->setToolTip(QStringLiteral("Remove this shadow"));
    top->addWidget(m_remove);
    connect(m_remove, &QAbstractButton::clicked, this, [this] { m_logic->removeShadowLayer(m_id); });
    layout->addLayout(top);

    auto *numbers = new QHBoxLayout;
    numbers->setSpacing(5);
    QFont fieldFont = Theme::font(10, QFont::Medium);
    fieldFont.setFamily(QStringLiteral("monospace"));
    fieldFont.setStyleHint(QFont::Monospace);
    for (const PropertyShadowControlLogic::Field field : logic->fields()) {
        auto *edit = new QLineEdit;
        edit->setObjectName(PropertyShadowControlLogic::fieldLabel(field));
        PropertiesStyle::leaveUndoToProject(edit);
        edit->setFrame(false);
        edit->setFont(fieldFont);
        edit->setAlignment(Qt::AlignCenter);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
        auto *box = new PropertyFieldBackground(edit);
        box->setFixedWidth(42);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(box, 0, Qt::AlignHCenter);
        column->addWidget(
            Theme::label(PropertyShadowControlLogic::fieldLabel(field), 8, QFont::Bold, PropertiesStyle::tertiary()), 0,
            Qt::AlignHCenter);
        numbers->addLayout(column);
        m_numbers.insert(field, edit);
        // The filter lets the card see each field lose focus, apart from Return, which has its own
        // connection below.
        edit->installEventFilter(this);
        // textEdited reports only changes made by the user. The setText calls in sync and
        // eventFilter do not emit it, so a refreshed field does not send its own text back to the
        // logic.
        connect(edit, &QLineEdit::textEdited, this,
                [this, field](const QString &text) { m_logic->editNumber(m_id, field, text); });
        connect(edit, &QLineEdit::returnPressed, m_logic, &PropertyShadowControlLogic::pressReturn);
    }
    numbers->addStretch(1);
    layout->addLayout(numbers);
    // Comes last because sync walks m_numbers and checks m_inset, which the code above fills in.
    sync(layer);
}

void PropertyShadowLayerEditor::sync(const PropertyShadowLayer &layer)
{
    m_well->setColor(PropertyColorControl::toQColor(layer.color));
    if (m_inset && m_inset->isChecked() != layer.isInset) {
        // toggled also fires when code changes the box. Unblocked, a refresh would call setInset
        // as if the user had clicked.
        const QSignalBlocker quiet(m_inset);
        m_inset->setChecked(layer.isInset);
    }
    for (auto it = m_numbers.cbegin(); it != m_numbers.cend(); ++it) {
        QLineEdit *edit = it.value();
        const QString text = PropertyShadowControlLogic::fieldText(layer, it.key());
        // Equal text is left alone, since setText drops the selection and the field's undo history
        // even when nothing changes.
        if (!edit->hasFocus() && edit->text() != text)
            edit->setText(text);
    }
}

// Watches the number fields for loss of focus. The event is then passed on to the base class, so
// the field still does its own focus handling.
bool PropertyShadowLayerEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        for (auto it = m_numbers.cbegin(); it != m_numbers.cend(); ++it) {
            if (it.value() != watched)
                continue;
            // Must run before the layers are read, so that the field is filled from the state this
            // call leaves behind. If the layer is no longer in the list, the loop finds no match
            // and the field keeps its text.
            m_logic->finishEditing();
            // The field shows the number it holds once the user is done with it.
            for (const PropertyShadowLayer &layer : m_logic->layers())
                if (layer.id == m_id)
                    it.value()->setText(PropertyShadowControlLogic::fieldText(layer, it.key()));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PropertyShadowLayerEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Black at 46 of 255, about 18 percent, so the panel behind shows through as a darker card.
    painter.setBrush(QColor(0, 0, 0, 46));
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
}

PropertyShadowControl::PropertyShadowControl(const QString &property, bool isText, PropertyValuesReport report,
                                             QWidget *parent)
    : QWidget(parent)
    , m_logic(new PropertyShadowControlLogic(property, isText, std::move(report), this))
    , m_cardLayout(new QVBoxLayout)
{
    setObjectName(QStringLiteral("propertyShadowControl"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(6);
    // Cards have a layout of their own, so a card's position in it equals its layer's index and
    // the add button does not count.
    layout->addLayout(m_cardLayout);

    auto *add = new QToolButton;
    add->setText(QStringLiteral("Add Shadow"));
    add->setIcon(SymbolIcon::icon(QStringLiteral("plus.circle"), Theme::accent()));
    add->setIconSize(QSize(11, 11));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    add->setCursor(Qt::PointingHandCursor);
    add->setFont(Theme::font(10, QFont::DemiBold));
    add->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }")
                           .arg(Theme::css(Theme::accent())));
    m_add = add;
    layout->addWidget(add, 0, Qt::AlignLeft);
    connect(add, &QAbstractButton::clicked, m_logic, &PropertyShadowControlLogic::addShadowLayer);
    // The constructor builds no cards. The first ones appear when the logic emits this signal.
    connect(m_logic, &PropertyShadowControlLogic::layersChanged, this, &PropertyShadowControl::sync);
}

void PropertyShadowControl::setCSSValue(const QString &cssValue)
{
    // The flag is set before show is called, so a value handed in while show is still running
    // takes the later route and does not show the control twice.
    if (!m_shown) {
        m_shown = true;
        m_logic->show(cssValue);
    } else {
        m_logic->setCSSValue(cssValue);
    }
}

// Brings the cards in line with the layers in two passes: the first sorts the old cards into kept
// and retired, the second walks the layers in order and builds the new list.
void PropertyShadowControl::sync()
{
    const QList<PropertyShadowLayer> &layers = m_logic->layers();
    QSet<QUuid> shown;
    for (const PropertyShadowLayer &layer : layers)
        shown.insert(layer.id);
    QHash<QUuid, PropertyShadowLayerEditor *> previous;
    for (PropertyShadowLayerEditor *card : std::as_const(m_cards)) {
        if (shown.contains(card->layerID())) {
            previous.insert(card->layerID(), card);
            continue;
        }
        // Deleted later: the click that removed a layer comes from its card.
        m_cardLayout->removeWidget(card);
        // The card lives on until the event loop deletes it, so it is hidden now and does not
        // linger on screen outside the layout.
        card->hide();
        card->deleteLater();
    }
    QList<PropertyShadowLayerEditor *> cards;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        // take gives null for an id without a card, which marks a new layer. It also removes the
        // entry, so one card cannot be handed out twice.
        PropertyShadowLayerEditor *card = previous.take(layers[i].id);
        if (card) {
            card->sync(layers[i]);
        } else {
            // Layers keep their order, so a new card goes in at its own place.
            card = new PropertyShadowLayerEditor(m_logic, layers[i]);
            // With cards A and B and layers A, C, B, the new card C goes in at 1 and moves B to 2,
            // where the next turn expects it.
            m_cardLayout->insertWidget(int(i), card);
        }
        cards << card;
    }
    // Replaces the list in layer order and so drops the pointers to cards waiting for deletion.
    m_cards = cards;
}
