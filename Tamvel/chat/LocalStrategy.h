#pragma once

#include "chat/ChatSendTypes.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

// What the strategies of one local request share while it is answered.
struct LocalRun
{
    ChatRequest request;
    LocalAIModel model; // loaded for the request
    // The picked element's own edit (ChatSendService::isElementEditRequest):
    // whichever strategy answers it, the element review judges the answer.
    bool elementEdit = false;
    // Why the element's own edit wasn't made, once a strategy found only
    // changes that reached past the element; empty otherwise.
    QString elementRefusal;
};

// One way of answering a local request once its model is loaded. The send's
// parts list them in the order a request tries them (the element's quick edit,
// then the structured agent); the streamed reply answers after the last.
class LocalStrategy
{
public:
    virtual ~LocalStrategy() = default;
    // An answer ends the request's turn; none hands the request on to the
    // next strategy. The run outlives the task.
    virtual QCoro::Task<std::optional<ChatSendResult>> attempt(LocalRun &run) = 0;
};
