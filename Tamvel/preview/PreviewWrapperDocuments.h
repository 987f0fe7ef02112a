#pragma once

#include <QString>

#include <optional>
#include <utility>

// Loadable documents for what is not a complete page of the project.
namespace CanvasPreviewBuilder {

QString wrapInFullDocument(const QString &text);
std::pair<QString, std::optional<QString>> prepareReactSource(const QString &source);
QString buildReactPreviewDocument(const QString &source);
QString buildMessageDocument(const QString &title, const QString &message);
QString buildCSSPreviewDocument(const QString &stylesheet);
QString buildJavaScriptPreviewDocument(const QString &script);

} // namespace CanvasPreviewBuilder
