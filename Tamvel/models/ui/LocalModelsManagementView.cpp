/*
 * Builds a scrolling page with the installed local models on top and a catalogue of installable
 * ones below, drawn from the state of a ModelDiscoveryController. Each changed signal runs
 * rebuild, which first tries to swap just the catalogue rows whose state differs and otherwise
 * empties the page and fills it again. To decide, the view remembers what it last drew: the ids,
 * error and permission in m_shown, and each catalogue row with its state in m_catalogueRows. The
 * row widgets hold no logic of their own; they emit signals that the view connects to the
 * controller, and the outcome comes back through changed.
 */
#include "models/ui/LocalModelsManagementView.h"

#include "models/ui/GradientProgressBar.h"
#include "models/ui/ModelPromptSheets.h"
#include "models/ModelDiscoveryController.h"
#include "platform/ui/Theme.h"
#include "models/PromptClassification.h"

#include "platform/ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

using namespace Theme;

// Installs a vertical layout that callers fetch again with layout() and cast to QVBoxLayout or
// QBoxLayout without a check, so another kind of layout here would break those casts.
RoundedPanel *card(QWidget *parent, int spacing = 12, int padding = 16)
{
    auto *panel = new RoundedPanel(parent);
    panel->setShape(white(0.04), white(0.07), 12);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    return panel;
}

// Leaves the panel without a layout, as the two kinds of row install different ones: a horizontal
// one for installed models, a vertical one for catalogue entries.
RoundedPanel *rowPanel(QWidget *parent)
{
    auto *panel = new RoundedPanel(parent);
    panel->setShape(white(0.03), white(0.06), 9);
    return panel;
}

QWidget *strengthBadge(ModelStrength strength, int hPad, int vPad, QWidget *parent)
{
    auto *badge = new RoundedPanel(parent);
    badge->setShape(withOpacity(accent(), 0.15), QColor(), 0);
    badge->setCapsule(true);
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(hPad, vPad, hPad, vPad);
    row->addWidget(label(modelStrengthRawValue(strength), 10, QFont::Bold, accent(), badge));
    // Fixed both ways, so the badge keeps the size of its text instead of stretching with the row
    // around it.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

QPushButton *headerButton(const QString &title, const QString &symbol, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(SymbolIcon::icon(symbol, color), title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::font(11, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 2px 4px; }").arg(color.name()));
    return button;
}

QPushButton *prominentButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::font(11, QFont::Bold));
    // The disabled background needs HexArgb: name() without it leaves out the alpha, and the 0.6
    // opacity would be lost. Both colours are written into the style sheet here, so a later change
    // of accent reaches the button only when it is built again.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 6px;"
                                         " padding: 4px 12px; }"
                                         "QPushButton:disabled { background: %2; }")
                              .arg(accent().name(), withOpacity(accent(), 0.6).name(QColor::HexArgb)));
    return button;
}

// A small spinning arc, tinted black, shown in place of a button's label.
class BusyIndicator : public QWidget
{
public:
    explicit BusyIndicator(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(12, 12);
        m_timer.setInterval(80);
        // Twelve steps of 30 degrees make a turn, one each 80 ms, so the arc goes round in about a
        // second.
        connect(&m_timer, &QTimer::timeout, this, [this] { m_angle = (m_angle + 30) % 360; update(); });
    }

protected:
    // Spins only while it can be seen.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise when positive. Negating
        // the start turns the arc clockwise, and 270 * 16 draws three quarters of a circle. The
        // rectangle stays 1 inside the 12 by 12 widget to leave room for half the pen's width,
        // 0.75.
        painter.drawArc(QRectF(1, 1, 10, 10), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

// Lays out one installed model: icon, name over source, strength badge and, for Ollama models
// only, a delete button. A click just emits deleteRequested; rebuild connects that to the
// controller, and the row goes away when the list is drawn again.
InstalledModelRow::InstalledModelRow(const LocalAIModel &model, QWidget *parent)
    : QWidget(parent)
{
    auto *panel = rowPanel(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    auto *tile = new RoundedPanel(panel);
    tile->setShape(withOpacity(accent(), 0.12), QColor(), 8);
    tile->setFixedSize(30, 30);
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(symbolLabel(QStringLiteral("cpu"), accent(), 15, tile), 0, Qt::AlignCenter);
    row->addWidget(tile);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(model.displayName, 13, QFont::DemiBold, labelText(), panel));
    texts->addWidget(label(model.source == LocalAIModelSource::ollama ? QStringLiteral("Ollama") : QStringLiteral("On disk"),
                           11, QFont::Medium, secondaryLabelText(), panel));
    row->addLayout(texts, 1);

    // A catalogue entry's own strength takes precedence; a model without an entry is classified
    // from its display name.
    const auto entry = catalogEntryForModel(model);
    row->addWidget(strengthBadge(entry ? entry->strength : classifyModelStrength(model.displayName), 8, 3, panel));
    if (model.source == LocalAIModelSource::ollama) {
        m_deleteButton = new QPushButton(SymbolIcon::icon(QStringLiteral("trash"), systemRed()), QString(), panel);
        m_deleteButton->setFlat(true);
        m_deleteButton->setToolTip(QStringLiteral("Delete"));
        m_deleteButton->setAccessibleName(QStringLiteral("Delete ") + model.displayName);
        m_deleteButton->setIconSize(QSize(16, 16));
        m_deleteButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px; }"));
        connect(m_deleteButton, &QPushButton::clicked, this, &InstalledModelRow::deleteRequested);
        row->addWidget(m_deleteButton);
    }
}

// Draws one catalogue entry for a fixed state. An installed entry gets a label in place of
// buttons; one being pulled gets a disabled button with a spinner, a Stop button and a progress
// bar; the others get an Install button, disabled while another model installs. The row has no way
// to change its state later, so a new state means a new row from makeCatalogueRow.
CatalogModelRow::CatalogModelRow(const LocalModelCatalogEntry &entry, const State &state, QWidget *parent)
    : QWidget(parent)
{
    auto *panel = rowPanel(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(label(entry.name, 13, QFont::DemiBold, labelText(), panel));
    nameRow->addWidget(strengthBadge(entry.strength, 6, 2, panel));
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    texts->addWidget(wrappingLabel(entry.summary, 11, QFont::Medium, secondaryLabelText(), panel));
    // trunc drops the fraction rather than rounding, so a minimum of 5.5 reads "5 GB+ memory".
    texts->addWidget(label(entry.downloadSizeLabel + QStringLiteral(" download · ")
                               + QString::number(static_cast<qint64>(std::trunc(entry.minimumSystemRAMGB)))
                               + QStringLiteral(" GB+ memory"),
                           10, QFont::Medium, secondaryLabelText(), panel));
    top->addLayout(texts, 1);
    if (state.isInstalled) {
        top->addWidget(label(QStringLiteral("Installed"), 11, QFont::Bold, secondaryLabelText(), panel), 0, Qt::AlignTop);
    } else {
        m_installButton = prominentButton(state.isPulling ? QString() : QStringLiteral("Install"), panel);
        m_installButton->setAccessibleName(QStringLiteral("Install ") + entry.name);
        m_installButton->setEnabled(!state.isPulling && !state.waitingFor);
        // The button's title is empty in this state, so the spinner sits in a layout inside the
        // button, and the minimum width keeps it from shrinking to fit the missing text.
        if (state.isPulling) {
            auto *spinnerRow = new QHBoxLayout(m_installButton);
            spinnerRow->setContentsMargins(0, 0, 0, 0);
            spinnerRow->addWidget(new BusyIndicator(m_installButton), 0, Qt::AlignCenter);
            m_installButton->setMinimumWidth(58);
        }
        connect(m_installButton, &QPushButton::clicked, this, &CatalogModelRow::installRequested);
        if (state.isPulling) {
            m_stopButton = new QPushButton(QStringLiteral("Stop"), panel);
            m_stopButton->setAccessibleName(QStringLiteral("Stop installing ") + entry.name);
            connect(m_stopButton, &QPushButton::clicked, this, &CatalogModelRow::stopRequested);
            top->addWidget(m_stopButton, 0, Qt::AlignTop);
        }
        top->addWidget(m_installButton, 0, Qt::AlignTop);
    }
    column->addLayout(top);
    // waitingFor is also set for installed entries, which have no Install button, hence the second
    // test.
    if (state.waitingFor && m_installButton) {
        // Its button can't start anything now and says why where it stands:
        // a line more in every row would push the installing one away.
        const QString why = QStringLiteral("Waiting for %1 to finish installing: one model installs at a time.")
                                .arg(*state.waitingFor);
        m_installButton->setToolTip(why);
        m_installButton->setAccessibleDescription(why);
    }

    if (state.isPulling) {
        auto *progress = new QVBoxLayout;
        progress->setSpacing(4);
        // An unknown fraction counts as 0. A new bar's target is already 0, so setProgress then
        // returns early and only the empty track is painted.
        auto *bar = new GradientProgressBar(panel);
        // Rows are rebuilt on every report, so the new bar starts where the last one stood.
        bar->setProgress(state.progressFraction.value_or(0), false);
        progress->addWidget(bar);
        if (state.statusText)
            progress->addWidget(label(*state.statusText, 10, QFont::Medium, secondaryLabelText(), panel));
        column->addLayout(progress);
    }
}

// Sets up the scroll area once; what is inside it belongs to rebuild. The first rebuild finds
// m_shown unset and so fills the whole page.
LocalModelsManagementView::LocalModelsManagementView(ModelDiscoveryController *modelController, QWidget *parent)
    : QWidget(parent)
    , m_controller(modelController)
{
    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always on, the content keeps its width when the list grows past the visible
    // height, so wrapped texts don't break differently.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("localModelsContent"));
    scroll->setWidget(m_content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Left empty on purpose: rebuild takes this layout from m_content, casts it to QVBoxLayout and
    // refills it, so it must exist before the first rebuild.
    new QVBoxLayout(m_content);

    connect(modelController, &ModelDiscoveryController::changed, this, &LocalModelsManagementView::rebuild);
    rebuild();
}

// Works out a row's state from its arguments and the catalogue alone. Both the full build and the
// in-place update call it, so a stored state and a fresh one can be compared directly.
CatalogModelRow::State LocalModelsManagementView::catalogRowState(
    const LocalModelCatalogEntry &entry, const QList<LocalAIModel> &runnable,
    const std::optional<QString> &activeInstallModelID, const std::optional<double> &activeInstallFraction,
    const std::optional<QString> &activeInstallProgressText)
{
    CatalogModelRow::State state;
    for (const LocalAIModel &model : runnable) {
        // A prefix match, so an entry "abc:7b" counts as installed when a model is shown as
        // "abc:7b-q4", but not when it is shown as "x/abc:7b". An empty entry id would match every
        // model.
        if (model.displayName.startsWith(entry.id))
            state.isInstalled = true;
    }
    state.isPulling = activeInstallModelID && *activeInstallModelID == entry.id;
    if (state.isPulling) {
        state.progressFraction = activeInstallFraction;
        state.statusText = activeInstallProgressText;
    } else if (activeInstallModelID) {
        // The raw id stands in until a catalogue entry with that id supplies its name. The search
        // covers the whole catalogue, not just the entries that fit this computer's memory.
        state.waitingFor = *activeInstallModelID;
        for (const LocalModelCatalogEntry &other : LocalModelCatalogEntry::catalog())
            if (other.id == *activeInstallModelID)
                state.waitingFor = other.name;
    }
    return state;
}

namespace {
// Keeps the order of the list, as entryIDs does. List comparison looks at order, so the same
// models in another order count as a change and lead to a full rebuild.
QStringList modelIDs(const QList<LocalAIModel> &models)
{
    QStringList ids;
    for (const LocalAIModel &model : models)
        ids << model.id;
    return ids;
}
QStringList entryIDs(const QList<LocalModelCatalogEntry> &entries)
{
    QStringList ids;
    for (const LocalModelCatalogEntry &entry : entries)
        ids << entry.id;
    return ids;
}
} // namespace

// Creates a row, connects it and records it with its state under the entry's id, replacing an
// earlier record. The row has no parent yet; it gets one from the layout the caller puts it in.
// Each row in the catalogue must come from here, or the in-place update won't find it.
CatalogModelRow *LocalModelsManagementView::makeCatalogueRow(const LocalModelCatalogEntry &entry,
                                                             const CatalogModelRow::State &state)
{
    auto *row = new CatalogModelRow(entry, state);
    // The controller is also the connection's context, so the connection ends with it and the
    // captured pointer isn't used afterwards. The entry is captured by copy because the click
    // comes long after the caller's loop has ended.
    connect(row, &CatalogModelRow::installRequested, m_controller.data(),
            [controller = m_controller.data(), entry] { controller->beginOllamaModelInstall(entry); });
    connect(row, &CatalogModelRow::stopRequested, m_controller.data(),
            [controller = m_controller.data()] { controller->stopOllamaModelInstall(); });
    m_catalogueRows.insert(entry.id, {row, state});
    return row;
}

// Tries to bring the page up to date by replacing single catalogue rows, and returns true if that
// was enough. False asks rebuild for a full pass, which discards the rows, so it doesn't matter if
// some were already replaced. When a pull's fraction goes from 0.40 to 0.41, just the pulling row
// differs; when an install starts, the other rows change too, as they gain a waitingFor name.
bool LocalModelsManagementView::updateCatalogueRowsInPlace(const QList<LocalAIModel> &runnable)
{
    ModelDiscoveryController *controller = m_controller;
    const QList<LocalModelCatalogEntry> entries = catalogEntriesForMemory(controller->physicalMemoryGiB());
    const Shown shown{modelIDs(runnable), controller->modelActionErrorMessage(), entryIDs(entries),
                      ModelDiscoveryController::hasModelDiscoveryPermission()};
    // Install progress is left out of this comparison, since a difference here costs a full
    // rebuild; the per-row states below cover it.
    if (!m_shown || !(*m_shown == shown) || !m_catalogueEntries)
        return false;
    for (const LocalModelCatalogEntry &entry : entries) {
        const auto state = catalogRowState(entry, runnable, controller->activeInstallModelID(),
                                           controller->activeInstallFraction(), controller->activeInstallProgressText());
        // A copy, so it still holds the old row and state after makeCatalogueRow overwrites the
        // record. An id without a record gives a null row.
        const auto existing = m_catalogueRows.value(entry.id);
        if (!existing.first)
            return false;
        if (existing.second == state)
            continue;
        CatalogModelRow *old = existing.first;
        CatalogModelRow *row = makeCatalogueRow(entry, state);
        // The layout hands back the old row's item, which is ours to delete.
        delete m_catalogueEntries->replaceWidget(old, row);
        // Shown at once: a row still hidden would shrink the list for a moment
        // and pull the scroll position up with it.
        row->show();
        // Out of the tree at once; deleted later, as its click handler may still be running.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    return true;
}

// Searches for models again if the user has allowed it, and otherwise asks for permission. Nothing
// here waits for the search; the page redraws when the controller emits changed.
void LocalModelsManagementView::rescan()
{
    if (!m_controller)
        return;
    if (ModelDiscoveryController::hasModelDiscoveryPermission()) {
        auto task = m_controller->refreshLocalModels();
        return;
    }
    // Declined at first start: a rescan is the user asking again, so the
    // question comes back instead of the button doing nothing.
    auto *sheet = new ModelDiscoveryPermissionSheet(this);
    connect(sheet, &ModelDiscoveryPermissionSheet::allowed, m_controller.data(),
            &ModelDiscoveryController::grantModelDiscoveryPermission);
    connect(sheet, &ModelDiscoveryPermissionSheet::denied, m_controller.data(),
            &ModelDiscoveryController::declineModelDiscoveryPermission);
    // open() returns at once, so the sheet lives on after this function and deletes itself when
    // closed. Each press creates a new one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// Brings the page in line with the controller. The full pass runs in a fixed order: note the
// scroll position, forget the recorded rows, empty the layout, build both cards, record what was
// drawn, then restore the position. It must record last, from the same lists it drew, or the next
// changed would compare against something that isn't on screen.
void LocalModelsManagementView::rebuild()
{
    if (!m_controller)
        return;
    ModelDiscoveryController *controller = m_controller;
    if (updateCatalogueRowsInPlace(controller->runnableLocalModels()))
        return;
    // Read before the page is emptied, because a shorter page lowers the bar's maximum and pulls
    // its value down.
    const int scrolledTo = m_scroll->verticalScrollBar()->value();
    // Cleared before the widgets go, so no record points to a row that is about to be deleted.
    m_catalogueRows.clear();
    // A widget takes no second layout while it has one, so the old layout is emptied and reused.
    QLayout *oldLayout = m_content->layout();
    while (QLayoutItem *item = oldLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the tree at once; deleted later, as a click handler of it may still be running.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over the item, and deleting a widget's item leaves the widget alone, which
        // is why the widget is dealt with separately above. The stretch at the end has no widget.
        delete item;
    }
    auto *column = static_cast<QVBoxLayout *>(oldLayout);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Installed models.
    const QList<LocalAIModel> runnable = controller->runnableLocalModels();
    RoundedPanel *installed = card(m_content);
    auto *installedColumn = static_cast<QVBoxLayout *>(installed->layout());
    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("INSTALLED MODELS"), 10, QFont::Bold, secondaryLabelText(), installed));
    header->addStretch(1);
    QPushButton *reveal = headerButton(QStringLiteral("Show in File Manager"), QStringLiteral("folder"), secondaryLabelText(), installed);
    connect(reveal, &QPushButton::clicked, controller, [controller] { controller->openOllamaModelsFolder(); });
    header->addWidget(reveal);
    QPushButton *rescan = headerButton(QStringLiteral("Rescan"), QStringLiteral("arrow.clockwise"), accent(), installed);
    connect(rescan, &QPushButton::clicked, this, &LocalModelsManagementView::rescan);
    header->addWidget(rescan);
    installedColumn->addLayout(header);

    // Missing permission matters only when the list is empty: models the controller already
    // reports are listed either way.
    if (runnable.isEmpty() && !ModelDiscoveryController::hasModelDiscoveryPermission()) {
        // Declined at first start: nothing was looked for, whatever runs here.
        auto *off = card(installed, 0, 14);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(wrappingLabel(QStringLiteral("Looking for local AI models is off, so Tamvel hasn't checked for "
                                                    "Ollama or the models on this computer."),
                                     12, QFont::Medium, secondaryLabelText(), off),
                       1);
        QPushButton *allow = prominentButton(QStringLiteral("Allow"), off);
        allow->setObjectName(QStringLiteral("allowModelDiscovery"));
        // Grants permission directly, without the sheet that rescan opens, since the text beside
        // the button already says what is off.
        connect(allow, &QPushButton::clicked, controller, &ModelDiscoveryController::grantModelDiscoveryPermission);
        row->addWidget(allow, 0, Qt::AlignVCenter);
        static_cast<QBoxLayout *>(off->layout())->addLayout(row);
        installedColumn->addWidget(off);
    } else if (runnable.isEmpty()) {
        auto *empty = card(installed, 0, 14);
        empty->layout()->addWidget(wrappingLabel(
            QStringLiteral("No local models found yet. Install one below, or make sure Ollama is running."), 12,
            QFont::Medium, secondaryLabelText(), empty));
        installedColumn->addWidget(empty);
    } else {
        auto *rows = new QVBoxLayout;
        rows->setSpacing(8);
        for (const LocalAIModel &model : runnable) {
            auto *row = new InstalledModelRow(model, installed);
            // The model is captured by copy, as the loop variable is gone by the time of the
            // click. The source is tested again although only Ollama rows have a delete button.
            connect(row, &InstalledModelRow::deleteRequested, controller, [controller, model] {
                if (model.source == LocalAIModelSource::ollama)
                    auto task = controller->deleteInstalledModel(model);
            });
            rows->addWidget(row);
        }
        installedColumn->addLayout(rows);
    }
    if (const auto &error = controller->modelActionErrorMessage()) {
        QLabel *errorLabel = wrappingLabel(*error, 11, QFont::Medium, systemRed(), installed);
        errorLabel->setObjectName(QStringLiteral("modelActionError"));
        installedColumn->addWidget(errorLabel);
    }
    column->addWidget(installed);

    // Catalogue.
    RoundedPanel *catalogue = card(m_content);
    auto *catalogueColumn = static_cast<QVBoxLayout *>(catalogue->layout());
    catalogueColumn->addWidget(label(QStringLiteral("INSTALL A MODEL"), 10, QFont::Bold, secondaryLabelText(), catalogue));
    // The full value chooses the entries and only the text is cut: 15.6 is shown as 15 GB but
    // still filters as 15.6.
    const double memory = controller->physicalMemoryGiB();
    catalogueColumn->addWidget(wrappingLabel(
        QStringLiteral("A curated set of models Tamvel trusts for coding and web design, pulled through Ollama. Your "
                       "computer has ")
            + QString::number(static_cast<qint64>(std::trunc(memory)))
            + QStringLiteral(" GB of RAM, so only models that will actually run well here are shown."),
        12, QFont::Medium, secondaryLabelText(), catalogue));
    // Kept in a member because the in-place update replaces rows in this layout. It goes with its
    // card in the next full pass, which sets the member anew.
    auto *entries = m_catalogueEntries = new QVBoxLayout;
    entries->setSpacing(8);
    const QList<LocalModelCatalogEntry> catalogueEntries = catalogEntriesForMemory(memory);
    for (const LocalModelCatalogEntry &entry : catalogueEntries) {
        const auto state = catalogRowState(entry, runnable, controller->activeInstallModelID(),
                                           controller->activeInstallFraction(), controller->activeInstallProgressText());
        entries->addWidget(makeCatalogueRow(entry, state));
    }
    // The rows have had no parent until now; joining the card's layout makes them children of the
    // card.
    catalogueColumn->addLayout(entries);
    column->addWidget(catalogue);
    column->addStretch(1);
    // Must hold the same four values that updateCatalogueRowsInPlace compares. Anything else drawn
    // outside the catalogue rows from changing controller state has to be added in both places, or
    // it would go stale while the update in place reports success.
    m_shown = Shown{modelIDs(runnable), controller->modelActionErrorMessage(), entryIDs(catalogueEntries),
                    ModelDiscoveryController::hasModelDiscoveryPermission()};

    // A change of the lists themselves keeps the place the user scrolled to.
    m_content->layout()->activate();
    QPointer<QScrollArea> scroll(m_scroll);
    // Waits for the next turn of the event loop, when the scroll bar's range can match the new
    // content; set now, the value could be cut to an outdated range. If the page has become
    // shorter, the bar limits the value to its new maximum.
    QTimer::singleShot(0, m_scroll, [scroll, scrolledTo] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrolledTo);
    });
}
