#pragma once

class ChatStreamingState;
class WindowRegistry;

// Declares the five auxiliary windows by identifier, title and size, each
// with its subsystem's view as content. The snake game pauses when the chat's
// running request (chatStreaming) ends.
void registerAuxiliaryWindows(WindowRegistry &registry, ChatStreamingState *chatStreaming = nullptr);
