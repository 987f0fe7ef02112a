#pragma once

#include "workspace/PickedElement.h"

#include <QUuid>

#include <memory>
#include <optional>

class ProjectWorkspace;
struct ReportedElement;

// What Inspect picked: the element picked now (while Inspect is on) and the
// last one picked, each followed in its page's text as that changes and let
// go once it can't be told any more; and whether the last pick was an
// element the pages' source doesn't hold.
class InspectionPicks
{
public:
    explicit InspectionPicks(const ProjectWorkspace &workspace);

    // A pick the page reported, found in the project's files (the file
    // preferred first): the element itself, or none, never a guess.
    std::optional<PickedElement> pick(const ReportedElement &selection, std::optional<QUuid> preferredFile);
    std::shared_ptr<const PickedElement> active() const { return m_active; }
    std::shared_ptr<const PickedElement> recent() const { return m_recent; }
    // The picks as they stand in their pages' texts now.
    std::optional<PickedElement> followedActive();
    std::optional<PickedElement> followedRecent();
    // The last pick is none the source holds, or the page changed so that it can't be told.
    bool isActiveUnfound();
    // Inspect ended, or Visual Edit began: the picked element goes, the last one stays.
    void clearActive();
    // Another project: both go.
    void clear();

private:
    std::shared_ptr<const PickedElement> &followed(std::shared_ptr<const PickedElement> &picked);

    const ProjectWorkspace &m_workspace;
    std::shared_ptr<const PickedElement> m_active;
    std::shared_ptr<const PickedElement> m_recent;
    bool m_activeUnfound = false;
};
