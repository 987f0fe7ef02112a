#pragma once

#include "agent/LocalTargetedEdits.h"
#include "chat/ChatSendTypes.h"
#include "preview/InspectionContext.h"

// Installs the element edits into the chat send path: the literal text
// replacement, the on-device intent with its swap, and the quick edit that
// the local engine's targeted edits try first.
namespace QuickEditExtensions {

// The preview's record behind a chat inspection (the chat panel hands it on
// unchanged); without one, a context made of the chat's own fields.
ActiveInspectionContext activeInspection(const ChatInspection &inspection);

LocalTargetedEdits::InspectQuickEdit quickEdit();

void install(ChatSendExtensions &extensions);

} // namespace QuickEditExtensions
