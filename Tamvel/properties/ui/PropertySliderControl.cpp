/*
 * Lets the user drag a value within a range and shows it as text beside the slider. QSlider holds
 * whole numbers, so the logic translates between values and slider positions and keeps the value
 * itself. A move goes from the slider through valueAt to moveTo, and stateChanged leads back
 * through syncFromLogic to the knob and the label. A left press and its release mark the start and
 * end of a drag for the logic.
 */
#include "properties/ui/PropertySliderControl.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>

namespace {

// Tells when a press on the knob or the track begins and when it ends, and
// leaves the wheel to the scrolling panel around it.
class SliderTrack : public QSlider
{
    Q_OBJECT
public:
    SliderTrack()
        : QSlider(Qt::Horizontal)
    {
    }

signals:
    void pressBegan();
    void pressEnded();

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Sent before the base class handles the press, because a press on the track can move the
        // knob at once. The logic then knows of the drag before the first move arrives.
        if (event->button() == Qt::LeftButton)
            emit pressBegan();
        QSlider::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Here the base class goes first, so a change it makes on release still falls inside the
        // drag.
        QSlider::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton)
            emit pressEnded();
    }
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

} // namespace

PropertySliderControl::PropertySliderControl(const QString &property, double minimum, double maximum, double step,
                                             const QString &unit, PropertyValuesReport report, QWidget *parent)
    : QWidget(parent)
    , m_logic(new PropertySliderControlLogic(property, minimum, maximum, step, unit, std::move(report), this))
    , m_slider(new SliderTrack)
    , m_valueLabel(new QLabel)
{
    m_slider->setObjectName(QStringLiteral("propertySlider"));
    m_slider->setRange(0, m_logic->positionCount());
    // A tenth of the range, but at least 1: 100 positions give 10, while 5 would give 0 by
    // whole-number division and a page key would do nothing.
    m_slider->setPageStep(std::max(1, m_logic->positionCount() / 10));
    m_slider->setFixedHeight(16);
    m_slider->setStyleSheet(Theme::sheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; background: rgba(255, 255, 255, 0.14); border-radius: 1px; }"
        "QSlider::sub-page:horizontal { height: 3px; background: $accent; border-radius: 1px; }"
        "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -5px 0; border-radius: 6px;"
        " background: #e6e6ea; }")));

    QFont font = Theme::font(10, QFont::DemiBold);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    m_valueLabel->setFont(font);
    m_valueLabel->setObjectName(QStringLiteral("propertySliderValue"));
    QPalette palette = m_valueLabel->palette();
    palette.setColor(QPalette::WindowText, PropertiesStyle::secondary());
    m_valueLabel->setPalette(palette);
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the slider from changing length as the value gains or loses digits.
    m_valueLabel->setFixedWidth(44);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_slider, 1, Qt::AlignVCenter);
    layout->addWidget(m_valueLabel, 0, Qt::AlignVCenter);

    // The header knows the slider only as a QSlider. The cast is valid because the initialiser
    // list creates a SliderTrack.
    auto *track = static_cast<SliderTrack *>(m_slider);
    connect(track, &SliderTrack::pressBegan, m_logic, &PropertySliderControlLogic::beginDrag);
    connect(track, &SliderTrack::pressEnded, m_logic, &PropertySliderControlLogic::endDrag);
    // Keyboard steps arrive here too, without a beginDrag before them.
    connect(m_slider, &QSlider::valueChanged, m_logic,
            [this](int position) { m_logic->moveTo(m_logic->valueAt(position)); });
    connect(m_logic, &PropertySliderControlLogic::stateChanged, this, &PropertySliderControl::syncFromLogic);
    syncFromLogic();
}

QSize PropertySliderControl::sizeHint() const { return QSize(200, 22); }

void PropertySliderControl::syncFromLogic()
{
    const int position = m_logic->positionOf(m_logic->value());
    if (m_slider->value() != position) {
        // Without the blocker, setValue would emit valueChanged and moveTo would receive the value
        // of a slider position, replacing an exact value that lies between two positions.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(position);
        m_slider->update();
    }
    // Set even when the knob stays put, since two values can share a position and still read
    // differently.
    m_valueLabel->setText(m_logic->valueText());
}

#include "PropertySliderControl.moc"
