#pragma once

class ChatStreamingState;
class WindowRegistry;
struct HostingStores;

// Declares the five auxiliary windows by identifier, title and size, each
// with its subsystem's view as content. The export window's hosting panes
// share the hosting stores; the snake game pauses when the chat's running
// request (chatStreaming) ends.
void registerAuxiliaryWindows(WindowRegistry &registry, const HostingStores &hosting,
                              ChatStreamingState *chatStreaming = nullptr);
