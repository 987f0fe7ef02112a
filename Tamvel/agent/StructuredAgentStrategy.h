#pragma once

#include "chat/LocalStrategy.h"

// The structured code agent as a local request's strategy: it answers a
// change request on a project with files (a question is left to the
// streamed reply). What it answers for the picked element's own edit is
// still that edit, which the element review judges; when it made nothing,
// the reply says why in the element's terms: why the element's own edit was
// refused, or that no safe edit was found.
class StructuredAgentStrategy : public LocalStrategy
{
public:
    QCoro::Task<std::optional<ChatSendResult>> attempt(LocalRun &run) override;
};
