/*
 * Builds the inspector card for the selected element and keeps it in step with the controller.
 * Clicks and typing in the widgets made here do not change the panel directly: they write to the
 * controller's view state, style edits or selection, and the signals that follow run refresh
 * functions that read the new state back. A running search overrides the active tab, so the
 * section list, the rail's dimming and the choice of page are worked out from both. Header, tabs
 * and sections return early without a selection and keep showing the last element, while
 * collapsing hides everything below the header.
 */
#include "properties/ui/PropertiesPanelView.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPageScript.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/PropertiesSectionModel.h"
#include "properties/PropertyRelevance.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesContentSection.h"
#include "properties/ui/PropertiesListView.h"
#include "properties/ui/PropertiesTabRail.h"
#include "properties/ui/PropertyDefinitionRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>


using namespace PropertiesPanelModel;

namespace {

// The order matters twice: makeScopeRow adds the buttons in this order, and breakpointButton uses
// the enum value as an index into them. The values must therefore match the positions here,
// starting at 0 for all.
constexpr PropertyBreakpointScope breakpointScopes[] = {PropertyBreakpointScope::all, PropertyBreakpointScope::tablet,
                                                         PropertyBreakpointScope::mobile};

QFont monospaced(double points, int weight)
{
    QFont font = Theme::font(points, weight);
    // Replaces just the family; the size and weight still come from the theme's font.
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

} // namespace

// The controller must not be null here, because its signals and sub-objects are used without a
// check; later uses go through m_controller and test it. The widgets have to exist before the
// refresh calls at the end, which write into them without checking.
PropertiesPanelView::PropertiesPanelView(PropertiesController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_sections(new PropertiesSectionModel(controller, this))
{
    setObjectName(QStringLiteral("propertiesPanel"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The header must stay the first item in this layout, because sizeHint measures item 0 to get
    // the collapsed height.
    layout->addWidget(makeHeader());

    // Everything below the header sits in this one widget, so that refreshCollapsed can hide or
    // show it in a single step.
    m_expanded = new QWidget;
    auto *expanded = new QVBoxLayout(m_expanded);
    expanded->setContentsMargins(0, 0, 0, 0);
    expanded->setSpacing(0);
    expanded->addWidget(PropertiesStyle::separator());
    expanded->addWidget(makeScopeRow());
    expanded->addWidget(PropertiesStyle::separator());
    expanded->addWidget(makeSearchRow());
    expanded->addWidget(PropertiesStyle::separator());

    auto *main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    m_rail = new PropertiesTabRail;
    // The click only stores the tab. The rail's highlight and the page follow from
    // activeTabChanged, so a tab changed from elsewhere takes the same path.
    connect(m_rail, &PropertiesTabRail::tabSelected, this, [this](const QString &id) {
        if (m_controller)
            m_controller->viewState().selectTab(id);
    });
    main->addWidget(m_rail);
    main->addWidget(PropertiesStyle::separator(Qt::Vertical));
    // Two pages share this space: the property list, and a scrolling page for the content tab.
    // refreshSections picks between them.
    m_pages = new QStackedWidget;
    m_listView = new PropertiesListView(controller, m_sections);
    m_pages->addWidget(m_listView);
    m_contentPage = new QScrollArea;
    m_contentPage->setObjectName(QStringLiteral("propertiesContentPage"));
    m_contentPage->setFrameShape(QFrame::NoFrame);
    m_contentPage->setWidgetResizable(true);
    m_contentPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_contentPage->viewport()->setAutoFillBackground(false);
    auto *contentList = new QWidget;
    auto *contentLayout = new QVBoxLayout(contentList);
    contentLayout->setContentsMargins(10, 9, 10, 9);
    contentLayout->setSpacing(6);
    m_contentHeading = PropertiesStyle::sectionHeading(QString());
    contentLayout->addWidget(m_contentHeading);
    // The stretch keeps the heading at the top. refreshSections later inserts the content section
    // at index 1, between the heading and this stretch, so that index depends on the order used
    // here.
    contentLayout->addStretch(1);
    m_contentPage->setWidget(contentList);
    contentList->setAutoFillBackground(false); // setWidget turned it on; the card shows through
    m_pages->addWidget(m_contentPage);
    main->addWidget(m_pages, 1);
    expanded->addLayout(main, 1);
    expanded->addWidget(makeFooter());
    layout->addWidget(m_expanded, 1);

    // The rows' looks come from the controller while it lives.
    connect(controller, &QObject::destroyed, m_sections, [this] { m_sections->setLookSource(nullptr); });
    connect(controller, &PropertiesController::selectionChanged, this, &PropertiesPanelView::onSelectionChanged);
    // Pending values change on their own while the selection stays, so this path looks for the
    // rows that differ instead of going through the whole panel.
    connect(&controller->styleEdits(), &PropertiesStyleEdits::pendingValuesChanged, this, &PropertiesPanelView::refreshPendingRows);
    connect(&controller->viewState(), &PropertiesViewState::statusMessageChanged, this, &PropertiesPanelView::refreshFooter);
    connect(controller, &PropertiesController::sourceContextChanged, this, &PropertiesPanelView::refreshFooter);
    connect(&controller->viewState(), &PropertiesViewState::panelCollapsedChanged, this, &PropertiesPanelView::refreshCollapsed);
    connect(&controller->styleEdits(), &PropertiesStyleEdits::scopesChanged, this, &PropertiesPanelView::refreshScopes);
    // The tabs are refreshed along with the sections because the rail is dimmed while a search is
    // running.
    connect(&controller->viewState(), &PropertiesViewState::searchQueryChanged, this, [this] {
        refreshSearch();
        refreshTabs();
        refreshSections();
    });
    connect(&controller->viewState(), &PropertiesViewState::activeTabChanged, this, [this] {
        refreshTabs();
        refreshSections();
    });

    // The signals report only later changes, so the state the controller already has is read once
    // here. refreshCollapsed also sets the panel's fixed width, which nothing before it does.
    refreshScopes();
    refreshSearch();
    onSelectionChanged();
    refreshCollapsed();
}

// Makes the title row, which stays visible when collapsed, and the navigation row, which does not.
// Texts and enabled states are left to refreshHeader, since they depend on the selection.
QWidget *PropertiesPanelView::makeHeader()
{
    auto *header = new QWidget;
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(Theme::symbolLabel(QStringLiteral("slider.horizontal.3"), Theme::accent(), 11));
    m_title = Theme::label(QString(), Theme::font(12, QFont::Bold, true), PropertiesStyle::primary());
    m_title->setObjectName(QStringLiteral("propertiesPanelTitle"));
    m_title->setMinimumWidth(0);
    // Ignoring the label's own width keeps a long title from pushing the buttons out of the
    // fixed-width panel; refreshHeader shortens the text to fit.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(m_title, 1);
    m_collapse = new PropertiesSymbolButton(QStringLiteral("chevron.up"), 9, QSize(16, 16));
    m_deselect = new PropertiesSymbolButton(QStringLiteral("xmark"), 9, QSize(16, 16));
    m_deselect->setToolTip(QStringLiteral("Deselect this element"));
    // Flips the stored state only. The symbol, tooltip and width change in refreshCollapsed once
    // the view state reports it.
    connect(m_collapse, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->viewState().setPanelCollapsed(!m_controller->viewState().isPanelCollapsed());
    });
    connect(m_deselect, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->clearPropertiesSelection();
    });
    titleRow->addWidget(m_collapse);
    titleRow->addWidget(m_deselect);
    layout->addLayout(titleRow);

    m_navigationRow = new QWidget;
    auto *navigation = new QHBoxLayout(m_navigationRow);
    navigation->setContentsMargins(0, 0, 0, 0);
    navigation->setSpacing(4);
    for (const NavigationButton &kind : navigationButtons()) {
        auto *button = new PropertiesSymbolButton(kind.symbol, 8, QSize(20, 18));
        button->setFill(PropertiesStyle::quietFill(), 5);
        button->setToolTip(kind.tooltip);
        button->setObjectName(QStringLiteral("propertiesNavigate:") + kind.direction);
        // The lambda outlives the loop, so it captures a copy of the string and not the loop's
        // reference.
        const QString direction = kind.direction;
        connect(button, &QAbstractButton::clicked, this, [this, direction] {
            if (m_controller)
                m_controller->selectFromPanel(PropertiesPageScript::selectRelativeScript(direction));
        });
        // refreshHeader looks the buttons up by direction and uses the result without a null
        // check, so both must walk the same navigationButtons() list.
        m_navigation.insert(kind.direction, button);
        navigation->addWidget(button);
    }
    m_breadcrumb = new QPushButton;
    m_breadcrumb->setFlat(true);
    m_breadcrumb->setFont(monospaced(9, QFont::DemiBold));
    m_breadcrumb->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                               " padding: 0 2px; text-align: left; }")
                                    .arg(Theme::css(PropertiesStyle::tertiary())));
    // The ancestor is looked up at the moment of the click, so its handle belongs to the current
    // selection and not to the one shown when the button was made. The empty check is needed
    // because last() requires at least one entry.
    connect(m_breadcrumb, &QPushButton::clicked, this, [this] {
        if (!m_controller || !m_controller->selection() || m_controller->selection()->ancestors.isEmpty())
            return;
        m_controller->selectFromPanel(
            PropertiesPageScript::selectHandleScript(m_controller->selection()->ancestors.last().handle));
    });
    navigation->addWidget(m_breadcrumb);
    navigation->addStretch(1);
    layout->addWidget(m_navigationRow);
    return header;
}

// Each menu entry carries its enum value as item data. Reading and selecting go through that data,
// so the entries can be reordered without changing which scope they set.
QWidget *PropertiesPanelView::makeScopeRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);
    m_stateMenu = new QComboBox;
    m_stateMenu->setFixedWidth(108);
    m_stateMenu->setFont(Theme::font(11, QFont::Normal));
    m_stateMenu->setToolTip(QStringLiteral("Which interaction state these values apply to."));
    for (PropertyStateScope scope : {PropertyStateScope::normal, PropertyStateScope::hover, PropertyStateScope::active,
                                     PropertyStateScope::focus, PropertyStateScope::visited})
        m_stateMenu->addItem(stateScopeTitle(scope), int(scope));
    // activated is emitted for a choice by the user and not for setCurrentIndex, so refreshScopes
    // can set the menu without writing the scope back.
    connect(m_stateMenu, &QComboBox::activated, this, [this](int index) {
        if (m_controller)
            m_controller->styleEdits().setStateScope(PropertyStateScope(m_stateMenu->itemData(index).toInt()));
    });
    layout->addWidget(m_stateMenu);
    layout->addStretch(1);
    for (PropertyBreakpointScope scope : breakpointScopes) {
        auto *button = new PropertiesSymbolButton(breakpointSymbol(scope), 10, QSize(26, 20));
        button->setToolTip(breakpointTooltip(scope));
        connect(button, &QAbstractButton::clicked, this, [this, scope] {
            if (m_controller)
                m_controller->styleEdits().setBreakpointScope(scope);
        });
        // Appended in the order of breakpointScopes, which breakpointButton relies on for its
        // index.
        m_breakpoints << button;
        layout->addWidget(button);
    }
    return row;
}

QWidget *PropertiesPanelView::makeSearchRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(5);
    layout->addWidget(Theme::symbolLabel(QStringLiteral("magnifyingglass"), PropertiesStyle::tertiary(), 9));
    m_searchField = new QLineEdit;
    m_searchField->setFrame(false);
    m_searchField->setPlaceholderText(QStringLiteral("Search properties"));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    m_searchField->setFont(Theme::font(11, QFont::Medium));
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    // textEdited reports typing but not setText, so refreshSearch can fill the field without
    // starting another round of changes.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_controller)
            m_controller->viewState().setSearchQuery(text);
    });
    layout->addWidget(m_searchField, 1);
    m_searchClear = new PropertiesSymbolButton(QStringLiteral("xmark.circle.fill"), 9, QSize(14, 14));
    m_searchClear->setSymbolColor(PropertiesStyle::tertiary());
    m_searchClear->setAccessibleName(QStringLiteral("Clear Search"));
    // Clearing goes through the view state like typing does; refreshSearch then empties the field
    // and hides this button.
    connect(m_searchClear, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->viewState().setSearchQuery(QString());
    });
    layout->addWidget(m_searchClear);
    return row;
}

// Makes four lines that start hidden, each shown by refreshFooter when it has something to say.
// The source line has no height limit, as it holds a single shortened path.
QWidget *PropertiesPanelView::makeFooter()
{
    auto *footer = new QWidget;
    auto *layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 7);
    layout->setSpacing(3);
    layout->addWidget(PropertiesStyle::separator());
    m_status = Theme::wrappingLabel(QString(), 9, QFont::DemiBold, Theme::accent());
    m_failure = Theme::wrappingLabel(QString(), 9, QFont::Medium, Theme::systemOrange());
    m_source = Theme::label(QString(), monospaced(9, QFont::Medium), PropertiesStyle::tertiary());
    m_shared = Theme::wrappingLabel(QString(), 9, QFont::Medium, PropertiesStyle::secondary());
    // A write's notes and what a losing write says take up to three lines.
    const int lineHeight = QFontMetrics(m_status->font()).lineSpacing();
    // The 5 is the top margin given to the lines below. With a line spacing of 12 pixels the limit
    // is 3 * 12 + 5 = 41.
    m_status->setMaximumHeight(3 * lineHeight + 5);
    m_failure->setMaximumHeight(3 * QFontMetrics(m_failure->font()).lineSpacing() + 5);
    m_shared->setMaximumHeight(3 * QFontMetrics(m_shared->font()).lineSpacing() + 5);
    for (QLabel *line : {m_status, m_failure, m_source, m_shared}) {
        // The side margins add up to the 20 that refreshFooter takes off the width before
        // shortening the source path.
        line->setContentsMargins(10, 5, 10, 0);
        line->hide();
        layout->addWidget(line);
    }
    m_status->setObjectName(QStringLiteral("propertiesStatus"));
    m_failure->setObjectName(QStringLiteral("propertiesFailure"));
    m_source->setObjectName(QStringLiteral("propertiesSource"));
    m_shared->setObjectName(QStringLiteral("propertiesSharedElement"));
    return footer;
}

// Gives null when the enum value lies outside the list of buttons.
PropertiesSymbolButton *PropertiesPanelView::breakpointButton(PropertyBreakpointScope scope) const
{
    return m_breakpoints.value(int(scope));
}

// Lists the text for an empty result first, if there is one, then the headings in upper case.
QStringList PropertiesPanelView::sectionTexts() const
{
    QStringList texts;
    if (!m_sections->emptyText().isEmpty())
        texts << m_sections->emptyText();
    for (const PropertiesSectionModel::Section &section : m_sections->sections())
        texts << section.heading.toUpper();
    return texts;
}

// Finds a row only if it is the one being edited at the moment. A property that is listed but has
// no open editor gives null.
PropertyDefinitionRow *PropertiesPanelView::definitionRow(const QString &cssProperty) const
{
    PropertyDefinitionRow *editor = m_listView->editor();
    return editor && editor->definition().cssProperty == cssProperty ? editor : nullptr;
}

// Gives null while the content page is showing, because the list is then not the visible page.
PropertyDefinitionRow *PropertiesPanelView::scrollToRow(const QString &cssProperty)
{
    return m_sectionsShowContent ? nullptr : m_listView->editRow(cssProperty);
}

// Asks for the widget's own hidden flag and not isVisible, so the answer holds even while the
// panel itself is not on screen.
bool PropertiesPanelView::isShowingExpandedContent() const
{
    return !m_expanded->isHidden();
}

// Collapsed, the height is whatever the header asks for, so it follows the header's fonts and
// margins. Without a controller the panel counts as expanded.
QSize PropertiesPanelView::sizeHint() const
{
    const bool collapsed = m_controller && m_controller->viewState().isPanelCollapsed();
    const int height = collapsed ? layout()->itemAt(0)->widget()->sizeHint().height() : 540;
    return {collapsed ? collapsedWidth : expandedWidth, height};
}

void PropertiesPanelView::paintEvent(QPaintEvent *)
{
    // The card is drawn once per size: a panel that only moves places it anew.
    const qreal ratio = devicePixelRatioF();
    // The ratio is compared as well as the size, because moving to a screen with another scale
    // needs new pixels at the same logical size. A 300 by 500 panel at ratio 2 gets a 600 by 1000
    // pixmap.
    if (m_cardSize != size() || m_card.devicePixelRatio() != ratio) {
        m_card = QPixmap(size() * ratio);
        m_card.setDevicePixelRatio(ratio);
        // A new pixmap's pixels are undefined, and the rounded card does not cover the corners, so
        // they must be cleared first.
        m_card.fill(Qt::transparent);
        QPainter card(&m_card);
        paintCard(card);
        m_cardSize = size();
    }
    QPainter(this).drawPixmap(0, 0, m_card);
}

void PropertiesPanelView::paintCard(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path. Moving the edges in by half a pixel puts the border
    // fully inside the widget and on whole pixels, where it stays sharp.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    // Widgets cannot blur the page beneath, so a nearly opaque base stands in
    // for the translucent material: page text showing through sharp would
    // fight with the rows. The dark layer goes on top of it.
    painter.fillPath(path, QColor(44, 44, 46, 235));
    painter.fillPath(path, QColor(0, 0, 0, 140));
    painter.setPen(QPen(Theme::accent(89), 1));
    painter.drawPath(path);
}

void PropertiesPanelView::onSelectionChanged()
{
    // A report that only moves the element goes through the rows too: on a
    // display, moving the card repaints it whole, and the rows' check of what
    // they show adds little to that.
    if (!m_controller)
        return;
    // Sections come before rows, so that refreshRows updates the looks of the rows now listed.
    // With the selection gone the first three calls change nothing, but rows and footer are still
    // brought up to date.
    refreshHeader();
    refreshTabs();
    refreshSections();
    refreshRows();
    refreshFooter();
}

void PropertiesPanelView::refreshHeader()
{
    if (!m_controller || !m_controller->selection())
        return;
    const PropertiesElementSelection &selection = *m_controller->selection();
    const bool collapsed = m_controller->viewState().isPanelCollapsed();
    // The space left for the title must follow the measures in makeHeader: 20 for the side
    // margins, 11 for the symbol, three gaps of 6 and two buttons of 16, with another 6 held back.
    // That takes 87 off the panel's width.
    const int room = (collapsed ? collapsedWidth : expandedWidth) - 20 - 11 - 6 - 3 * 6 - 2 * 16;
    const QString label = selectionDisplayLabel(selection);
    m_title->setText(QFontMetrics(m_title->font()).elidedText(label, Qt::ElideMiddle, room));
    // The full label appears as a tooltip only when the title had to be shortened.
    m_title->setToolTip(label == m_title->text() ? QString() : label);
    for (const NavigationButton &kind : navigationButtons())
        m_navigation.value(kind.direction)->setEnabled(isNavigationEnabled(kind, selection));
    const QString crumb = parentBreadcrumb(selection);
    m_breadcrumb->setVisible(!crumb.isEmpty());
    if (!crumb.isEmpty()) {
        // Takes off the margins and four buttons of 20 with a gap of 4 each, plus 8, so 124 in
        // total. The expanded width is right in both states, because this row is hidden when
        // collapsed.
        const int crumbRoom = expandedWidth - 20 - 4 * 24 - 8;
        m_breadcrumb->setText(QFontMetrics(m_breadcrumb->font()).elidedText(crumb, Qt::ElideMiddle, crumbRoom));
        // last() needs an ancestor, so this counts on parentBreadcrumb giving an empty text when
        // there is none.
        m_breadcrumb->setToolTip(QStringLiteral("Select ") + ancestorDisplayLabel(selection.ancestors.last()));
    }
}

void PropertiesPanelView::refreshCollapsed()
{
    if (!m_controller)
        return;
    const bool collapsed = m_controller->viewState().isPanelCollapsed();
    m_collapse->setSymbol(collapsed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"));
    m_collapse->setToolTip(collapsed ? QStringLiteral("Expand the panel") : QStringLiteral("Collapse the panel"));
    m_navigationRow->setVisible(!collapsed);
    m_expanded->setVisible(!collapsed);
    setFixedWidth(collapsed ? collapsedWidth : expandedWidth);
    // The title was shortened for the other width, so it has to be worked out again for the new
    // state.
    refreshHeader();
    // sizeHint now gives another height, and the parent has to be told to ask for it again.
    updateGeometry();
}

void PropertiesPanelView::refreshScopes()
{
    if (!m_controller)
        return;
    m_stateMenu->setCurrentIndex(m_stateMenu->findData(int(m_controller->styleEdits().stateScope())));
    const PropertyBreakpointScope current = m_controller->styleEdits().breakpointScope();
    for (PropertyBreakpointScope scope : breakpointScopes) {
        PropertiesSymbolButton *button = breakpointButton(scope);
        const bool selected = scope == current;
        button->setSymbolColor(selected ? QColor(Qt::black) : PropertiesStyle::secondary());
        button->setFill(selected ? Theme::accent() : PropertiesStyle::quietFill(), 5);
    }
}

void PropertiesPanelView::refreshSearch()
{
    if (!m_controller)
        return;
    const QString &query = m_controller->viewState().searchQuery();
    // Setting the text moves the cursor to the end, so the field is left alone when it already
    // matches, as it does after typing.
    if (m_searchField->text() != query)
        m_searchField->setText(query);
    m_searchClear->setVisible(!query.isEmpty());
}

void PropertiesPanelView::refreshTabs()
{
    if (!m_controller || !m_controller->selection())
        return;
    m_rail->setTabs(PropertyRelevance::relevantPropertiesTabs(*m_controller->selection()));
    m_rail->setActiveTabID(m_controller->viewState().activeTabID());
    m_rail->setDimmed(m_controller->viewState().hasSearchQuery());
}

// Works out which sections to list and which page to show. A search wins over the tab: with the
// content tab active, typing a query switches to the list, and clearing it brings the content page
// back.
void PropertiesPanelView::refreshSections()
{
    if (!m_controller || !m_controller->selection())
        return;
    const PropertiesElementSelection &selection = *m_controller->selection();
    const bool searching = m_controller->viewState().hasSearchQuery();
    const QString &activeTab = m_controller->viewState().activeTabID();
    const bool showsContent = !searching && activeTab == QLatin1String("content");
    const QList<PropertyGroup> groups = showsContent
        ? QList<PropertyGroup>()
        : sectionGroups(selection, m_controller->viewState().searchQuery(), activeTab);

    // An unchanged list keeps every widget where it is.
    const bool changed = searching
        ? m_sections->setSections(PropertiesSectionModel::searchSections(groups),
                                  groups.isEmpty() ? noMatchText(m_controller->viewState().searchQuery()) : QString())
        : m_sections->setSections(PropertiesSectionModel::tabSections(propertiesTabForID(activeTab).title, groups));
    // Stops only if neither the sections nor the kind of page changed. New values inside an
    // unchanged list arrive through refreshRows and refreshPendingRows instead.
    if (!changed && m_sectionsShowContent == showsContent)
        return;
    m_sectionsShowContent = showsContent;

    if (showsContent) {
        // value(0) gives a default section when the list is empty, so the heading is then blank
        // and nothing is read out of range.
        m_contentHeading->setText(m_sections->sections().value(0).heading.toUpper());
        // Built the first time the content page is shown and kept while it stays; refreshRows
        // updates it from then on.
        if (!m_content) {
            m_content = new PropertiesContentSection(m_controller);
            auto *layout = static_cast<QVBoxLayout *>(m_contentPage->widget()->layout());
            layout->insertWidget(1, m_content);
        }
        m_pages->setCurrentWidget(m_contentPage);
    } else {
        if (m_content) {
            // Later: the click that changed the tab may come from inside it.
            m_content->hide();
            m_content->deleteLater();
            // Cleared at once, so that refreshRows does not touch a widget awaiting deletion and
            // the next visit to the tab builds a new one.
            m_content = nullptr;
        }
        m_pages->setCurrentWidget(m_listView);
    }
}

QStringList PropertiesPanelView::listedProperties() const
{
    return m_sections->listedProperties();
}

// Compares the pending values with those last shown and updates only the rows that differ. If
// color: red and width: 10px were shown and color: blue and height: 5px are pending, the first
// loop finds color and height, and the second finds width, which is no longer pending.
void PropertiesPanelView::refreshPendingRows()
{
    if (!m_controller)
        return;
    const QMap<QString, QString> &pending = m_controller->styleEdits().pendingValues();
    QSet<QString> changed;
    // The default is a string holding a null character, so a property not shown before differs
    // from one pending with an empty value.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        if (m_shownPending.value(it.key(), QString(QChar(0))) != it.value())
            changed.insert(it.key());
    for (auto it = m_shownPending.cbegin(); it != m_shownPending.cend(); ++it)
        if (!pending.contains(it.key()))
            changed.insert(it.key());
    m_shownPending = pending;
    if (!changed.isEmpty())
        m_sections->looksChanged(changed);
}

void PropertiesPanelView::refreshRows()
{
    // The whole list is refreshed below, so the current values become the baseline for the next
    // comparison in refreshPendingRows.
    if (m_controller)
        m_shownPending = m_controller->styleEdits().pendingValues();
    m_sections->looksChanged();
    if (m_content)
        m_content->refresh();
}

// The status line stands on its own, but the others depend on each other: a failure hides the
// source path, and the shared-element note appears only together with the path.
void PropertiesPanelView::refreshFooter()
{
    if (!m_controller)
        return;
    const auto &status = m_controller->viewState().statusMessage();
    m_status->setVisible(status.has_value());
    m_status->setText(status.value_or(QString()));
    const auto failure = m_controller->resolutionFailure();
    m_failure->setVisible(failure.has_value());
    const auto &selection = m_controller->selection();
    // The message may use the parent's breadcrumb, which is passed as an empty text when nothing
    // is selected.
    m_failure->setText(failure ? failureMessage(*failure, selection ? parentBreadcrumb(*selection) : QString()) : QString());
    const auto &source = m_controller->sourceContext();
    const bool showsSource = !failure && source.has_value();
    m_source->setVisible(showsSource);
    // The path is shortened in the middle, which keeps both its start and the file name's end
    // readable. The expanded width applies because the footer is hidden when collapsed.
    if (showsSource)
        m_source->setText(
            QFontMetrics(m_source->font()).elidedText(source->filePath, Qt::ElideMiddle, expandedWidth - 20));
    const auto &shared = m_controller->sharedElementNote();
    m_shared->setVisible(showsSource && shared.has_value());
    m_shared->setText(shared.value_or(QString()));
}
