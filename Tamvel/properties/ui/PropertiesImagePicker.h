#pragma once

#include "properties/PropertiesImagePickerLogic.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QWidget>

class PropertiesController;
class PropertiesImageLoader;
class QLabel;
class QTimer;

// The current picture, fitted into a small dark box; the "photo" symbol
// while it loads, when it cannot be shown and when there is none.
class PropertiesImagePreviewBox : public QWidget
{
    Q_OBJECT
public:
    explicit PropertiesImagePreviewBox(PropertiesImageLoader *loader, QWidget *parent = nullptr);
    void setURL(const std::optional<QUrl> &url);
    std::optional<QUrl> url() const { return m_url; }
    // Whether a loaded picture is drawn (not the symbol).
    bool isShowingImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize pixelSize() const;

    PropertiesImageLoader *m_loader;
    std::optional<QUrl> m_url;
};

// Upload and Project: a symbol and a title on a rounded fill.
class PropertiesImagePickerButton : public QAbstractButton
{
    Q_OBJECT
public:
    PropertiesImagePickerButton(const QString &symbol, const QString &title, QWidget *parent = nullptr);
    void setColors(const QColor &ink, const QColor &fill);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_ink;
    QColor m_fill;
};

// The project's images as a list model; DisplayRole is the name, ToolTipRole the path.
class PropertiesImageThumbnailModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1, URLRole, IsCurrentRole };
    using QAbstractListModel::QAbstractListModel;
    void setThumbnails(const QList<PropertiesImageThumbnail> &thumbnails);
    const QList<PropertiesImageThumbnail> &thumbnails() const { return m_thumbnails; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<PropertiesImageThumbnail> m_thumbnails;
};

// The grid of project images: cells are painted, and their pictures asked
// for, only as they scroll into view; as many columns of at least 62 as fit.
class PropertiesImageLibraryView : public QListView
{
    Q_OBJECT
public:
    explicit PropertiesImageLibraryView(PropertiesImageLoader *loader, QWidget *parent = nullptr);
    PropertiesImageThumbnailModel *thumbnailModel() const { return m_model; }
    PropertiesImageLoader *loader() const { return m_loader; }
    int columnCount() const;
    // A cell's state as last painted.
    void noteLoading() { m_sawLoading = true; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitGrid();

    PropertiesImageLoader *m_loader;
    PropertiesImageThumbnailModel *m_model;
    QTimer *m_spin;
    bool m_sawLoading = false;
};

// The Content tab's image block for an img element: preview, file name,
// Upload, Project and the project image grid.
class PropertiesImagePicker : public QWidget
{
    Q_OBJECT
public:
    explicit PropertiesImagePicker(PropertiesController *controller, QWidget *parent = nullptr,
                                   PropertiesImageLoader *loader = nullptr);

    // Follows the controller's selection and file list; the grid stays as it is.
    void refresh();

    PropertiesImagePickerLogic &logic() { return *m_logic; }
    PropertiesImagePreviewBox *previewBox() const { return m_preview; }
    QLabel *captionLabel() const { return m_caption; }
    QAbstractButton *uploadButton() const { return m_upload; }
    QAbstractButton *projectButton() const { return m_project; }
    QWidget *library() const { return m_library; }
    PropertiesImageLibraryView *grid() const { return m_grid; }
    QLabel *noImagesLabel() const { return m_noImages; }

private:
    void syncFromLogic();

    QPointer<PropertiesController> m_controller;
    PropertiesImagePickerLogic *m_logic;
    PropertiesImagePreviewBox *m_preview;
    QLabel *m_caption;
    PropertiesImagePickerButton *m_upload;
    PropertiesImagePickerButton *m_project;
    QWidget *m_library;
    PropertiesImageLibraryView *m_grid;
    QLabel *m_noImages;
};
