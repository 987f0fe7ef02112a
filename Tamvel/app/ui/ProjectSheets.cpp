#include "app/ui/ProjectSheets.h"

#include "app/NewFilePanel.h"
#include "app/ProjectLeaving.h"
#include "workspace/ProjectSaving.h"

#include "platform/ui/Theme.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/TextUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString prominentStyle = Theme::sheet(QStringLiteral(
    "QPushButton { background: $accent; color: #15151a; border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
    "QPushButton:disabled { background: $accent(0.35); }"));
const QString destructiveStyle =
    QStringLiteral("QPushButton { color: %1; padding: 5px 12px; }").arg(Theme::errorText().name());

QLabel *label(const QString &text, int pixelSize, int weight, const QColor &color = QColor())
{
    QLabel *l = Theme::label(text, Theme::pixelFont(pixelSize, weight), color);
    l->setWordWrap(true);
    return l;
}
} // namespace

UnsavedChangesWarningSheet::UnsavedChangesWarningSheet(const QString &title, const QString &message,
                                                       const QString &destructiveTitle, QWidget *parent,
                                                       const QString &saveTitle)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setFixedWidth(460);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(18);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), Theme::accent(),
                                       QSize(24, 24), devicePixelRatioF()));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(label(title, 18, QFont::Bold));
    texts->addWidget(label(message, 13, QFont::Medium, QColor(160, 160, 170)));
    top->addLayout(texts, 1);
    root->addLayout(top);

    auto *buttons = new QHBoxLayout;
    auto *destructive = new QPushButton(destructiveTitle);
    destructive->setStyleSheet(destructiveStyle);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    auto *save = new QPushButton(saveTitle);
    save->setStyleSheet(prominentStyle);
    buttons->addWidget(destructive);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    root->addLayout(buttons);
    // Return presses Save, which has the first focus, and Escape is Cancel:
    // no key at hand throws the typing away.
    save->setDefault(true);
    save->setFocus();
    // Wrapped text is as tall as the fixed width makes it: a longer message (a failed save's) shows whole.
    setFixedHeight(root->totalHeightForWidth(width()));

    // Each action hides its own sheet through the state it changes.
    connect(save, &QPushButton::clicked, this, &UnsavedChangesWarningSheet::saveChosen);
    connect(cancel, &QPushButton::clicked, this, &UnsavedChangesWarningSheet::cancelChosen);
    connect(destructive, &QPushButton::clicked, this, &UnsavedChangesWarningSheet::destructiveChosen);
    connect(this, &QDialog::rejected, this, &UnsavedChangesWarningSheet::cancelChosen);
}

NewFileSheet::NewFileSheet(QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Create File"));
    setFixedWidth(420);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(16);
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(label(QStringLiteral("Create File"), 18, QFont::Bold));
    // The path is set in code type, as the text's backticks ask.
    QLabel *hint = label(QStringLiteral("Add a new file to the current project tree. Use folders in the name to create "
                                        "a path, like <code>src/components/Hero.tsx</code>."),
                         12, QFont::Medium, QColor(160, 160, 170));
    hint->setObjectName(QStringLiteral("hint"));
    hint->setTextFormat(Qt::RichText);
    header->addWidget(hint);
    root->addLayout(header);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("File name or path"));
    root->addWidget(m_field);
    m_collision = label(QString(), 12, QFont::DemiBold, Theme::errorText());
    m_collision->hide();
    root->addWidget(m_collision);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    m_create = new QPushButton(QStringLiteral("Create"));
    m_create->setStyleSheet(prominentStyle);
    cancel->setAutoDefault(false);
    m_create->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(m_create);
    root->addLayout(buttons);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_create->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(text).isEmpty());
        emit nameEdited(text);
    });
    // Return in the field creates whatever the text is.
    connect(m_field, &QLineEdit::returnPressed, this, &NewFileSheet::createChosen);
    connect(m_create, &QPushButton::clicked, this, &NewFileSheet::createChosen);
    connect(cancel, &QPushButton::clicked, this, &NewFileSheet::cancelChosen);
    connect(this, &QDialog::rejected, this, &NewFileSheet::cancelChosen);
    m_create->setEnabled(false);
}

void NewFileSheet::setFileName(const QString &name)
{
    if (m_field->text() != name)
        m_field->setText(name);
    m_create->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(name).isEmpty());
}

void NewFileSheet::setCollisionMessage(const QString &message)
{
    m_collision->setText(message);
    m_collision->setVisible(!message.isEmpty());
}

ProjectSheetsBinder::ProjectSheetsBinder(ProjectLeaving &leaving, NewFilePanel &newFile, TypingCatchUp &typing,
                                         QWidget *anchor, QObject *parent)
    : QObject(parent)
    , m_leaving(leaving)
    , m_newFile(newFile)
    , m_typing(typing)
    , m_anchor(anchor)
{
    connect(&leaving, &ProjectLeaving::promptsChanged, this, &ProjectSheetsBinder::updateWarning);
    connect(&newFile, &NewFilePanel::changed, this, &ProjectSheetsBinder::updateNewFile);
}

QCoro::Task<> ProjectSheetsBinder::afterTyping(QCoro::Task<> (ProjectLeaving::*answer)())
{
    QPointer<ProjectSheetsBinder> self(this);
    QCoro::Task<> catchingUp = m_typing.catchUp();
    co_await std::move(catchingUp);
    if (self)
        (m_leaving.*answer)();
}

void ProjectSheetsBinder::updateWarning()
{
    // After a failed save the close question offers Save As (4).
    const int kind = m_leaving.showCloseWarning() ? (m_leaving.closeWarningOffersSaveAs() ? 4 : 1)
        : m_leaving.showNewProjectWarning()      ? 2
        : m_leaving.showOpenProjectWarning()     ? 3
                                                 : 0;
    if (kind == m_warningKind)
        return;
    if (m_warningSheet) {
        m_warningSheet->disconnect(this);
        m_warningSheet->hide();
        m_warningSheet->deleteLater();
    }
    m_warningKind = kind;
    using Sheet = UnsavedChangesWarningSheet;
    const auto warn = [this](const QString &title, const QString &message, const QString &destructive,
                             QCoro::Task<> (ProjectLeaving::*save)(), void (ProjectLeaving::*cancel)(),
                             void (ProjectLeaving::*discard)(), const QString &saveTitle = QStringLiteral("Save")) {
        auto *sheet = new Sheet(title, message, destructive, m_anchor->window(), saveTitle);
        connect(sheet, &Sheet::saveChosen, &m_leaving, [this, save] { afterTyping(save); });
        connect(sheet, &Sheet::cancelChosen, &m_leaving, cancel);
        connect(sheet, &Sheet::destructiveChosen, &m_leaving, discard);
        return sheet;
    };
    if (kind == 1)
        m_warningSheet = warn(ProjectLeaving::closeWarningTitle(), ProjectLeaving::closeWarningMessage(),
                              QStringLiteral("Close Without Saving"), &ProjectLeaving::saveAndQuit,
                              &ProjectLeaving::cancelCloseWarning, &ProjectLeaving::quitWithoutSaving);
    else if (kind == 2)
        m_warningSheet = warn(ProjectLeaving::newProjectWarningTitle(), ProjectLeaving::newProjectWarningMessage(),
                              QStringLiteral("Discard Changes"), &ProjectLeaving::saveThenShowWelcome,
                              &ProjectLeaving::cancelNewProjectWarning, &ProjectLeaving::discardThenShowWelcome);
    else if (kind == 3)
        m_warningSheet = warn(ProjectLeaving::openProjectWarningTitle(), ProjectLeaving::openProjectWarningMessage(),
                              QStringLiteral("Discard Changes"), &ProjectLeaving::saveThenChooseFolder,
                              &ProjectLeaving::cancelOpenProjectWarning, &ProjectLeaving::discardThenChooseFolder);
    else if (kind == 4)
        m_warningSheet = warn(saveFailureTitle(), m_leaving.closeWarningFailureMessage(),
                              QStringLiteral("Close Without Saving"), &ProjectLeaving::saveAsAndQuit,
                              &ProjectLeaving::cancelCloseWarning, &ProjectLeaving::quitWithoutSaving,
                              QStringLiteral("Save Project As…"));
    if (m_warningSheet)
        m_warningSheet->show();
}

void ProjectSheetsBinder::updateNewFile()
{
    if (!m_newFile.isShown()) {
        if (m_newFileSheet) {
            m_newFileSheet->disconnect(this);
            m_newFileSheet->hide();
            m_newFileSheet->deleteLater();
        }
        return;
    }
    if (!m_newFileSheet) {
        m_newFileSheet = new NewFileSheet(m_anchor->window());
        connect(m_newFileSheet, &NewFileSheet::nameEdited, &m_newFile, &NewFilePanel::setFileName);
        connect(m_newFileSheet, &NewFileSheet::cancelChosen, &m_newFile, &NewFilePanel::cancel);
        connect(m_newFileSheet, &NewFileSheet::createChosen, &m_newFile, &NewFilePanel::create);
        m_newFileSheet->show();
    }
    m_newFileSheet->setFileName(m_newFile.fileName());
    m_newFileSheet->setCollisionMessage(m_newFile.collisionMessage());
}
