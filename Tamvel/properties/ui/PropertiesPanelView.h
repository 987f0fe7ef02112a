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
    QScrollArea *scrollArea() const { return m_scroll; }
    // The row of a listed property once it has been built (rows are built as
    // they come near the visible part of the list); none before.
    PropertyDefinitionRow *definitionRow(const QString &cssProperty) const { return m_rows.value(cssProperty); }
    // Builds the row of a listed property at once and scrolls it into view
    // (once the list has been laid out anew); none for a property not listed.
    PropertyDefinitionRow *scrollToRow(const QString &cssProperty);
    // Every property the list holds, built or not, top to bottom.
    QStringList listedProperties() const;
    PropertiesSectionModel *sectionModel() const { return m_sections; }
    PropertiesContentSection *contentSection() const { return m_content; }
    // Headings and the no-match text of the section list, top to bottom.
    QStringList sectionTexts() const;
    // The rows built so far, top to bottom.
    QList<PropertyDefinitionRow *> shownRows() const;
    QLabel *statusLine() const { return m_status; }
    QLabel *failureLine() const { return m_failure; }
    QLabel *sourceLine() const { return m_source; }
    bool isShowingExpandedContent() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    // Builds the rows whose place lies in or near the visible part of the list.
    void buildVisibleRows();
    PropertyDefinitionRow *buildRow(QWidget *placeholder);
    int rowWidth() const;
    int placeholderHeight(const PropertyDefinition &definition) const;
    void learnRowHeight(PropertyControlKind::Kind kind, QWidget *row);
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
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<QWidget *> m_listDecor; // headings and the no-match text, rebuilt freely
    QHash<QString, PropertyDefinitionRow *> m_rows;
    // One per listed definition, in order: a stand-in of about the row's height until the row is built.
    struct ListedRow
    {
        PropertyDefinition definition;
        QWidget *placeholder = nullptr;
    };
    QList<ListedRow> m_listed;
    bool m_buildingRows = false;
    bool m_keepsEnd = false; // the list was scrolled to its end when rows were last built
    QHash<int, int> m_rowHeights; // by control kind, measured on built rows
    PropertiesContentSection *m_content = nullptr;
    PropertiesSectionModel *m_sections;
    bool m_sectionsShowContent = false;
    QMap<QString, QString> m_shownPending;
    // The selection the rows were last refreshed for.
    std::optional<PropertiesElementSelection> m_shownSelection;
    QLabel *m_status = nullptr;
    QLabel *m_failure = nullptr;
    QLabel *m_source = nullptr;
    // The card behind everything, for the size it was drawn for.
    QPixmap m_card;
    QSize m_cardSize;
    QColor m_cardAccent;
};
