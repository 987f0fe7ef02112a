#include "chat/ui/DesignReferenceSheet.h"

#include "platform/ui/Theme.h"
#include "chat/ui/PageScreenshotCapture.h"
#include "platform/ui/SymbolIcon.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

DesignReferenceSheet::DesignReferenceSheet(FigmaImportViewFactory *figmaViews, QWidget *parent)
    : QDialog(parent)
    , m_figmaViews(figmaViews)
{
    setWindowTitle(QStringLiteral("Dovovi Zevovido"));
    setModal(true);
    setFixedWidth(460);
    m_panels = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_panels);

    auto *main = new QWidget(m_panels);
    auto *v = new QVBoxLayout(main);
    v->setContentsMargins(22, 22, 22, 18);
    v->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *badge = new QLabel(main);
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(SymbolIcon::pixmap(QStringLiteral("photo"), Qt::black, QSize(18, 18), devicePixelRatioF()));
    badge->setStyleSheet(Theme::sheet(
        QStringLiteral("border-radius: 9px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 white, stop:1 $accent);")));
    header->addWidget(badge, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(Theme::label(QStringLiteral("Dovovi Zevovido"), 18, QFont::Bold, Theme::paneText(), main));
    QLabel *intro = Theme::label(QStringLiteral("Give Tamvel a hand draft, a screenshot, or a website URL. Tamvel AI "
                                                             "studies the layout and visual style and builds an original site to match."),
                                              13, QFont::Medium, Theme::secondaryPaneText(), main);
    intro->setWordWrap(true);
    titles->addWidget(intro);
    header->addLayout(titles, 1);
    v->addLayout(header);

    m_upload = new QPushButton(main);
    m_upload->setObjectName(QStringLiteral("uploadCard"));
    m_upload->setCursor(Qt::PointingHandCursor);
    auto *card = new QHBoxLayout(m_upload);
    card->setContentsMargins(12, 10, 12, 10);
    auto *uploadIcon = new QLabel(m_upload);
    uploadIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("photo"), Theme::accent(), QSize(18, 18), devicePixelRatioF()));
    card->addWidget(uploadIcon);
    auto *cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(2);
    cardTexts->addWidget(Theme::label(QStringLiteral("Upload an Image or PDF"), 13, QFont::DemiBold, Theme::paneText(), m_upload));
    cardTexts->addWidget(Theme::label(QStringLiteral("A screenshot, mockup, or hand draft."), 11, QFont::Medium, Theme::secondaryPaneText(), m_upload));
    card->addLayout(cardTexts, 1);
    auto *chevron = new QLabel(m_upload);
    chevron->setPixmap(SymbolIcon::pixmap(QStringLiteral("chevron.right"), Theme::secondaryPaneText(), QSize(12, 12), devicePixelRatioF()));
    card->addWidget(chevron);
    m_upload->setMinimumHeight(60);
    m_upload->setStyleSheet(QStringLiteral("#uploadCard { background: rgba(255,255,255,10); border: 1px solid rgba(255,255,255,20); border-radius: 10px; }"));
    connect(m_upload, &QPushButton::clicked, this, &DesignReferenceSheet::chooseReferenceFile);
    v->addWidget(m_upload);

    if (m_figmaViews) {
        m_figma = new QPushButton(main);
        m_figma->setObjectName(QStringLiteral("figmaCard"));
        m_figma->setCursor(Qt::PointingHandCursor);
        auto *figmaCard = new QHBoxLayout(m_figma);
        figmaCard->setContentsMargins(12, 10, 12, 10);
        auto *figmaIcon = new QLabel(m_figma);
        figmaIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("square.grid.2x2"), Theme::accent(), QSize(18, 18), devicePixelRatioF()));
        figmaCard->addWidget(figmaIcon);
        auto *figmaTexts = new QVBoxLayout;
        figmaTexts->setSpacing(2);
        figmaTexts->addWidget(Theme::label(QStringLiteral("Import from Figma"), 13, QFont::DemiBold, Theme::paneText(), m_figma));
        figmaTexts->addWidget(Theme::label(QStringLiteral("Pages of a Figma file, with their layout notes."), 11, QFont::Medium,
                                           Theme::secondaryPaneText(), m_figma));
        figmaCard->addLayout(figmaTexts, 1);
        auto *figmaChevron = new QLabel(m_figma);
        figmaChevron->setPixmap(SymbolIcon::pixmap(QStringLiteral("chevron.right"), Theme::secondaryPaneText(), QSize(12, 12), devicePixelRatioF()));
        figmaCard->addWidget(figmaChevron);
        m_figma->setMinimumHeight(60);
        m_figma->setStyleSheet(QStringLiteral("#figmaCard { background: rgba(255,255,255,10); border: 1px solid rgba(255,255,255,20); border-radius: 10px; }"));
        connect(m_figma, &QPushButton::clicked, this, &DesignReferenceSheet::showFigmaPanel);
        v->addWidget(m_figma);
    }

    auto *divider = new QHBoxLayout;
    divider->setSpacing(8);
    const auto line = [main] {
        auto *l = new QFrame(main);
        l->setFrameShape(QFrame::HLine);
        l->setStyleSheet(QStringLiteral("color: rgba(255,255,255,40);"));
        return l;
    };
    divider->addWidget(line(), 1);
    divider->addWidget(Theme::label(QStringLiteral("or paste a website URL"), 11, QFont::DemiBold, Theme::secondaryPaneText(), main));
    divider->addWidget(line(), 1);
    v->addLayout(divider);

    m_url = new QLineEdit(main);
    m_url->setPlaceholderText(QStringLiteral("https://www.example.com"));
    m_url->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,14); border-radius: 8px; padding: 6px 8px; font-size: 13pt; }"));
    connect(m_url, &QLineEdit::textChanged, this, &DesignReferenceSheet::refresh);
    v->addWidget(m_url);
    m_error = Theme::label(QString(), 11, QFont::Medium, QColor(255, 140, 120), main);
    m_error->setWordWrap(true);
    m_error->hide();
    v->addWidget(m_error);
    m_capture = new QPushButton(QStringLiteral("Capture Website"), main);
    m_capture->setMinimumHeight(32);
    m_capture->setAutoDefault(false);
    connect(m_capture, &QPushButton::clicked, this, &DesignReferenceSheet::captureWebsite);
    v->addWidget(m_capture);

    auto *last = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), main);
    cancel->setFlat(true);
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(QStringLiteral("QPushButton { border: none; color: rgba(255,255,255,150); font-weight: 600; font-size: 12pt; }"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        emit cancelled();
        reject();
    });
    last->addWidget(cancel);
    last->addStretch(1);
    v->addLayout(last);
    m_panels->addWidget(main);

    m_panels->addWidget(new QWidget(m_panels));
    refresh();
}

void DesignReferenceSheet::showFigmaPanel()
{
    if (!m_figmaViews)
        return;
    // A fresh import each visit: leaving the panel drops the sheet and its state.
    QWidget *old = m_panels->widget(1);
    QWidget *figma = m_figmaViews->makeFigmaImportView(*this, m_panels);
    m_panels->insertWidget(1, figma);
    m_panels->removeWidget(old);
    old->deleteLater();
    m_panels->setCurrentIndex(1);
    adjustSize();
}

void DesignReferenceSheet::acceptFigmaPages(const QList<FigmaImportedPage> &pages)
{
    emit figmaPagesImported(pages);
    accept();
}

void DesignReferenceSheet::leaveFigmaPanel()
{
    // Later: the view that asked is dropped by the switch.
    QMetaObject::invokeMethod(this, &DesignReferenceSheet::showMainPanel, Qt::QueuedConnection);
}

void DesignReferenceSheet::showMainPanel()
{
    m_panels->setCurrentIndex(0);
    QWidget *figma = m_panels->widget(1);
    m_panels->insertWidget(1, new QWidget(m_panels));
    m_panels->removeWidget(figma);
    figma->deleteLater();
    adjustSize();
}

QString DesignReferenceSheet::captureError() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void DesignReferenceSheet::chooseReferenceFile()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Choose a Draft, Screenshot, or PDF"), QString(),
                                                      QStringLiteral("Images and PDFs (*.png *.jpg *.jpeg *.heic *.pdf *.tif *.tiff *.gif)"));
    if (file.isEmpty())
        return;
    emit referenceImported(QUrl::fromLocalFile(file));
    accept();
}

void DesignReferenceSheet::captureWebsite()
{
    const QString text = m_url->text().trimmed();
    if (text.isEmpty() || m_isCapturing)
        return;
    m_error->hide();
    m_isCapturing = true;
    refresh();
    QPointer<DesignReferenceSheet> self(this);
    PageScreenshotCapture::startURLCapture(text, [self](std::optional<QUrl> file) {
        if (self)
            self->handleCaptureResult(file);
    });
}

void DesignReferenceSheet::handleCaptureResult(const std::optional<QUrl> &file)
{
    m_isCapturing = false;
    refresh();
    if (file) {
        emit referenceImported(*file);
        accept();
        return;
    }
    m_error->setText(QStringLiteral("Tamvel couldn't load that page. Check the URL and try again."));
    m_error->show();
}

void DesignReferenceSheet::refresh()
{
    const bool hasText = !m_url->text().trimmed().isEmpty();
    m_upload->setEnabled(!m_isCapturing);
    m_url->setEnabled(!m_isCapturing);
    m_capture->setEnabled(hasText && !m_isCapturing);
    m_capture->setText(m_isCapturing ? QStringLiteral("Capturing…") : QStringLiteral("Capture Website"));
    m_capture->setStyleSheet(hasText || m_isCapturing
                                 ? Theme::sheet(QStringLiteral("QPushButton { background: $accent; color: black; font-weight: bold; border: none; border-radius: 8px; }"))
                                 : QStringLiteral("QPushButton { background: rgba(255,255,255,20); color: rgba(255,255,255,140); font-weight: bold; border: none; border-radius: 8px; }"));
}

QWidget *DesignReferenceSheet::figmaPanel() const
{
    return m_panels->currentIndex() == 1 ? m_panels->widget(1) : nullptr;
}
