#pragma once

#include "chat/ChatPanelController.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The sheet that takes a design reference: an uploaded image or PDF, or a
// screenshot of a web page. A second panel hosts the Figma import, reached
// from its card once an import view is installed.
class DesignReferenceSheet : public QDialog
{
    Q_OBJECT
public:
    // The Figma import view, made with its two callbacks; until one is
    // installed the panel shows nothing.
    using FigmaSheetFactory = std::function<QWidget *(std::function<void(const QList<FigmaImportedPage> &)> onImport,
                                                      std::function<void()> onCancel, QWidget *parent)>;
    static void setFigmaSheetFactory(FigmaSheetFactory factory);

    DesignReferenceSheet(std::function<void(const QUrl &)> onImport, std::function<void(const QList<FigmaImportedPage> &)> onImportFigma,
                         std::function<void()> onCancel, QWidget *parent = nullptr);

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

private:
    void chooseReferenceFile();
    void handleCaptureResult(const std::optional<QUrl> &file);
    void refresh();

    std::function<void(const QUrl &)> m_onImport;
    std::function<void(const QList<FigmaImportedPage> &)> m_onImportFigma;
    std::function<void()> m_onCancel;
    QStackedWidget *m_panels = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_figma = nullptr;
    QLineEdit *m_url = nullptr;
    QPushButton *m_capture = nullptr;
    QLabel *m_error = nullptr;
    bool m_isCapturing = false;
};
