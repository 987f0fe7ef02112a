#pragma once

#include "chat/ChatPanelController.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class DesignReferenceSheet;

// Makes the Figma import view for the sheet's second panel; the view is
// made by a later library and reports back through the sheet's
// acceptFigmaPages and leaveFigmaPanel.
class FigmaImportViewFactory
{
public:
    virtual ~FigmaImportViewFactory() = default;
    virtual QWidget *makeFigmaImportView(DesignReferenceSheet &sheet, QWidget *parent) = 0;
};

// The sheet that takes a design reference: an uploaded image or PDF, or a
// screenshot of a web page. A second panel hosts the Figma import, reached
// from its card when there is a factory for its view.
class DesignReferenceSheet : public QDialog
{
    Q_OBJECT
public:
    // Without a factory the Figma panel shows nothing; the factory outlives the sheet.
    explicit DesignReferenceSheet(FigmaImportViewFactory *figmaViews, QWidget *parent = nullptr);

    // The Figma view imported these pages: handed on, and the sheet closes.
    void acceptFigmaPages(const QList<FigmaImportedPage> &pages);
    // The Figma view was cancelled: back to the main panel.
    void leaveFigmaPanel();

    // Opens the Figma panel with a fresh import; its Cancel comes back.
    void showFigmaPanel();
    void showMainPanel();
    QPushButton *figmaButton() const { return m_figma; }
    QWidget *figmaPanel() const;

    QLineEdit *urlField() const { return m_url; }
    QPushButton *captureButton() const { return m_capture; }
    QString captureError() const;
    bool isCapturing() const { return m_isCapturing; }
    void captureWebsite();

signals:
    // An uploaded file or a captured page.
    void referenceImported(const QUrl &file);
    void figmaPagesImported(const QList<FigmaImportedPage> &pages);
    void cancelled();

private:
    void chooseReferenceFile();
    void handleCaptureResult(const std::optional<QUrl> &file);
    void refresh();

    FigmaImportViewFactory *m_figmaViews = nullptr;
    QStackedWidget *m_panels = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_figma = nullptr;
    QLineEdit *m_url = nullptr;
    QPushButton *m_capture = nullptr;
    QLabel *m_error = nullptr;
    bool m_isCapturing = false;
};
