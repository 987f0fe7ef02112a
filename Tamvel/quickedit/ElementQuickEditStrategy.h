#pragma once

#include "chat/LocalStrategy.h"

// The element quick edit as a local request's strategy, for the picked
// element's own edit: with the request's model, then, when a compact one
// found no change, once more with the strongest capable model. A change
// that stays with the element answers; one that reached past it is kept as
// the run's reason (elementRefusal) and the request goes on to the next
// strategy; a cancelled request ends here, having changed nothing.
class ElementQuickEditStrategy : public LocalStrategy
{
public:
    QCoro::Task<std::optional<ChatSendResult>> attempt(LocalRun &run) override;
};
