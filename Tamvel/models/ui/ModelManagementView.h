#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class ModelDiscoveryController;
class OwnerAuthentication;
class QLabel;
class QPushButton;
class QStackedLayout;

// The sections of the model management window; the raw value is the tab title.
enum class ManagementSection { local, cloud };

namespace ManagementSections {
QString rawValue(ManagementSection section);
std::optional<ManagementSection> fromRawValue(const QString &raw);
QString description(ManagementSection section);
QString symbolName(ManagementSection section);
} // namespace ManagementSections

// The root view of the "model-management" window: a header with the title,
// the section's description and one tab per section, over the section.
class ModelManagementView : public QWidget
{
    Q_OBJECT
public:
    static inline const QString windowIdentifier = QStringLiteral("model-management");

    // owner confirms the person before a stored key shows, and outlives the view.
    ModelManagementView(ModelDiscoveryController *modelController, OwnerAuthentication &owner,
                        ManagementSection selectedSection = ManagementSection::local, QWidget *parent = nullptr);

    ManagementSection selectedSection() const { return m_selectedSection; }
    void selectManagementSection(ManagementSection section);
    QWidget *currentSectionView() const { return m_sectionView; }
    QPushButton *tab(ManagementSection section) const;
    QString descriptionText() const;

    QSize sizeHint() const override { return {720, 580}; }

private:
    void updateTabs();

    QPointer<ModelDiscoveryController> m_controller;
    OwnerAuthentication &m_owner;
    ManagementSection m_selectedSection;
    QLabel *m_description = nullptr;
    QPushButton *m_tabs[2] = {nullptr, nullptr};
    QWidget *m_sectionHost = nullptr;
    QWidget *m_sectionView = nullptr;
};
