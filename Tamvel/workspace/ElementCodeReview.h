#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Code an element's edit adds to the page. A script, an event handler or a
// javascript: address runs in the whole page, not in the element, so an
// element's edit may add one only when the person's request asks for code
// in words. Pure functions.
namespace ElementCodeReview {

// The refusal for code in the element's new source (`after`) that its old
// source (`before`) didn't hold and the request didn't ask for; none when
// there is none. `tagName` is written "<h1>".
std::optional<QString> addedCodeRefusal(QStringView before, QStringView after, const QString &tagName,
                                        const QString &request);

} // namespace ElementCodeReview
