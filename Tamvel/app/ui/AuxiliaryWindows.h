#pragma once

#include <memory>

class ChatStreamingState;
class OnDeviceModel;
class WindowRegistry;
struct HostingStores;

// Declares the five auxiliary windows by identifier, title and size, each
// with its subsystem's view as content. The guide asks onDevice first; the
// export window's hosting panes share the hosting stores. The snake game
// pauses when the chat's running request (chatStreaming) ends.
void registerAuxiliaryWindows(WindowRegistry &registry, std::shared_ptr<OnDeviceModel> onDevice, const HostingStores &hosting,
                              ChatStreamingState *chatStreaming = nullptr);
