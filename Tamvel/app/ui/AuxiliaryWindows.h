#pragma once

#include <memory>

class ChatStreamingState;
class OnDeviceModel;
class OwnerAuthentication;
class WindowRegistry;
struct AppServices;

// Declares the five auxiliary windows by identifier, title and size, each
// with its subsystem's view as content, made with the app's services. The
// guide asks onDevice first; the export window's panes share the hosting
// stores. The snake game pauses when the chat's running request
// (chatStreaming) ends. owner and the services outlive the registry's windows.
void registerAuxiliaryWindows(WindowRegistry &registry, OwnerAuthentication &owner, std::shared_ptr<OnDeviceModel> onDevice,
                              const AppServices &services, ChatStreamingState *chatStreaming = nullptr);
