#pragma once

#include "workspace/TarnProjectFile.h"

#include <QString>

// The initial text of a new file by its kind; fileName is the last path
// component, extension included. No template ends with a line feed.
QString newFileTemplate(TarnProjectLanguage language, const QString &fileName);
