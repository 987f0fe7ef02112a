/*
 * Connects the widgets of a background editor to a logic object that holds the colours, angle and
 * address and receives the report callback. User input travels from a widget to the logic, and the
 * logic's stateChanged brings the result back through syncFromLogic. That return path must not
 * look like user input, or the two would call each other, so it blocks or avoids the signals that
 * feed the slider and address back.
 */
#include "properties/ui/PropertyBackgroundControl.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertyColorControl.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Channels are fractions from 0 to 1, so a red of 1.0 becomes 255.
QColor toQColor(const CSSColor &color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

// The button is returned without a parent; the control takes ownership when the layout holding it
// is attached.
QPushButton *textButton(const QString &text, int weight, const QColor &color)
{
    auto *button = new QPushButton(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Without focus of its own, a click on the button leaves the keyboard in the field being typed
    // in.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(Theme::font(10, weight));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0 2px; }")
                              .arg(Theme::css(color)));
    return button;
}

} // namespace

PropertyBackgroundControl::PropertyBackgroundControl(const QString &property, PropertyValuesReport report,
                                                     PropertyColourPicker *picker, QWidget *parent)
    : QWidget(parent)
    , m_logic(new PropertyBackgroundControlLogic(property, std::move(report), this))
    , m_start(new PropertyColorWell(picker))
    , m_end(new PropertyColorWell(picker))
    , m_angle(new QSlider(Qt::Horizontal))
    , m_gradient(textButton(QStringLiteral("Gradient"), QFont::Bold, Theme::accent()))
    , m_url(new QLineEdit)
    , m_set(textButton(QStringLiteral("Set"), QFont::Bold, Theme::accent()))
    , m_none(textButton(QStringLiteral("None"), QFont::DemiBold, PropertiesStyle::secondary()))
{
    m_start->setToolTip(QStringLiteral("Start color"));
    m_end->setToolTip(QStringLiteral("End color"));
    m_angle->setRange(0, 360);
    m_angle->setSingleStep(1);
    m_angle->setFixedWidth(74);
    m_angle->setFocusPolicy(Qt::NoFocus);
    m_angle->setToolTip(QStringLiteral("Angle"));

    m_url->setFrame(false);
    QFont font = Theme::font(10, QFont::Medium);
    font.setFamily(QStringLiteral("monospace"));
    m_url->setFont(font);
    m_url->setPlaceholderText(QStringLiteral("image path or url"));
    m_url->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    auto *urlBox = new PropertyFieldBackground(m_url);
    urlBox->setFixedWidth(150);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *gradientRow = new QHBoxLayout;
    gradientRow->setSpacing(6);
    gradientRow->addWidget(m_start);
    gradientRow->addWidget(m_end);
    gradientRow->addWidget(m_angle);
    gradientRow->addWidget(m_gradient);
    gradientRow->addStretch(1);
    auto *imageRow = new QHBoxLayout;
    imageRow->setSpacing(6);
    imageRow->addWidget(urlBox);
    imageRow->addWidget(m_set);
    imageRow->addWidget(m_none);
    imageRow->addStretch(1);
    // Attaching the rows to the control's own layout makes the parentless widgets in them its
    // children.
    layout->addLayout(gradientRow);
    layout->addLayout(imageRow);

    // With the logic as context, the connection ends when the logic is destroyed, so the lambda
    // cannot reach it afterwards.
    connect(m_start, &PropertyColorWell::colorPicked, m_logic,
            [this](const QColor &color) { m_logic->setStartColor(PropertyColorControl::fromQColor(color)); });
    connect(m_end, &PropertyColorWell::colorPicked, m_logic,
            [this](const QColor &color) { m_logic->setEndColor(PropertyColorControl::fromQColor(color)); });
    connect(m_angle, &QSlider::valueChanged, m_logic, [this](int degrees) { m_logic->setAngle(degrees); });
    connect(m_gradient, &QPushButton::clicked, m_logic, &PropertyBackgroundControlLogic::applyGradient);
    // textEdited fires for typing only, not for setText, so syncFromLogic can fill the field
    // without the text coming back as an edit.
    connect(m_url, &QLineEdit::textEdited, m_logic, &PropertyBackgroundControlLogic::setUrlText);
    // Return in the address field and the Set button take the same path; typing alone only hands
    // the text to the logic.
    connect(m_url, &QLineEdit::returnPressed, m_logic, &PropertyBackgroundControlLogic::applyImage);
    connect(m_set, &QPushButton::clicked, m_logic, &PropertyBackgroundControlLogic::applyImage);
    connect(m_none, &QPushButton::clicked, m_logic, &PropertyBackgroundControlLogic::clear);
    connect(m_logic, &PropertyBackgroundControlLogic::stateChanged, this, &PropertyBackgroundControl::syncFromLogic);
    // The logic was constructed before stateChanged was connected, so its starting state has to be
    // fetched once by hand.
    syncFromLogic();
}

// The widgets are not touched here; they follow when the logic reports a changed state.
void PropertyBackgroundControl::setCSSValue(const QString &cssValue)
{
    m_logic->setCSSValue(cssValue);
}

void PropertyBackgroundControl::syncFromLogic()
{
    m_start->setColor(toQColor(m_logic->startColor()));
    m_end->setColor(toQColor(m_logic->endColor()));
    // The slider holds whole degrees, so the comparison drops any fraction: an angle of 45.5
    // matches a slider at 45 and nothing moves.
    if (m_angle->value() != int(m_logic->angle())) {
        // setValue emits valueChanged, which would send the shortened angle back to the logic as
        // if the user had dragged the slider.
        const QSignalBlocker quiet(m_angle);
        m_angle->setValue(int(m_logic->angle()));
    }
    // Setting equal text would still move the cursor to the end, which would disturb typing in the
    // middle of an address.
    if (m_url->text() != m_logic->urlText())
        m_url->setText(m_logic->urlText());
}
