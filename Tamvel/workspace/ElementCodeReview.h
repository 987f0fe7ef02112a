#pragma once

#include "platform/Result.h"

#include <QString>
#include <QStringView>

#include <optional>

// Code an element's edit adds to the page. A script, an event handler or a
// javascript: address runs in the whole page, not in the element, so an
// element's edit may add one only when the person's request asks for code
// in words. Pure functions.
namespace ElementCodeReview {

// Accepts the element's new source (`after`), or refuses code in it that its
// old source (`before`) didn't hold and the request didn't ask for, with the
// sentence why. `tagName` is written "<h1>".
Result<void, QString> reviewAddedCode(QStringView before, QStringView after, const QString &tagName,
                                      const QString &request);

} // namespace ElementCodeReview
