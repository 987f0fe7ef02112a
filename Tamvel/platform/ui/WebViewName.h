#pragma once

#include <QString>

class QWebEngineView;

// A web view's name for assistive technology, on the view and on the surface
// its focus goes to (which the engine makes, and makes again, with the page),
// so a screen reader says what the pane is when Tab reaches it.
namespace WebViewName {

void set(QWebEngineView *view, const QString &name);

} // namespace WebViewName
