#include "app/InspectionPicks.h"

#include "workspace/ElementLocator.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/ProjectWorkspace.h"

namespace {
std::optional<PickedElement> value(const std::shared_ptr<const PickedElement> &element)
{
    return element ? std::optional(*element) : std::nullopt;
}
} // namespace

InspectionPicks::InspectionPicks(const ProjectWorkspace &workspace)
    : m_workspace(workspace)
{
}

std::optional<PickedElement> InspectionPicks::pick(const ReportedElement &selection, std::optional<QUuid> preferredFile)
{
    const std::optional<PickedElement> found
        = ElementLocator::resolve(selection, m_workspace.projectFiles(), m_workspace.fileContents(), preferredFile);
    m_activeUnfound = !found;
    if (!found) {
        m_active.reset();
        return std::nullopt;
    }
    m_active = std::make_shared<const PickedElement>(*found);
    m_recent = m_active;
    return found;
}

std::optional<PickedElement> InspectionPicks::followedActive()
{
    return value(followed(m_active));
}

std::optional<PickedElement> InspectionPicks::followedRecent()
{
    return value(followed(m_recent));
}

bool InspectionPicks::isActiveUnfound()
{
    // A pick whose page changed since is found again or let go.
    if (m_active && !followed(m_active))
        m_activeUnfound = true;
    return m_activeUnfound;
}

void InspectionPicks::clearActive()
{
    m_active.reset();
    m_activeUnfound = false;
}

void InspectionPicks::clear()
{
    clearActive();
    m_recent.reset();
}

std::shared_ptr<const PickedElement> &InspectionPicks::followed(std::shared_ptr<const PickedElement> &picked)
{
    if (!picked)
        return picked;
    const auto file = m_workspace.fileWithID(picked->fileID);
    const std::optional<PickedElement> now
        = file ? ElementLocator::followed(*picked, currentTextOf(*file, m_workspace.fileContents())) : std::nullopt;
    const bool recent = m_recent == picked;
    if (!now)
        picked.reset();
    else if (!(*now == *picked))
        picked = std::make_shared<const PickedElement>(*now);
    if (recent)
        m_recent = picked;
    return picked;
}
