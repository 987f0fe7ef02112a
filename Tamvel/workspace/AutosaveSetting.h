#pragma once

#include "platform/Settings.h"

#include <QString>

// Whether the open project saves itself; shared by the File menu and the project state.
namespace AutosaveSetting {
inline const QString key = QStringLiteral("TamvelAutosaveEnabled");
inline bool isEnabled() { return Settings::boolValue(key, true); }
inline void setEnabled(bool enabled) { Settings::setValue(key, enabled); }
} // namespace AutosaveSetting
