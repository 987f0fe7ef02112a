#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertyCatalogue.h"
#include "properties/PropertyEditBatch.h"

#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

class PropertiesContentSection;
class PropertiesController;
class PropertiesListView;
class PropertiesSectionModel;
class PropertiesSymbolButton;
class PropertiesTabRail;
class PropertyDefinitionRow;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The floating card of the properties inspector: title, element navigation,
// state and breakpoint scopes, search, tab rail with the active tab's rows,
// and the footer. It reads everything from the controller and updates the
// part a change concerns, keeping rows (and a field being typed in) alive.
class PropertiesPanelView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int expandedWidth = 348;
    static constexpr int collapsedWidth = 176;

    explicit PropertiesPanelView(PropertiesController *controller, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    PropertiesSymbolButton *collapseButton() const { return m_collapse; }
    PropertiesSymbolButton *deselectButton() const { return m_deselect; }
    // By direction: "parent", "child", "previous", "next".
    PropertiesSymbolButton *navigationButton(const QString &direction) const { return m_navigation.value(direction); }
    QPushButton *breadcrumb() const { return m_breadcrumb; }
    QComboBox *stateMenu() const { return m_stateMenu; }
    PropertiesSymbolButton *breakpointButton(PropertyBreakpointScope scope) const;
    QLineEdit *searchField() const { return m_searchField; }
    PropertiesSymbolButton *searchClearButton() const { return m_searchClear; }
    PropertiesTabRail *tabRail() const { return m_rail; }
    // The sections and property rows of a tab or a search; the Content tab stands in its place.
    PropertiesListView *listView() const { return m_listView; }
    // The live row of a listed property while the editor stands on it; none otherwise (the
    // others are drawn).
    PropertyDefinitionRow *definitionRow(const QString &cssProperty) const;
    // Puts the editor on a listed property's row and scrolls it into view; none for a
    // property not listed.
    PropertyDefinitionRow *scrollToRow(const QString &cssProperty);
    // Every property the list holds, top to bottom.
    QStringList listedProperties() const;
    PropertiesSectionModel *sectionModel() const { return m_sections; }
    PropertiesContentSection *contentSection() const { return m_content; }
    // Headings and the no-match text of the section list, top to bottom.
    QStringList sectionTexts() const;
    QLabel *statusLine() const { return m_status; }
    QLabel *failureLine() const { return m_failure; }
    QLabel *sourceLine() const { return m_source; }
    // What edits of an element that other pages also hold reach.
    QLabel *sharedElementLine() const { return m_shared; }
    bool isShowingExpandedContent() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintCard(QPainter &painter) const;
    QWidget *makeHeader();
    QWidget *makeScopeRow();
    QWidget *makeSearchRow();
    QWidget *makeFooter();
    void refreshHeader();
    void refreshCollapsed();
    void refreshScopes();
    void refreshSearch();
    void refreshTabs();
    void refreshSections();
    void refreshRows();
    // Only the rows whose properties changed their pending value.
    void refreshPendingRows();
    void refreshFooter();
    void onSelectionChanged();

    QPointer<PropertiesController> m_controller;
    QLabel *m_title = nullptr;
    PropertiesSymbolButton *m_collapse = nullptr;
    PropertiesSymbolButton *m_deselect = nullptr;
    QWidget *m_navigationRow = nullptr;
    QHash<QString, PropertiesSymbolButton *> m_navigation;
    QPushButton *m_breadcrumb = nullptr;
    QWidget *m_expanded = nullptr;
    QComboBox *m_stateMenu = nullptr;
    QList<PropertiesSymbolButton *> m_breakpoints;
    QLineEdit *m_searchField = nullptr;
    PropertiesSymbolButton *m_searchClear = nullptr;
    PropertiesTabRail *m_rail = nullptr;
    QStackedWidget *m_pages = nullptr;
    PropertiesListView *m_listView = nullptr;
    QScrollArea *m_contentPage = nullptr;
    QLabel *m_contentHeading = nullptr;
    PropertiesContentSection *m_content = nullptr;
    PropertiesSectionModel *m_sections;
    bool m_sectionsShowContent = false;
    QMap<QString, QString> m_shownPending;
    QLabel *m_status = nullptr;
    QLabel *m_failure = nullptr;
    QLabel *m_source = nullptr;
    QLabel *m_shared = nullptr;
    // The card behind everything, for the size it was drawn for.
    QPixmap m_card;
    QSize m_cardSize;
};
