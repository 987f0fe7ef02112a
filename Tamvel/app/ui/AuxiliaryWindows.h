#pragma once

class WindowRegistry;

// Declares the five auxiliary windows by identifier, title and size. Each
// window's content comes from its subsystem's view when that is built in,
// otherwise an empty view stands in.
void registerAuxiliaryWindows(WindowRegistry &registry);
