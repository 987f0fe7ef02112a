#pragma once

#include "workspace/TarnProjectFile.h"

#include <QColor>

// The tint the file tree gives each kind of file.
QColor languageColor(TarnProjectLanguage language);
