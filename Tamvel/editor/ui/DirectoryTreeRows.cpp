#include "editor/ui/DirectoryTreeRows.h"

#include "platform/SymbolIcon.h"
#include "platform/Theme.h"
#include "workspace/views/ProjectLanguageStyle.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

namespace {
const QString markerFormat = QStringLiteral("application/x-tamvel-directory-panel-drag");

QLabel *symbolLabel(const QString &symbol, const QColor &color, int size, int width, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolIcon::pixmap(symbol, color, QSize(size, size), parent->devicePixelRatioF()));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// One line, truncated in the middle to the width it gets.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
        : QLabel(parent)
        , m_text(text)
        , m_color(color)
    {
        setFont(font);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(20);
        setMinimumHeight(QFontMetrics(font).height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        if (m_color.isValid())
            painter.setPen(m_color);
        // A bolder weight (the selected row) never cuts a name that the
        // regular weight shows whole: it falls back to the regular weight.
        if (fontMetrics().horizontalAdvance(m_text) > width() && font().weight() > QFont::Normal) {
            QFont regular = font();
            regular.setWeight(QFont::Normal);
            if (QFontMetrics(regular).horizontalAdvance(m_text) <= width())
                painter.setFont(regular);
        }
        const QString shown = painter.fontMetrics().elidedText(m_text, Qt::ElideMiddle, width());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    QString m_text;
    QColor m_color;
};

QFont sizedFont(int pointSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}
} // namespace

namespace DirectoryTreeColors {
QColor accent()
{
    return Theme::accent();
}
QColor secondary()
{
    return Theme::mutedText();
}
QColor language(TarnProjectLanguage language)
{
    return languageColor(language);
}
} // namespace DirectoryTreeColors

namespace DirectoryTreeDrag {
bool isOwnDrag(const QObject *source, const QWidget *tree, const QMimeData *mime)
{
    if (!source || !tree || !mime || !mime->hasFormat(markerFormat)
        || mime->text() != QLatin1String(DirectoryTree::dragPayload))
        return false;
    for (const QObject *o = source; o; o = o->parent()) {
        if (o == tree)
            return true;
    }
    return false;
}

void start(QWidget *source, const QPixmap &image)
{
    auto *mime = new QMimeData;
    mime->setText(QString::fromLatin1(DirectoryTree::dragPayload));
    mime->setData(markerFormat, QByteArrayLiteral("1"));
    QDrag drag(source);
    drag.setMimeData(mime);
    drag.setPixmap(image);
    drag.exec(Qt::MoveAction);
}
} // namespace DirectoryTreeDrag

// --- Shared item behaviour --------------------------------------------------------

DirectoryTreeItemBase::DirectoryTreeItemBase(DirectoryPanel *panel, QWidget *tree, QWidget *parent)
    : QWidget(parent)
    , m_panel(panel)
    , m_tree(tree)
    , m_clickTimer(new QTimer(this))
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    m_clickTimer->setSingleShot(true);
    m_clickTimer->setInterval(QApplication::doubleClickInterval());
    connect(m_clickTimer, &QTimer::timeout, this, [this] { singleClicked(); });
}

QToolButton *DirectoryTreeItemBase::makeIconButton(const QString &symbol, const QString &tooltip, const QColor &color)
{
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, color));
    button->setIconSize(QSize(10, 10));
    button->setFixedSize(16, 16);
    button->setToolTip(tooltip);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

void DirectoryTreeItemBase::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPosition = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void DirectoryTreeItemBase::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressed = false;
    m_clickTimer->stop();
    m_panel->beginDrag(dragItem());
    const QPixmap image = grab();
    if (m_tree)
        m_tree->setProperty("tamvelDragging", true);
    QPointer<QWidget> tree = m_tree;
    DirectoryPanel *panel = m_panel;
    DirectoryTreeDrag::start(this, image);
    panel->endDrag();
    if (tree) {
        tree->setProperty("tamvelDragging", false);
        QMetaObject::invokeMethod(tree, "refresh", Qt::QueuedConnection);
    }
}

void DirectoryTreeItemBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed && event->button() == Qt::LeftButton)
        m_clickTimer->start();
    m_pressed = false;
}

void DirectoryTreeItemBase::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_clickTimer->stop();
    m_pressed = false;
    if (event->button() == Qt::LeftButton)
        doubleClicked();
}

void DirectoryTreeItemBase::dragEnterEvent(QDragEnterEvent *event)
{
    if (!DirectoryTreeDrag::isOwnDrag(event->source(), m_tree, event->mimeData()) || !validateDrop()) {
        event->ignore();
        return;
    }
    dropEntered();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void DirectoryTreeItemBase::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void DirectoryTreeItemBase::dragLeaveEvent(QDragLeaveEvent *)
{
    dropExited();
}

void DirectoryTreeItemBase::dropEvent(QDropEvent *event)
{
    if (!DirectoryTreeDrag::isOwnDrag(event->source(), m_tree, event->mimeData())) {
        event->ignore();
        return;
    }
    if (performDrop()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// --- File row ----------------------------------------------------------------------

DirectoryFileRow::DirectoryFileRow(DirectoryPanel *panel, QWidget *tree, const TarnProjectFile &file, QWidget *parent)
    : DirectoryTreeItemBase(panel, tree, parent)
    , m_file(file)
{
    const QColor tint = DirectoryTreeColors::language(file.language);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, isFileDropTarget() ? 5 : 3, 5, 3);
    layout->setSpacing(5);
    layout->addWidget(symbolLabel(languageIconName(file.language), tint, 11, 12, this));
    if (panel->editingFileID() == file.id) {
        m_field = new QLineEdit(panel->renameDraft(), this);
        m_field->setPlaceholderText(QStringLiteral("File name"));
        m_field->setFont(sizedFont(11, QFont::DemiBold));
        m_field->setFrame(false);
        connect(m_field, &QLineEdit::textEdited, panel, &DirectoryPanel::setRenameDraft);
        connect(m_field, &QLineEdit::returnPressed, panel, [panel, file] { panel->commitFileRename(file); });
        layout->addWidget(m_field, 1);
        QTimer::singleShot(0, m_field, [field = m_field] {
            field->setFocus();
            field->selectAll();
        });
    } else {
        auto *name = new ElidedLabel(file.name, sizedFont(11, isSelected() ? QFont::DemiBold : QFont::Normal), {}, this);
        name->setToolTip(file.path);
        layout->addWidget(name, 1);
    }
    QColor handleColor = DirectoryTreeColors::secondary();
    handleColor.setAlphaF(0.5);
    m_handle = symbolLabel(QStringLiteral("line.3.horizontal"), isFileDropTarget() ? tint : handleColor, 9, 14, this);
    m_handle->setToolTip(QStringLiteral("Drag to reorder"));
    layout->addWidget(m_handle);
    QColor hideColor = DirectoryTreeColors::secondary();
    hideColor.setAlphaF(0.72);
    QToolButton *hide = makeIconButton(QStringLiteral("eye"), QStringLiteral("Hide File"), hideColor);
    connect(hide, &QToolButton::clicked, panel, [panel, file] { panel->hideFile(file); });
    layout->addWidget(hide);
    m_hide = hide;
    showRowControls(isFileDropTarget() || underMouse());
}

void DirectoryFileRow::showRowControls(bool shown)
{
    m_handle->setVisible(shown);
    m_hide->setVisible(shown);
}

void DirectoryFileRow::enterEvent(QEnterEvent *event)
{
    DirectoryTreeItemBase::enterEvent(event);
    showRowControls(true);
}

void DirectoryFileRow::leaveEvent(QEvent *event)
{
    DirectoryTreeItemBase::leaveEvent(event);
    showRowControls(isFileDropTarget());
}

bool DirectoryFileRow::isSelected() const
{
    return m_panel->selectedFile() && m_panel->selectedFile()->id == m_file.id;
}

bool DirectoryFileRow::isFileDropTarget() const
{
    return m_panel->fileDropTarget() == m_file.path;
}

void DirectoryFileRow::updateMarks()
{
    QColor handleColor = DirectoryTreeColors::secondary();
    handleColor.setAlphaF(0.5);
    m_handle->setPixmap(SymbolIcon::pixmap(QStringLiteral("line.3.horizontal"),
                                           isFileDropTarget() ? DirectoryTreeColors::language(m_file.language) : handleColor,
                                           QSize(9, 9), devicePixelRatioF()));
    showRowControls(isFileDropTarget() || underMouse());
    update();
}

void DirectoryFileRow::singleClicked()
{
    if (m_panel->editingFileID() == m_file.id)
        return;
    m_panel->selectFile(m_file);
}

void DirectoryFileRow::doubleClicked()
{
    m_panel->startRenamingFile(m_file);
}

DirectoryPanelActiveDrag DirectoryFileRow::dragItem() const
{
    return DirectoryPanelActiveDrag::file(m_file.path);
}

bool DirectoryFileRow::validateDrop() const
{
    return m_panel->validateFileDrop(m_file);
}

void DirectoryFileRow::dropEntered()
{
    m_panel->fileDropEntered(m_file);
}

void DirectoryFileRow::dropExited()
{
    m_panel->fileDropExited(m_file);
}

bool DirectoryFileRow::performDrop()
{
    return m_panel->performFileDrop(m_file);
}

void DirectoryFileRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = DirectoryTreeColors::language(m_file.language);
    QRectF body = rect();
    if (isFileDropTarget()) {
        painter.fillRect(QRectF(18, 0, width() - 18, 2), tint);
        body.setTop(2);
    }
    if (isSelected()) {
        QColor fill = tint;
        fill.setAlphaF(0.18);
        QPainterPath path;
        path.addRoundedRect(body, 5, 5);
        painter.fillPath(path, fill);
    }
}

void DirectoryFileRow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    const QColor color = palette().color(QPalette::Text);
    DirectoryPanel *panel = m_panel;
    const TarnProjectFile file = m_file;
    menu.addAction(SymbolIcon::icon(QStringLiteral("eye.slash"), color), QStringLiteral("Hide"), panel,
                   [panel, file] { panel->hideFile(file); });
    menu.addAction(SymbolIcon::icon(QStringLiteral("folder"), color), QStringLiteral("Move to…"), panel,
                   [panel, file] { panel->requestMoveFile(file); });
    menu.addSeparator();
    menu.addAction(SymbolIcon::icon(QStringLiteral("trash"), QColor(255, 69, 58)), QStringLiteral("Delete"), panel,
                   [panel, file] { panel->requestDeleteFile(file); });
    menu.exec(event->globalPos());
}

// --- Folder header -------------------------------------------------------------------

DirectoryFolderHeader::DirectoryFolderHeader(DirectoryPanel *panel, QWidget *tree, const DirectoryGroup &group,
                                             bool expanded, QWidget *parent)
    : DirectoryTreeItemBase(panel, tree, parent)
    , m_group(group)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, isFolderDropTarget() ? 3 : 1, 0, 1);
    layout->setSpacing(5);

    auto *disclosure = new QToolButton(this);
    disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setAutoRaise(true);
    disclosure->setFixedSize(14, 14);
    disclosure->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(disclosure, &QToolButton::clicked, this, &DirectoryFolderHeader::toggled);
    layout->addWidget(disclosure);

    layout->addWidget(symbolLabel(group.isAssetGroup ? QStringLiteral("photo.stack") : QStringLiteral("folder"),
                                  group.isAssetGroup ? DirectoryTreeColors::secondary() : DirectoryTreeColors::accent(),
                                  11, 12, this));
    QFont titleFont = sizedFont(10, QFont::DemiBold);
    if (panel->editingFolderPath() == group.directoryPath) {
        auto *field = new QLineEdit(panel->renameDraft(), this);
        field->setPlaceholderText(QStringLiteral("Folder name"));
        field->setFont(titleFont);
        field->setFrame(false);
        connect(field, &QLineEdit::textEdited, panel, &DirectoryPanel::setRenameDraft);
        const QString path = group.directoryPath;
        connect(field, &QLineEdit::returnPressed, panel, [panel, path] { panel->renameFolder(path); });
        layout->addWidget(field, 1);
        QTimer::singleShot(0, field, [field] {
            field->setFocus();
            field->selectAll();
        });
    } else {
        layout->addWidget(new ElidedLabel(group.displayName.toUpper(), titleFont, DirectoryTreeColors::secondary(), this), 1);
    }
    QColor handleColor = DirectoryTreeColors::secondary();
    handleColor.setAlphaF(0.52);
    m_handle = symbolLabel(QStringLiteral("line.3.horizontal"),
                           isFolderDropTarget() ? DirectoryTreeColors::accent() : handleColor, 9, 14, this);
    m_handle->setToolTip(QStringLiteral("Drag to reorder"));
    layout->addWidget(m_handle);
    QColor hideColor = DirectoryTreeColors::secondary();
    hideColor.setAlphaF(0.72);
    QToolButton *hide = makeIconButton(QStringLiteral("eye"), QStringLiteral("Hide Folder"), hideColor);
    const QString path = group.directoryPath;
    connect(hide, &QToolButton::clicked, panel, [panel, path] { panel->hideFolder(path); });
    layout->addWidget(hide);
}

bool DirectoryFolderHeader::isFolderDropTarget() const
{
    return m_panel->folderDropTarget() == m_group.directoryPath;
}

void DirectoryFolderHeader::updateMarks()
{
    QColor handleColor = DirectoryTreeColors::secondary();
    handleColor.setAlphaF(0.52);
    m_handle->setPixmap(SymbolIcon::pixmap(QStringLiteral("line.3.horizontal"),
                                           isFolderDropTarget() ? DirectoryTreeColors::accent() : handleColor,
                                           QSize(9, 9), devicePixelRatioF()));
    update();
}

void DirectoryFolderHeader::singleClicked() {}

void DirectoryFolderHeader::doubleClicked()
{
    m_panel->startRenamingFolder(m_group.directoryPath);
}

DirectoryPanelActiveDrag DirectoryFolderHeader::dragItem() const
{
    return DirectoryPanelActiveDrag::folder(m_group.directoryPath);
}

bool DirectoryFolderHeader::validateDrop() const
{
    return m_panel->validateFolderDrop(m_group.directoryPath);
}

void DirectoryFolderHeader::dropEntered()
{
    m_panel->folderDropEntered(m_group.directoryPath);
}

void DirectoryFolderHeader::dropExited()
{
    m_panel->folderDropExited(m_group.directoryPath);
}

bool DirectoryFolderHeader::performDrop()
{
    return m_panel->performFolderDrop(m_group.directoryPath);
}

void DirectoryFolderHeader::paintEvent(QPaintEvent *)
{
    if (!isFolderDropTarget())
        return;
    QPainter painter(this);
    painter.fillRect(QRectF(18, 0, width() - 18, 2), DirectoryTreeColors::accent());
}

void DirectoryFolderHeader::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_group.directoryPath.isEmpty())
        return; // the top level has no menu
    QMenu menu(this);
    const QColor color = palette().color(QPalette::Text);
    DirectoryPanel *panel = m_panel;
    const QString path = m_group.directoryPath;
    menu.addAction(SymbolIcon::icon(QStringLiteral("eye.slash"), color), QStringLiteral("Hide"), panel,
                   [panel, path] { panel->hideFolder(path); });
    menu.addAction(SymbolIcon::icon(QStringLiteral("folder"), color), QStringLiteral("Move to…"), panel,
                   [panel, path] { panel->requestMoveFolder(path); });
    menu.addSeparator();
    menu.addAction(SymbolIcon::icon(QStringLiteral("trash"), QColor(255, 69, 58)), QStringLiteral("Delete"), panel,
                   [panel, path] { panel->requestDeleteFolder(path); });
    menu.exec(event->globalPos());
}

// --- Hidden row ----------------------------------------------------------------------

HiddenFileRow::HiddenFileRow(DirectoryPanel *panel, const TarnProjectFile &file, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 5, 3);
    layout->setSpacing(5);
    QColor tint = DirectoryTreeColors::language(file.language);
    tint.setAlphaF(0.72);
    layout->addWidget(symbolLabel(languageIconName(file.language), tint, 11, 12, this));
    layout->addWidget(new ElidedLabel(file.name, sizedFont(11, QFont::Normal), DirectoryTreeColors::secondary(), this), 1);
    auto *restore = new QToolButton(this);
    QColor accent = DirectoryTreeColors::accent();
    accent.setAlphaF(0.9);
    restore->setIcon(SymbolIcon::icon(QStringLiteral("eye.slash"), accent));
    restore->setIconSize(QSize(10, 10));
    restore->setFixedSize(16, 16);
    restore->setAutoRaise(true);
    restore->setToolTip(QStringLiteral("Restore File"));
    restore->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(restore, &QToolButton::clicked, panel, [panel, file] { panel->restoreHiddenFile(file); });
    layout->addWidget(restore);
}
