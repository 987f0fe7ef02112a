/*
 * Offers common font stacks, and installed families in a submenu, as menu items that report their
 * CSS value when chosen. The button's title is not changed by the choice itself; it follows the
 * next setCSSValue().
 */
#include "properties/ui/PropertyFontControl.h"

#include "properties/PropertyOptionsControlLogic.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertyOptionsControl.h"

#include <QFontDatabase>
#include <QMenu>

using namespace PropertyFontLogic;

const QStringList &PropertyFontControl::installedFontFamilies()
{
    // The static keeps the list for the life of the process, so fonts installed later do not
    // appear until a restart.
    static const QStringList families = menuFamilies(QFontDatabase::families());
    return families;
}

PropertyFontControl::PropertyFontControl(const QString &property, PropertyValuesReport report, QWidget *parent)
    : QWidget(parent)
    , m_button(new PropertyMenuButton(190 - 12))
    , m_installed(nullptr)
{
    m_button->setObjectName(QStringLiteral("propertyFontMenu"));
    auto *menu = new QMenu(m_button);
    // Captures by value because each action keeps its own copy after the constructor returns. An
    // empty report makes a choice do nothing.
    const auto choose = [report, property](const QString &value) {
        if (report)
            report({{property, value}}, true);
    };
    for (const PropertyOption &stack : commonFontStacks()) {
        QAction *action = menu->addAction(stack.title);
        action->setData(stack.value);
        connect(action, &QAction::triggered, this, [choose, value = stack.value] { choose(value); });
    }
    menu->addSeparator();
    m_installed = menu->addMenu(QStringLiteral("Installed Fonts"));
    for (const QString &family : installedFontFamilies()) {
        QAction *action = m_installed->addAction(family);
        action->setData(installedFamilyValue(family));
        connect(action, &QAction::triggered, this, [choose, value = installedFamilyValue(family)] { choose(value); });
    }
    m_button->setMenu(menu);
    PropertyFieldBackground::fillControl(this, m_button, 190);
    // Gives the button a title before the row hands over the first value.
    setCSSValue(QString());
}

void PropertyFontControl::setCSSValue(const QString &cssValue) { m_button->setTitle(currentFamily(cssValue)); }
