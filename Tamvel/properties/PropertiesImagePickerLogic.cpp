/*
 * Turns the controller's state into what the image picker shows and hands the user's choices back
 * to it. The preview address and the mark on the current image both start from source(), which
 * thumbnails() joins with the project's image files. The asset list and its repeat flags are kept
 * between calls; marks and addresses are worked out anew on each. The controller may be destroyed
 * first: the pointer then reads null, and the methods give empty answers or skip the edit.
 */
#include "properties/PropertiesImagePickerLogic.h"

#include "properties/PropertiesController.h"
#include "workspace/PageStylesheets.h"

#include <QHash>

PropertiesImagePickerLogic::PropertiesImagePickerLogic(PropertiesController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
}

void PropertiesImagePickerLogic::toggleLibrary()
{
    m_isShowingLibrary = !m_isShowingLibrary;
    emit stateChanged();
}

QString PropertiesImagePickerLogic::source() const
{
    if (!m_controller || !m_controller->selection())
        return {};
    // The preview may show the picture under another address (a data
    // address, say); the caption and the mark follow the page's source.
    if (const std::optional<QString> written = m_controller->contentEdits().writtenAttribute(QStringLiteral("src")))
        return *written;
    return m_controller->selection()->attributes.value(QStringLiteral("src"));
}

std::optional<QUrl> PropertiesImagePickerLogic::previewURL() const
{
    if (!m_controller)
        return std::nullopt;
    return m_controller->contentEdits().resolveImageURL(source());
}

QList<PropertiesImageThumbnail> PropertiesImagePickerLogic::thumbnails() const
{
    QList<PropertiesImageThumbnail> cells;
    if (!m_controller)
        return cells;
    const QString src = source();
    // Compares the lists' shared data, not their entries, so the check costs the same for a large
    // project.
    if (!m_assetsMadeFrom.isSharedWith(m_controller->project().projectFiles())) {
        m_assetsMadeFrom = m_controller->project().projectFiles();
        m_assets = ProjectImageFiles::projectImageAssets(m_assetsMadeFrom);
        QHash<QString, int> uses;
        // Counted without case: Hero.jpg and hero.jpg are both flagged. The flags follow the order
        // of m_assets, which the loop over the cells relies on.
        for (const ProjectImageAsset &asset : std::as_const(m_assets))
            ++uses[asset.name.toLower()];
        m_nameRepeats.clear();
        m_nameRepeats.reserve(m_assets.size());
        for (const ProjectImageAsset &asset : std::as_const(m_assets))
            m_nameRepeats.append(uses.value(asset.name.toLower()) > 1);
    }
    // Where the name is not enough, the path the page's source resolves to tells.
    const QString resolved =
        PageStylesheets::resolveRelativePath(src, m_controller->contentEdits().selectedPageFolder());
    cells.reserve(m_assets.size());
    for (qsizetype i = 0; i < m_assets.size(); ++i) {
        const ProjectImageAsset &asset = m_assets[i];
        const bool repeated = m_nameRepeats[i];
        // With thumbnails/1.jpg and fullsize/1.jpg, both names match a source of fullsize/1.jpg;
        // the resolved path leaves one marked. A name used once is marked by name alone.
        const bool current = isCurrentImage(src, asset)
            && (!repeated || resolved.compare(asset.path, Qt::CaseInsensitive) == 0);
        cells.append({asset, ProjectImageFiles::projectFileURL(m_controller->project().projectRootURL(), asset.path), current,
                      repeated ? cellTitle(asset, true) : QString()});
    }
    return cells;
}

QString PropertiesImagePickerLogic::cellTitle(const ProjectImageAsset &asset, bool nameRepeats)
{
    if (!nameRepeats)
        return asset.name;
    // thumbnails/1.jpg and fullsize/1.jpg: the folder tells them apart.
    const QStringList parts = asset.path.split(u'/', Qt::SkipEmptyParts);
    // assets/fullsize/1.jpg gives "fullsize/1.jpg"; a file in the project root has one part and
    // keeps its bare name.
    return parts.size() > 1 ? parts[parts.size() - 2] + u'/' + asset.name : asset.name;
}

void PropertiesImagePickerLogic::chooseImage(const QString &path)
{
    if (m_controller)
        m_controller->contentEdits().setImageSource(path);
    // The signal reports the closing grid, so nothing is emitted when it was closed already.
    if (m_isShowingLibrary) {
        m_isShowingLibrary = false;
        emit stateChanged();
    }
}

void PropertiesImagePickerLogic::upload()
{
    if (m_controller)
        m_controller->contentEdits().uploadImage();
}

QString PropertiesImagePickerLogic::caption(const QString &source)
{
    if (source.isEmpty())
        return QStringLiteral("No image set");
    // Without a slash lastIndexOf() gives -1, and mid(0) returns the whole source.
    return source.mid(source.lastIndexOf(u'/') + 1);
}

bool PropertiesImagePickerLogic::isCurrentImage(const QString &source, const ProjectImageAsset &asset)
{
    if (source.isEmpty())
        return false;
    return source.mid(source.lastIndexOf(u'/') + 1).compare(asset.name, Qt::CaseInsensitive) == 0;
}

QString PropertiesImagePickerLogic::noImagesText()
{
    return QStringLiteral("This project has no images yet. Upload one to get started.");
}
