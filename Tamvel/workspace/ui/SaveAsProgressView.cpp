#include "workspace/ui/SaveAsProgressView.h"

#include "workspace/ProjectWorkspace.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

SaveAsProgressView::SaveAsProgressView(ProjectWorkspace &workspace, QWidget *parent)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_bar(new QProgressBar)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(titleText());
    setFixedWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 20);
    layout->setSpacing(12);
    layout->addWidget(new QLabel(titleText()));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    connect(&workspace, &ProjectWorkspace::saveAsProgressChanged, this, &SaveAsProgressView::update);
    update();
}

QString SaveAsProgressView::titleText()
{
    return QStringLiteral("Copying the project folder…");
}

void SaveAsProgressView::update()
{
    m_bar->setValue(int(m_workspace.saveAsProgress() * 1000));
    setVisible(m_workspace.isSavingProjectAs());
}
