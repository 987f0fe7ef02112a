/*
 * Draws the compact model button and builds the popup list it opens. Controller changes pass
 * through bindToController into setInputs, which stores one snapshot in m_inputs; the label, size
 * hints, painting and the next list all read from it. A click opens the list through setShowMenu,
 * and a chosen row travels by modelChosen to select, which updates the snapshot and emits
 * modelSelected back to the controller. An open list keeps the inputs it was built with, so later
 * changes appear in it only when it is opened again.
 */
#include "models/ui/ModelPickerMenu.h"

#include "platform/PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include "models/CloudProviderSettings.h"
#include "models/ModelDiscoveryController.h"
#include "models/ModelPickerLogic.h"
#include "platform/ui/Theme.h"

#include "platform/ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace {

using namespace Theme;

// The product row emits this id, and both its checkmark and the button's accent look compare
// against it, so all of them have to share the one constant.
const QString tamvelAIID = QStringLiteral("tamvel-ai");

// The product mark, drawn as a template in the given colour.
void drawProductMark(QPainter &painter, const QRectF &box, const QColor &color)
{
    // The picker button goes on painting with the same painter, so the pen, brush and font set
    // here must not leak out.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with the box: 1.92 pixels for a 16-pixel box. Half of it falls outside the
    // ellipse, which the one-pixel inset below absorbs.
    painter.setPen(QPen(color, box.width() * 0.12));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    QFont f = font(box.height() * 0.5, QFont::Black);
    // The pixel size replaces the size passed to font(), tying the letter to the box: 16 gives 9
    // pixels, 13 gives 8, and it never falls below 6.
    f.setPixelSize(qMax(6, int(box.height() * 0.62)));
    painter.setFont(f);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("T"));
    painter.restore();
}

class ProductMark : public QWidget
{
public:
    ProductMark(QColor color, QWidget *parent)
        : QWidget(parent), m_color(color)
    {
        setFixedSize(18, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // A 16-pixel mark one pixel in from the left sits centred in the 18-pixel widget, the same
        // width as the icon column of ModelOptionRow.
        drawProductMark(painter, QRectF(1, 0, 16, 16), m_color);
    }

private:
    QColor m_color;
};

QLabel *sectionHeader(const QString &text, QWidget *parent)
{
    QLabel *header = label(text, 9, QFont::Bold, secondaryLabelText(), parent);
    header->setContentsMargins(8, 8, 8, 2);
    return header;
}

// The tagline wraps, so a row's height depends on its width. The options list relies on that when
// it measures itself with heightForWidth.
QWidget *titleStack(const QString &title, const QString &tagline, const QColor &titleColor,
                    const QColor &taglineColor, QWidget *parent)
{
    auto *stack = new QWidget(parent);
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(label(title, 12, QFont::Bold, titleColor, stack));
    column->addWidget(wrappingLabel(tagline, 10, QFont::Medium, taglineColor, stack));
    return stack;
}

// The product cloud AI row: always on an accent background, black text.
class TamvelAIOptionRow : public QAbstractButton
{
public:
    TamvelAIOptionRow(bool isSelected, QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 7, 8, 7);
        row->setSpacing(10);
        row->addWidget(new ProductMark(Qt::black, this), 0, Qt::AlignTop);
        row->addWidget(titleStack(QStringLiteral("Tamvel AI"), QStringLiteral("Tamvel's cloud models, matched to your plan."),
                                  Qt::black, QColor(0, 0, 0, 178), this),
                       1);
        // The checkmark is added only at construction; a row does not follow a later change of
        // selection.
        if (isSelected)
            row->addWidget(symbolLabel(QStringLiteral("checkmark"), Qt::black, 11, this), 0, Qt::AlignTop);
    }

protected:
    // QAbstractButton leaves painting to its subclasses. Only the background is drawn here; the
    // mark and the texts are child widgets that paint themselves on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, accent());
    }
};

} // namespace

ModelOptionRow::ModelOptionRow(const QString &symbolName, const QString &title, const QString &tagline,
                               bool isSelected, QWidget *parent)
    : QAbstractButton(parent)
    , m_isSelected(isSelected)
    , m_title(title)
{
    setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, as the title sits in a child label, so a screen reader
    // needs the name set here.
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    QLabel *icon = symbolLabel(symbolName, accent(), 13, this);
    // A fixed icon column keeps the titles aligned from row to row, however wide each symbol is.
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(titleStack(title, tagline, labelText(), secondaryLabelText(), this), 1);
    if (isSelected)
        row->addWidget(symbolLabel(QStringLiteral("checkmark"), accent(), 11, this), 0, Qt::AlignTop);
}

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    // Makes a click flip isChecked and emit toggled; the knob's position and the stored setting
    // both depend on it.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    painter.fillPath(path, isChecked() ? accent() : white(0.18));
    // The knob keeps a 2-pixel margin inside the track. For a 34 by 20 widget the track runs from
    // x 1 to 33 and is 18 high, so the knob is 14 wide and starts at 3 when off and at 17 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// Everything is built once from the inputs, and the final size is fixed at the end, after all rows
// exist. Qt::Popup makes the list a window of its own although it has a parent, and the parent
// still owns it.
ModelPickerOptionsMenu::ModelPickerOptionsMenu(const ModelPickerInputs &inputs, QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    applyDarkAppearance(this);
    setFrameShape(QFrame::StyledPanel);
    // Wires a row to modelChosen with its own copy of the id and hands the row back, so it can be
    // created and added in one expression. The list itself never changes the selection.
    const auto choosing = [this](QAbstractButton *row, const QString &id) {
        connect(row, &QAbstractButton::clicked, this, [this, id] { emit modelChosen(id); });
        return row;
    };

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);

    // This row and Auto are present whatever the inputs hold; the sections below appear only when
    // they have something to list.
    column->addWidget(choosing(new TamvelAIOptionRow(inputs.selectedModelID == tamvelAIID, content), tamvelAIID));
    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30); margin: 2px 0;"));
    column->addWidget(divider);
    column->addWidget(choosing(new ModelOptionRow(QStringLiteral("wand.and.stars"), QStringLiteral("Auto"),
                                                  QStringLiteral("Automatically picks the best model for each prompt."),
                                                  inputs.selectedModelID == QLatin1String("auto"), content),
                               QStringLiteral("auto")));

    if (!inputs.models.isEmpty()) {
        // The header texts are also kept in order in m_sectionHeaders, which sectionHeaders()
        // returns without searching the widgets.
        m_sectionHeaders << QStringLiteral("ON THIS COMPUTER");
        column->addWidget(sectionHeader(m_sectionHeaders.last(), content));
        for (const LocalAIModel &model : inputs.models) {
            column->addWidget(choosing(new ModelOptionRow(QStringLiteral("cpu"), model.displayName,
                                                          ModelPickerLogic::localModelTagline(model),
                                                          inputs.selectedModelID == model.id, content),
                                       model.id));
        }
    }

    if (!inputs.cloudProviders.isEmpty()) {
        m_sectionHeaders << QStringLiteral("CLOUD API MODELS");
        column->addWidget(sectionHeader(m_sectionHeaders.last(), content));
        auto *block = new QWidget(content);
        auto *row = new QHBoxLayout(block);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(wrappingLabel(QStringLiteral("Let Auto choose these models"), 11, QFont::Bold, labelText(), block));
        texts->addWidget(wrappingLabel(QStringLiteral("When on, Auto also routes to your connected cloud API keys for "
                                                      "the most capable model per prompt."),
                                       10, QFont::Medium, secondaryLabelText(), block));
        row->addLayout(texts, 1);
        m_autoCloudSwitch = new ToggleSwitch(block);
        // Set before the connection is made, so that loading the stored value does not emit into
        // the handler and write it straight back.
        m_autoCloudSwitch->setChecked(readAutoUsesCloudAPIs());
        connect(m_autoCloudSwitch, &QAbstractButton::toggled, this, [](bool on) { writeAutoUsesCloudAPIs(on); });
        row->addWidget(m_autoCloudSwitch, 0, Qt::AlignTop);
        column->addWidget(block);
    }

    for (const CloudAPIProvider provider : inputs.cloudProviders) {
        // Each configured provider gets its own header, after the shared block with the Auto
        // switch.
        m_sectionHeaders << CloudAPIProviders::displayName(provider).toUpper();
        column->addWidget(sectionHeader(m_sectionHeaders.last(), content));
        for (const QString &modelID : suggestedCloudModelIDs(provider)) {
            // The stored model lookup is handed over as a function, so the selection rule can
            // consult it itself.
            const bool selected =
                ModelPickerLogic::isCloudModelRowSelected(inputs.selectedModelID, provider, modelID, &storedCloudModelID);
            // The row shows the bare model id but emits an id built from provider and model, which
            // keeps the provider known to whoever receives the choice.
            column->addWidget(choosing(new ModelOptionRow(QStringLiteral("cloud"), modelID,
                                                          ModelPickerLogic::cloudModelTagline(modelID), selected, content),
                                       ModelPickerLogic::cloudSelectionID(provider, modelID)));
        }
    }
    column->addStretch(1);
    scroll->setWidget(content);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // 300 points wide and at most 420 tall; the wrapped text decides the height.
    constexpr int listWidth = 300;
    constexpr int maximumHeight = 420;
    int contentWidth = listWidth;
    // With content 380 tall the list stays 300 wide and 380 high. With 600 it exceeds the maximum,
    // so the scroll bar's width is taken off, say 14, leaving 286; narrower text may wrap onto
    // more lines, hence the second measurement. The window then stays 420 high and scrolls.
    int contentHeight = column->heightForWidth(contentWidth);
    if (contentHeight > maximumHeight) {
        contentWidth = listWidth - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        contentHeight = column->heightForWidth(contentWidth);
    }
    content->setFixedSize(contentWidth, contentHeight);
    // The frame is added on both sides so that its border does not eat into the 300-pixel
    // viewport.
    setFixedSize(listWidth + 2 * frameWidth(), qMin(maximumHeight, contentHeight) + 2 * frameWidth());
}

// Finds the rows at any depth. The Auto row is among them, but the product row is not, being a
// different class.
QList<ModelOptionRow *> ModelPickerOptionsMenu::rows() const
{
    return findChildren<ModelOptionRow *>();
}

QStringList ModelPickerOptionsMenu::sectionHeaders() const
{
    return m_sectionHeaders;
}

ModelPickerMenu::ModelPickerMenu(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(24);
    setAccessibleName(QStringLiteral("Model"));
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        // Thirty degrees every 80 milliseconds makes a full turn in 12 steps, just under a second.
        // The modulo keeps the angle from growing without end.
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        update();
    });
    // A click only ever opens. Closing comes from choosing a row or from the popup closing itself.
    connect(this, &QAbstractButton::clicked, this, [this] { setShowMenu(true); });
}

// Sets up the round trip: modelSelected goes to the controller, and its changed signal brings back
// a fresh snapshot. Call it once per picker, since each call adds connections and removes none.
void ModelPickerMenu::bindToController(ModelDiscoveryController *controller)
{
    QPointer<ModelDiscoveryController> guard(controller);
    const auto rebuild = [this, guard] {
        if (!guard)
            return;
        // The values are matched by position, so their order has to follow the fields of
        // ModelPickerInputs.
        setInputs({guard->runnableLocalModels(), guard->configuredCloudProviders(), guard->lastUsedLocalModelID(),
                   guard->selectedModelID(), guard->isScanning()});
    };
    connect(this, &ModelPickerMenu::modelSelected, controller, &ModelDiscoveryController::setSelectedModelID);
    connect(controller, &ModelDiscoveryController::changed, this, rebuild);
    // Fills the picker at once instead of leaving it blank until the controller first reports a
    // change.
    rebuild();
}

void ModelPickerMenu::setInputs(const ModelPickerInputs &inputs)
{
    m_inputs = inputs;
    // Starting a running QTimer restarts its interval, so a burst of changes during a scan could
    // hold the spinner still; hence the check for an active timer.
    if (inputs.isScanning && !m_spinner.isActive())
        m_spinner.start();
    else if (!inputs.isScanning)
        m_spinner.stop();
    // The tooltip carries the whole label, because the painted one may be elided.
    setToolTip(labelText());
    // Label and scanning state both enter the size hints, so the surrounding layout has to ask for
    // them again.
    updateGeometry();
    update();
}

QString ModelPickerMenu::labelText() const
{
    return ModelPickerLogic::pickerLabelText(m_inputs.selectedModelID, m_inputs.lastUsedLocalModelID, m_inputs.models);
}

void ModelPickerMenu::select(const QString &id)
{
    // Stored before the signal goes out. If a listener answers at once through setInputs, its
    // values then stand and are not overwritten by this id.
    m_inputs.selectedModelID = id;
    emit modelSelected(id);
    update();
}

ModelPickerMenu::~ModelPickerMenu()
{
    // A list, open or closing, reports its end to this picker: end each one
    // while the picker is still whole, not during QWidget's teardown of children.
    const auto menus = findChildren<ModelPickerOptionsMenu *>(Qt::FindDirectChildrenOnly);
    // Searching the children, not just m_menu, also catches a list that setShowMenu(false) has let
    // go of but that still waits for its deferred deletion.
    for (ModelPickerOptionsMenu *menu : menus) {
        disconnect(menu, nullptr, this, nullptr);
        delete menu;
    }
}

void ModelPickerMenu::setShowMenu(bool show)
{
    // Makes repeated calls harmless: asking to open while a list is up does not create a second
    // one.
    if (show == m_showMenu)
        return;
    m_showMenu = show;
    if (!show) {
        // This runs inside the list's own modelChosen signal, started by a click on one of its
        // rows. Deleting it directly would destroy the row while its click is still being handled.
        if (m_menu)
            m_menu->deleteLater();
        m_menu = nullptr;
        return;
    }
    m_menu = new ModelPickerOptionsMenu(m_inputs, this);
    connect(m_menu, &ModelPickerOptionsMenu::modelChosen, this, [this](const QString &id) {
        select(id);
        setShowMenu(false);
    });
    // Qt closes a popup on an outside click. This attribute turns that close into a deletion,
    // which fires the destroyed handler below, so the next click on the button can open a list
    // again.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // A click outside closes the popover through the same binding.
    connect(m_menu, &QObject::destroyed, this, [this] { m_showMenu = false; });
    // Near the bottom of the screen the list opens above the button.
    m_menu->adjustSize();
    const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    // The list is a separate window and is moved in global coordinates, so the button's rectangle
    // is converted too. With no screen at all, an empty rectangle is passed as the available area.
    m_menu->move(PopupPlacement::place(QRect(mapToGlobal(QPoint(0, 0)), size()), m_menu->size(),
                                       shown ? shown->availableGeometry() : QRect()));
    m_menu->show();
}

namespace {
// The label's widest run, 90 points, in the same scale as the label's 12-point font.
int labelMaximumWidth(const QWidget *widget)
{
    // There are 72 points to the inch, so at 96 dots per inch the limit is 120 pixels.
    return qRound(90.0 * widget->logicalDpiY() / 72.0);
}
} // namespace

QSize ModelPickerMenu::sizeHint() const
{
    // Whole pixels up: a label measured down to them would not fit the room it asked for.
    const QFontMetricsF metrics(Theme::font(12, QFont::DemiBold));
    const int text = qMin(labelMaximumWidth(this), int(std::ceil(metrics.horizontalAdvance(labelText()))));
    // Left margin 10, icon 13, gap 5, text, then 5 and 12 for the spinner while scanning, and
    // right margin 10. A label 50.2 wide counts as 51, giving 89, or 106 during a scan. shownLabel
    // and paintEvent repeat these numbers, so change them together.
    return {10 + 13 + 5 + text + (m_inputs.isScanning ? 5 + 12 : 0) + 10, 24};
}

QSize ModelPickerMenu::minimumSizeHint() const
{
    const QFontMetricsF metrics(Theme::font(12, QFont::DemiBold));
    // The text may shrink to 36 points, 48 pixels at 96 dots per inch, which makes the button 86
    // wide when idle. A label shorter than that keeps its own width, so it is never padded.
    const int shortest = qRound(36.0 * logicalDpiY() / 72.0);
    const int text = qMin(qMin(labelMaximumWidth(this), shortest), int(std::ceil(metrics.horizontalAdvance(labelText()))));
    return {10 + 13 + 5 + text + (m_inputs.isScanning ? 5 + 12 : 0) + 10, 24};
}

QString ModelPickerMenu::shownLabel() const
{
    // A narrow composer squeezes the button below its hint: elide to what is left.
    const int room = width() - (10 + 13 + 5) - 10 - (m_inputs.isScanning ? 5 + 12 : 0);
    // A button 100 wide leaves 62 pixels for text, or 45 while scanning. Below the width of the
    // fixed parts the room would turn negative, so it is held at 0.
    const qreal maximum = qMax(0, qMin(labelMaximumWidth(this), room));
    const QFontMetricsF metrics(Theme::font(12, QFont::DemiBold));
    const QString label = labelText();
    return metrics.horizontalAdvance(label) <= maximum ? label : metrics.elidedText(label, Qt::ElideRight, maximum);
}

void ModelPickerMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool product = m_inputs.selectedModelID == tamvelAIID;
    // The half-pixel inset centres the one-pixel outline on whole pixels, so it stays crisp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 7, 7);
    painter.fillPath(path, product ? accent() : subtleFill());
    painter.setPen(QPen(product ? withOpacity(accent(), 0.6) : white(0.08), 1));
    painter.drawPath(path);

    const QColor foreground = product ? QColor(Qt::black) : secondaryLabelText();
    qreal x = 10;
    const QRectF iconBox(x, (height() - 13) / 2.0, 13, 13);
    // The symbol pixmap is requested at the screen's pixel ratio to stay sharp on high-density
    // displays; the product mark is drawn as vectors and does not need that.
    if (product)
        drawProductMark(painter, iconBox, foreground);
    else
        painter.drawPixmap(iconBox.toRect(), SymbolIcon::pixmap(QStringLiteral("wand.and.stars"), foreground,
                                                                QSize(13, 13), devicePixelRatioF()));
    x += 13 + 5;

    const QFont labelFont = Theme::font(12, QFont::DemiBold);
    painter.setFont(labelFont);
    painter.setPen(foreground);
    const QString text = shownLabel();
    // Measured from the shown, possibly elided text, so the spinner follows directly after what is
    // actually visible.
    const qreal textWidth = QFontMetricsF(labelFont).horizontalAdvance(text);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    x += std::ceil(textWidth) + 5;

    if (m_inputs.isScanning) {
        painter.setPen(QPen(foreground, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise. The negated start angle makes
        // the spinner turn clockwise, and the 270-degree span leaves a quarter open so that the
        // motion can be seen.
        painter.drawArc(QRectF(x, (height() - 10) / 2.0, 10, 10), -m_spinnerAngle * 16, 270 * 16);
    }
}
