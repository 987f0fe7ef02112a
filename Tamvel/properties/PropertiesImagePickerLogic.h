#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/ProjectImageFiles.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class PropertiesController;

// One cell of the project image grid.
struct PropertiesImageThumbnail
{
    ProjectImageAsset asset;
    std::optional<QUrl> url;
    bool isCurrent = false;
    QString title; // folder and name where another image has the same name; empty otherwise

    bool operator==(const PropertiesImageThumbnail &) const = default;
};

// The image picker's rules over the controller: the preview address and
// caption of the element's "src", the project's images with the current one
// marked, and whether the grid is open. Everything else goes through the
// controller. Main thread.
class PropertiesImagePickerLogic : public QObject
{
    Q_OBJECT

public:
    explicit PropertiesImagePickerLogic(PropertiesController *controller, QObject *parent = nullptr);

    bool isShowingLibrary() const { return m_isShowingLibrary; }
    void toggleLibrary();

    // The element's "src" as its page's source writes it ("" when it has
    // none); the page's report when the source tag cannot be read.
    QString source() const;
    QString caption() const { return caption(source()); }
    std::optional<QUrl> previewURL() const;
    // Computed from the controller's file list each time.
    QList<PropertiesImageThumbnail> thumbnails() const;

    // Points the element at the image, then closes the grid.
    void chooseImage(const QString &path);
    void upload();

    // The last path component of src, or "No image set".
    static QString caption(const QString &source);
    static bool isCurrentImage(const QString &source, const ProjectImageAsset &asset);
    static QString cellTitle(const ProjectImageAsset &asset, bool nameRepeats);
    // The grid's scroll area: taller once it holds more than four images.
    static int libraryHeight(qsizetype imageCount) { return imageCount > 4 ? 132 : 66; }
    static QString noImagesText();

signals:
    void stateChanged();

private:
    QPointer<PropertiesController> m_controller;
    bool m_isShowingLibrary = false;
    // The asset list of the file list it was made from, made again only when
    // the controller holds another list (a changed list is never shared with
    // this copy): the picker is drawn far more often than files change.
    mutable QList<TarnProjectFile> m_assetsMadeFrom;
    mutable QList<ProjectImageAsset> m_assets;
    // Per asset: another image has the same name, so its folder is shown.
    mutable QList<bool> m_nameRepeats;
};
