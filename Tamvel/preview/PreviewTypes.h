#pragma once

#include "workspace/PickedElement.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Values the preview page reports back and the small commands the main
// window sends to the preview pane.

enum class PreviewReferenceIssueKind { imageMismatch, imageMissing, linkMismatch, linkMissing };

QString rawValue(PreviewReferenceIssueKind kind);
std::optional<PreviewReferenceIssueKind> previewReferenceIssueKind(const QString &raw);

// A broken or mismatched reference the user clicked in the preview.
struct PreviewReferenceIssue
{
    PreviewReferenceIssueKind kind = PreviewReferenceIssueKind::imageMissing;
    QString original;              // the reference as written in the source
    std::optional<QString> actual; // the project path it was found under

    bool operator==(const PreviewReferenceIssue &) const = default;
};

// One numbered visual-edit marker with its instruction.
struct VisualEditAnnotation
{
    QUuid id;
    qint64 number = 0;
    ReportedElement selection;
    QString instruction;

    bool operator==(const VisualEditAnnotation &) const = default;
};

enum class PreviewDeviceMode { desktop, tablet, mobile };

inline constexpr PreviewDeviceMode allPreviewDeviceModes[] = {PreviewDeviceMode::desktop, PreviewDeviceMode::tablet,
                                                               PreviewDeviceMode::mobile};

// Frame width for a pane of the given width: desktop takes it all, tablet and
// mobile their device width but never more than the pane.
int previewFrameWidth(PreviewDeviceMode mode, int paneWidth);
// "Desktop", "Tablet", "Mobile".
QString previewDeviceModeLabel(PreviewDeviceMode mode);
// "Tablet — Preview the site at tablet width."
QString previewDeviceModeHelp(PreviewDeviceMode mode);

struct PreviewNavigationCommand
{
    enum class Kind { home, back, forward, reset };

    QUuid id = QUuid::createUuid(); // every command is new, even of the same kind
    Kind kind = Kind::home;

    static PreviewNavigationCommand make(Kind kind) { return {QUuid::createUuid(), kind}; }
    bool operator==(const PreviewNavigationCommand &) const = default;
};
