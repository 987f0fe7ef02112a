#include "preview/PreviewTypes.h"

#include <algorithm>

QString rawValue(PreviewReferenceIssueKind kind)
{
    switch (kind) {
    case PreviewReferenceIssueKind::imageMismatch: return QStringLiteral("imageMismatch");
    case PreviewReferenceIssueKind::imageMissing: return QStringLiteral("imageMissing");
    case PreviewReferenceIssueKind::linkMismatch: return QStringLiteral("linkMismatch");
    case PreviewReferenceIssueKind::linkMissing: return QStringLiteral("linkMissing");
    }
    return {};
}

std::optional<PreviewReferenceIssueKind> previewReferenceIssueKind(const QString &raw)
{
    for (auto kind : {PreviewReferenceIssueKind::imageMismatch, PreviewReferenceIssueKind::imageMissing,
                      PreviewReferenceIssueKind::linkMismatch, PreviewReferenceIssueKind::linkMissing}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

int previewFrameWidth(PreviewDeviceMode mode, int paneWidth)
{
    switch (mode) {
    case PreviewDeviceMode::desktop: return paneWidth;
    case PreviewDeviceMode::tablet: return std::min(768, paneWidth);
    case PreviewDeviceMode::mobile: return std::min(390, paneWidth);
    }
    return paneWidth;
}

QString previewDeviceModeLabel(PreviewDeviceMode mode)
{
    switch (mode) {
    case PreviewDeviceMode::desktop: return QStringLiteral("Desktop");
    case PreviewDeviceMode::tablet: return QStringLiteral("Tablet");
    case PreviewDeviceMode::mobile: return QStringLiteral("Mobile");
    }
    return {};
}

QString previewDeviceModeHelp(PreviewDeviceMode mode)
{
    const QString label = previewDeviceModeLabel(mode);
    return label + QStringLiteral(" — Preview the site at ") + label.toLower() + QStringLiteral(" width.");
}
