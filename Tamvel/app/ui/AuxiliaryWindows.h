#pragma once

class ChatStreamingState;
class OwnerAuthentication;
class WindowRegistry;

// Declares the five auxiliary windows by identifier, title and size, each
// with its subsystem's view as content. The snake game pauses when the chat's
// running request (chatStreaming) ends. owner outlives the registry's windows.
void registerAuxiliaryWindows(WindowRegistry &registry, OwnerAuthentication &owner,
                              ChatStreamingState *chatStreaming = nullptr);
