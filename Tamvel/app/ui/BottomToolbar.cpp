/*
 * Draws the bottom row of controls and reports clicks as commandIssued or deviceModeChosen
 * signals; it changes no project itself. A state handed to setState becomes a wanted list of
 * items, and updateRow rebuilds the row only when the controls or their commands differ, then
 * brings each slot up to date through showItem. The autosave control takes a path of its own,
 * updateAutosaveControl, because its text changes every second. Both paths compare with what was
 * last shown and skip work such as parsing style sheets when nothing differs. A separate line
 * above the row appears while a render reports a status.
 */
#include "app/ui/BottomToolbar.h"

#include "workspace/ProjectWorkspace.h"

#include "platform/ui/Theme.h"
#include "platform/ui/SymbolIcon.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStaticText>
#include <QToolButton>

#include <algorithm>

using namespace BottomToolbarModel;

namespace {
const QColor secondaryText(170, 170, 180);

// Builds the sheet for the row's ordinary buttons. The $accent(...) marks stay in the text for
// Theme::sheet, which every result goes through. Icon-only buttons have a fixed size of 30 by 24,
// so they get no padding: 8 pixels on each side would leave 14 for a 15-pixel icon.
QString buttonStyle(bool active, bool iconOnly = false)
{
    const QString fill = active ? QStringLiteral("$accent(0.22)") : QStringLiteral("rgba(255,255,255,0.06)");
    const QString border = active ? QStringLiteral("$accent(0.7)") : QStringLiteral("rgba(255,255,255,0.08)");
    const QString text = active ? Theme::accentName() : QStringLiteral("#d8d8e0");
    return Theme::sheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 6px; color: %3;"
                                       " padding: %4; font-size: 12px; font-weight: 600; }"
                                       "QToolButton:hover { background: rgba(255,255,255,0.12); }")
                            .arg(fill, border, text, iconOnly ? QStringLiteral("0") : QStringLiteral("0 8px")));
}

// Enables the widget, or disables it and draws it at 40% opacity. A widget owns its graphics
// effect and deletes it when another or null is set, so nothing is freed here.
void dim(QWidget *widget, bool enabled)
{
    widget->setEnabled(enabled);
    if (enabled) {
        widget->setGraphicsEffect(nullptr);
    } else if (!widget->graphicsEffect()) {
        // Made only when the widget has no effect yet, so dimming a dimmed widget again allocates
        // nothing.
        auto *effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(0.4);
        widget->setGraphicsEffect(effect);
    }
}

// Style sheets are parsed and the widget polished again on every set.
void restyle(QWidget *widget, const QString &sheet)
{
    // Comparing the text first makes repeated calls with the same look cost no more than a string
    // comparison.
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// The autosave status, whose text changes every second: each run of letters
// and each digit is laid out once and then only drawn, so a tick costs no
// text shaping.
class CountdownLabel : public QLabel
{
public:
    // Its colour is drawn, not styled: the saved flash costs a repaint, not a
    // style sheet parsed and the label polished again.
    void setColor(const QColor &color)
    {
        // The same colour again asks for no repaint.
        if (color == m_color)
            return;
        m_color = color;
        update();
    }

protected:
    // Replaces QLabel's own painting, so alignment, indent and rich text play no part: the text is
    // drawn as one plain line from the left edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        // Until setColor is called m_color is invalid, and the label's palette colour is used
        // instead.
        painter.setPen(m_color.isValid() ? m_color : palette().color(foregroundRole()));
        const QString shown = text();
        const QFontMetricsF metrics(font());
        // A static text is placed by its top left corner, not its baseline, so half of the spare
        // height is all that centres it.
        QPointF at(contentsRect().left(), contentsRect().top() + (contentsRect().height() - metrics.height()) / 2);
        // Cuts the text into runs. A digit is a run by itself and other characters are gathered up
        // to the next digit, so "in 12 s" becomes "in ", "1", "2" and " s". When 12 turns to 11,
        // both digits come from the cache and nothing is laid out.
        for (qsizetype start = 0, end = 0; start < shown.size(); start = end) {
            end = start + 1;
            if (!shown[start].isDigit())
                while (end < shown.size() && !shown[end].isDigit())
                    ++end;
            const QString run = shown.mid(start, end - start);
            auto cached = m_runs.find(run);
            if (cached == m_runs.end()) {
                QStaticText laidOut(run);
                laidOut.setTextFormat(Qt::PlainText);
                // Prepared with the label's font, the one the painter uses; with another font the
                // layout would be made again at drawing.
                laidOut.prepare(QTransform(), font());
                cached = m_runs.insert(run, {laidOut, metrics.horizontalAdvance(run)});
            }
            painter.drawStaticText(at, cached->text);
            // The pen moves on by the stored width, so each run starts where the one before it
            // ended.
            at.rx() += cached->advance;
        }
    }
    void changeEvent(QEvent *event) override
    {
        // Cached layouts and widths belong to the font they were made with; kept after a font
        // change, they would put the runs at wrong distances.
        if (event->type() == QEvent::FontChange)
            m_runs.clear();
        QLabel::changeEvent(event);
    }

private:
    // A laid-out run and how far it moves the pen.
    struct Run
    {
        QStaticText text;
        qreal advance = 0;
    };
    // Keyed by the run's own text, so a digit is shared by every place it stands in.
    QHash<QString, Run> m_runs;
    QColor m_color;
};

QWidget *separator()
{
    auto *line = new QWidget;
    line->setFixedSize(1, 18);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.14);"));
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(line);
    return holder;
}
} // namespace

// Sets up the render line above the row, hidden, and fills the row from the default state so that
// it has its controls before the first setState. m_row starts without a parent and gets one when
// the column takes it in.
BottomToolbar::BottomToolbar(QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A running render's line: which page, how long the rest takes, and its Stop.
    m_renderLine = new QWidget(this);
    auto *line = new QHBoxLayout(m_renderLine);
    line->setContentsMargins(10, 4, 10, 0);
    line->setSpacing(6);
    line->addStretch(1);
    m_renderStatus = new QLabel(m_renderLine);
    m_renderStatus->setTextFormat(Qt::PlainText);
    m_renderStatus->setObjectName(QStringLiteral("renderPreviewStatus"));
    m_renderStatus->setStyleSheet(QStringLiteral("color: #d8d8de; font-size: 12px;"));
    line->addWidget(m_renderStatus);
    line->addWidget(stopButton(QStringLiteral("stopRenderingButton"), QStringLiteral("Stop Rendering"),
                               QStringLiteral("Stop rendering — The PDF holds the pages rendered so far."),
                               Command::stopRenderPreview));
    // Hidden explicitly, because setState compares isHidden() with whether a render is running.
    m_renderLine->hide();
    column->addWidget(m_renderLine);
    column->addLayout(m_row);
    // Tight enough that the whole row, countdown included, fits a 1280-wide window.
    m_row->setContentsMargins(10, 4, 10, 4);
    m_row->setSpacing(6);
    setFixedHeight(rowHeight);
    // The countdown repaints its label every second; an opaque row keeps that
    // repaint to the label's own few pixels instead of the window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    updateRow();
}

// Makes a button without a parent; the caller adds it to a layout, which adopts it. The command is
// captured by value, so the button needs no slot in m_slots and works outside the row too.
QToolButton *BottomToolbar::stopButton(const QString &objectName, const QString &accessibleName, const QString &tooltip,
                                      Command command)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setText(QStringLiteral("Stop"));
    button->setAccessibleName(accessibleName);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { color: #d8d8de; font-size: 12px; padding: 0 4px; }"));
    connect(button, &QToolButton::clicked, this, [this, command] { emit commandIssued(command); });
    return button;
}

void BottomToolbar::setState(const State &state, PreviewDeviceMode deviceMode, const AutosaveState &autosave)
{
    // Worked out before the members are overwritten, since it compares the new values with the old
    // ones. Autosave is left out on purpose of the test: a tick alone must not go through the
    // whole row.
    const bool rowChanged = !m_built || !(state == m_state) || deviceMode != m_deviceMode;
    m_state = state;
    m_deviceMode = deviceMode;
    m_autosave = autosave;
    m_renderStatus->setText(state.renderPreviewStatus);
    const bool rendering = !state.renderPreviewStatus.isEmpty();
    // True when the line's visibility is out of step: hidden while rendering, or not hidden with
    // no render. isHidden() tells the widget's own flag, so this also holds before the window is
    // shown. The height goes from 34 to 56 and back, and only on such a change.
    if (m_renderLine->isHidden() == rendering) {
        m_renderLine->setVisible(rendering);
        setFixedHeight(rendering ? rowHeight + renderLineHeight : rowHeight);
    }
    // The countdown ticks every second: only the autosave control follows it.
    if (rowChanged)
        updateRow();
    else
        updateAutosaveControl();
}

void BottomToolbar::setAutosave(const AutosaveState &autosave)
{
    // Stored as well as shown, so that a row rebuilt later shows the latest autosave state.
    m_autosave = autosave;
    updateAutosaveControl();
}

// Decides between updating in place and rebuilding. A new title, icon or enabled flag keeps the
// widgets; another control or command at any place, or another number of items, rebuilds the row.
void BottomToolbar::updateRow()
{
    m_built = true;
    const QList<Item> wanted = items(m_state);
    // With unequal sizes the loop below never starts, so both lists can be indexed by i.
    bool sameControls = wanted.size() == m_slots.size();
    for (qsizetype i = 0; sameControls && i < wanted.size(); ++i)
        sameControls = wanted.at(i).control == m_slots.at(i).item.control
                       && wanted.at(i).command == m_slots.at(i).item.command;
    if (!sameControls)
        buildRow(wanted);
    // From here m_slots and wanted have the same length and order, whichever way was taken.
    for (qsizetype i = 0; i < wanted.size(); ++i)
        showItem(m_slots[i], wanted.at(i));
    updateAutosaveControl();
}

// Empties the row and makes a control for each wanted item. The new slots hold only the control
// and the command and are not marked as shown, so the showItem calls that follow fill in
// everything else.
void BottomToolbar::buildRow(const QList<Item> &wanted)
{
    // takeAt hands over the layout item, which must be deleted here; deleting it leaves its widget
    // alive. A stretch has no widget and needs only that delete.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // A control may go from inside its own click: detach now, delete later.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_slots.clear();
    for (const Item &item : wanted) {
        // All slots are added before any control is made: makeControl holds a reference into
        // m_slots, which a growing list could move.
        Slot slot;
        slot.item.control = item.control;
        slot.item.command = item.command;
        m_slots << slot;
    }
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i).item.control == Control::flexibleSpace) {
            m_row->addStretch(1);
            continue;
        }
        makeControl(i);
        m_row->addWidget(m_slots.at(i).widget);
    }
}

// Creates the widgets of one slot and connects them, with only what stays the same for the slot's
// life. What depends on the item's state is left to showItem, or to updateAutosaveControl for the
// autosave control.
void BottomToolbar::makeControl(qsizetype index)
{
    Slot &slot = m_slots[index];
    // The command is looked up at the click: a slot's control lives as long as the row.
    const auto issue = [this, index] { emit commandIssued(m_slots.at(index).item.command); };
    switch (slot.item.control) {
    case Control::separator:
        slot.widget = separator();
        return;
    case Control::labeled:
    case Control::cleanup:
        slot.button = new QToolButton;
        slot.button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        slot.button->setFixedHeight(24);
        connect(slot.button, &QToolButton::clicked, this, issue);
        slot.widget = slot.button;
        return;
    case Control::toggle:
    case Control::iconOnly:
        slot.button = new QToolButton;
        slot.button->setFixedSize(30, 24);
        slot.button->setIconSize(QSize(15, 15));
        connect(slot.button, &QToolButton::clicked, this, issue);
        slot.widget = slot.button;
        return;
    case Control::previewResolution: {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("previewResolution"));
        auto *layout = new QHBoxLayout(box);
        layout->setSpacing(4);
        box->setFixedHeight(24);
        slot.button = new QToolButton;
        slot.button->setFixedSize(30, 22);
        slot.button->setAutoRaise(true);
        slot.button->setAccessibleName(QStringLiteral("Website Preview"));
        // The toggle sends togglePreview whatever the item's command is, unlike the buttons
        // connected to issue.
        connect(slot.button, &QToolButton::clicked, this, [this] { emit commandIssued(Command::togglePreview); });
        layout->addWidget(slot.button);
        slot.divider = new QWidget;
        slot.divider->setFixedSize(1, 16);
        slot.divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.18);"));
        layout->addWidget(slot.divider);
        // showItem finds each device's mode by its position, so this order must match its modes
        // array.
        for (PreviewDeviceMode mode : {PreviewDeviceMode::desktop, PreviewDeviceMode::tablet, PreviewDeviceMode::mobile}) {
            auto *device = new QToolButton;
            device->setFixedSize(24, 20);
            device->setAutoRaise(true);
            device->setToolTip(previewDeviceModeHelp(mode));
            device->setAccessibleName(previewDeviceModeLabel(mode));
            connect(device, &QToolButton::clicked, this, [this, mode] { emit deviceModeChosen(mode); });
            layout->addWidget(device);
            slot.devices << device;
        }
        slot.widget = box;
        return;
    }
    case Control::autosave: {
        auto *box = new QWidget;
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(7);
        // Kept through a QLabel pointer but always made as a CountdownLabel; updateAutosaveControl
        // casts it back on that ground.
        m_autosaveStatus = new CountdownLabel;
        m_autosaveStatus->setTextFormat(Qt::PlainText);
        m_autosaveStatus->setObjectName(QStringLiteral("autosaveStatus"));
        m_autosaveStatus->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600;"));
        layout->addWidget(m_autosaveStatus);
        // Shown while a long save writes: the files not yet written stay unsaved.
        m_stopSaving = stopButton(QStringLiteral("stopSavingButton"), QStringLiteral("Stop Saving"),
                                  QStringLiteral("Stop saving — The files not written yet keep their unsaved changes."),
                                  Command::stopSaving);
        layout->addWidget(m_stopSaving);
        m_autosaveSwitch = new QToolButton;
        m_autosaveSwitch->setObjectName(QStringLiteral("autosaveSwitch"));
        m_autosaveSwitch->setFixedSize(38, 21);
        m_autosaveSwitch->setCheckable(true);
        m_autosaveSwitch->setAccessibleName(QStringLiteral("Autosave"));
        m_autosaveKnob = new QWidget(m_autosaveSwitch);
        // Lets clicks on the knob reach the switch beneath it.
        m_autosaveKnob->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(m_autosaveSwitch, &QToolButton::clicked, this, issue);
        layout->addWidget(m_autosaveSwitch);
        m_shownAutosave.reset(); // a new control shows nothing yet
        slot.widget = box;
        return;
    }
    case Control::flexibleSpace:
        return;
    }
}

// Brings a slot's widgets in line with its item, and returns at once if they already show it.
void BottomToolbar::showItem(Slot &slot, const Item &item)
{
    // The device mode is not part of the item, so the preview control compares it separately; for
    // other controls a new mode changes nothing.
    if (slot.shown && slot.item == item
        && (item.control != Control::previewResolution || slot.shownDeviceMode == m_deviceMode))
        return;
    slot.shown = true;
    slot.item = item;
    slot.shownDeviceMode = m_deviceMode;
    QToolButton *button = slot.button;
    switch (item.control) {
    case Control::separator:
    case Control::flexibleSpace:
        return;
    case Control::labeled:
    case Control::cleanup: {
        const bool active = item.isOn || item.isFlashing;
        button->setText(item.title);
        button->setIcon(SymbolIcon::icon(item.symbol, active ? Theme::accent() : QColor(216, 216, 224)));
        restyle(button, buttonStyle(active));
        button->setToolTip(item.tooltip);
        button->setAccessibleName(item.title);
        dim(button, item.enabled);
        return;
    }
    case Control::toggle:
    case Control::iconOnly: {
        button->setToolTip(item.tooltip);
        button->setAccessibleName(item.title);
        const bool active = item.control == Control::toggle && item.isOn;
        restyle(button, buttonStyle(active, true));
        // While loading, an ellipsis stands in for the icon and the button takes no clicks. The
        // effect is removed so that the ellipsis is drawn at full strength, even if the button was
        // dimmed before.
        if (item.isLoading) {
            button->setIcon(QIcon());
            button->setText(QStringLiteral("…"));
            button->setGraphicsEffect(nullptr);
            button->setEnabled(false);
        } else {
            button->setText(QString());
            button->setIcon(SymbolIcon::icon(item.symbol, active ? Theme::accent() : secondaryText));
            // A toggle stays enabled whatever item.enabled says; only icon-only buttons are dimmed
            // by it.
            dim(button, item.control == Control::toggle || item.enabled);
        }
        return;
    }
    case Control::previewResolution: {
        QWidget *box = slot.widget;
        // The side margins make room for the accent border around the device buttons; switched
        // off, the box is just the toggle.
        box->layout()->setContentsMargins(item.isOn ? 5 : 0, 0, item.isOn ? 5 : 0, 0);
        restyle(box, item.isOn ? Theme::sheet(QStringLiteral("#previewResolution { background: $accent(0.22);"
                                                             " border: 1px solid $accent(0.7); border-radius: 6px; }"))
                               : QStringLiteral("#previewResolution { background: rgba(255,255,255,0.06);"
                                                " border: 1px solid rgba(255,255,255,0.08); border-radius: 6px; }"));
        button->setToolTip(item.tooltip);
        button->setIcon(SymbolIcon::icon(item.symbol, item.isOn ? QColor(250, 250, 255) : secondaryText));
        // A device button that hides while it has the focus hands it to the toggle.
        const bool deviceFocused = std::any_of(slot.devices.cbegin(), slot.devices.cend(),
                                               [](QToolButton *device) { return device->hasFocus(); });
        if (!item.isOn && deviceFocused)
            button->setFocus(Qt::OtherFocusReason);
        // Divider and device buttons show only while the preview is on.
        slot.divider->setVisible(item.isOn);
        const PreviewDeviceMode modes[] = {PreviewDeviceMode::desktop, PreviewDeviceMode::tablet, PreviewDeviceMode::mobile};
        for (qsizetype i = 0; i < slot.devices.size(); ++i) {
            QToolButton *device = slot.devices.at(i);
            const bool selected = modes[i] == m_deviceMode;
            device->setIcon(SymbolIcon::icon(deviceSymbol(modes[i]), selected ? QColor(20, 20, 24) : QColor(220, 220, 228)));
            restyle(device, selected ? QStringLiteral("QToolButton { background: white; border-radius: 5px; }")
                                     : QStringLiteral("QToolButton { background: transparent; }"));
            device->setVisible(item.isOn);
        }
        return;
    }
    case Control::autosave:
        return; // follows m_autosave, below
    }
}

// Updates the autosave control in three stages, each reached less often: the text on every call,
// then the colour, Stop button and switch state when anything but the numbers changed, and last
// the switch's look and the label's width when it goes on or off.
void BottomToolbar::updateAutosaveControl()
{
    // Null when the row has had no autosave control, or its widget has been deleted.
    if (!m_autosaveStatus)
        return;
    const bool on = isAutosaveShownOn(m_autosave);
    m_autosaveStatus->setText(autosaveStatusText(m_autosave));
    // The countdown and a save's progress call this often: the rest only follows other changes.
    AutosaveState shown = m_autosave;
    // Numbers that change all the time are levelled before comparing: 12 and 11 seconds left both
    // become 0 and count as equal. Progress becomes 0 only when there is one, so the start and end
    // of a save still count as changes and show or hide the Stop button.
    shown.secondsRemaining = 0;
    if (shown.saveProgress)
        shown.saveProgress = 0;
    if (m_shownAutosave == shown)
        return;
    // False for a newly made control, whose m_shownAutosave is empty, so its styles and sizes are
    // set at least once.
    const bool sameSwitch = m_shownAutosave && isAutosaveShownOn(*m_shownAutosave) == on;
    m_shownAutosave = shown;
    const bool accent = m_autosave.hasProject && m_autosave.isShowingSavedFlash;
    static_cast<CountdownLabel *>(m_autosaveStatus.data())->setColor(accent ? Theme::accent() : QColor(0xa0, 0xa0, 0xaa));
    m_stopSaving->setVisible(m_autosave.hasProject && m_autosave.saveProgress.has_value());
    // setChecked emits toggled but not clicked, so following the state issues no command.
    m_autosaveSwitch->setChecked(on);
    // Disabled, its tooltip still shows: it says why.
    m_autosaveSwitch->setEnabled(!(m_autosave.hasProject && m_autosave.isReadOnly));
    m_autosaveSwitch->setToolTip(autosaveTooltip(m_autosave));
    // The rest follows the switch alone (a saved flash leaves it as it was).
    if (sameSwitch)
        return;
    restyle(m_autosaveSwitch,
        on ? Theme::sheet(QStringLiteral("QToolButton { background: $accent(0.35); border: 1px "
                                         "solid $accent(0.55); border-radius: 10px; }"))
           : QStringLiteral("QToolButton { background: rgba(255,255,255,0.06); border: 1px "
                            "solid rgba(255,255,255,0.08); border-radius: 10px; }"));
    // The knob is 17 wide in a switch of 38: at 2 when off, at 19 when on, which leaves 2 pixels
    // at the right (19 + 17 = 36).
    m_autosaveKnob->setGeometry(on ? 19 : 2, 2, 17, 17);
    restyle(m_autosaveKnob,
        QStringLiteral("background: %1; border-radius: 8px;")
            .arg(on ? Theme::accentName() : QStringLiteral("#8e8e96")));
    // At a fixed size, a new text every second never lays the row out again:
    // as wide as the widest text the label can show, every digit the widest.
    m_autosaveStatus->ensurePolished();
    // Read after polishing, because the label's font size and weight come from its style sheet.
    const QFontMetrics metrics = m_autosaveStatus->fontMetrics();
    QChar widestDigit = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QChar(digit);
    int width = 0;
    const auto status = [](bool hasProject, bool flash, bool isOn, int seconds, std::optional<double> progress) {
        return autosaveStatusText({.isOn = isOn, .secondsRemaining = seconds, .isShowingSavedFlash = flash,
                                   .hasProject = hasProject, .saveProgress = progress});
    };
    // The candidates: no project, the saved flash, autosave off, the full countdown, a save with
    // progress 1.0 and the unsaved-edits flash. A new kind of status text belongs in this list, or
    // the label may cut it off.
    for (QString text : {status(false, false, on, 0, {}), status(true, true, on, 0, {}), status(true, false, false, 0, {}),
                         status(true, false, true, ProjectWorkspace::autosaveIntervalSeconds, {}),
                         status(true, false, on, 0, 1.0), autosaveStatusText({.hasProject = true, .isShowingUnsavedEditsFlash = true})}) {
        // If 8 were the widest digit, a text with 30 in it would be measured with 88, so no number
        // of as many digits is wider.
        for (QChar &c : text)
            if (c.isDigit())
                c = widestDigit;
        width = std::max(width, metrics.horizontalAdvance(text));
    }
    // The extra pixel leaves room for the fractional widths that painting adds up run by run.
    m_autosaveStatus->setFixedSize(width + 1, m_autosaveStatus->sizeHint().height());
}

// The widget is marked as opaque, so Qt clears nothing beneath it and the whole exposed area must
// be filled here before anything else is drawn.
void BottomToolbar::paintEvent(QPaintEvent *event)
{
    // The row's translucent fill as it looks over the window's background.
    static const QColor fill = Theme::seenOver(QColor(36, 36, 40, 235), Theme::windowBackground());
    QPainter painter(this);
    painter.fillRect(event->rect(), fill);
    // A faint line along the top edge sets the row apart from what is above it.
    painter.fillRect(QRect(0, 0, width(), 1), QColor(255, 255, 255, 20));
}
