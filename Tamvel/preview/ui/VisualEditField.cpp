/*
 * Shows the instruction editor for the marker that VisualEditMarkers has open, and keeps no marker
 * state of its own beyond a key. Input goes to the markers through commit, removeOpen and cancel.
 * Their editorChanged signal comes back to refresh, which fills, places and shows the widget or
 * hides it. Comparing m_key with the open marker's key tells a newly opened marker from an update
 * to the one already shown.
 */
#include "preview/ui/VisualEditField.h"

#include "platform/ui/Theme.h"
#include "preview/VisualEditMarkers.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr int fieldWidth = 230;

QPushButton *editorButton(const QString &text, const QString &name, const QString &look, const QFont &font,
                          QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 7px; %1 }").arg(look));
    return button;
}
} // namespace

VisualEditField::VisualEditField(VisualEditMarkers &markers, QWidget *parent)
    : QWidget(parent)
    , m_markers(markers)
{
    setObjectName(QStringLiteral("visualEditField"));
    // The card drawn in paintEvent has rounded corners, and what lies below must show through
    // around them.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("visualEditInstruction"));
    m_field->setFixedWidth(fieldWidth);
    m_field->setFont(Theme::pixelFont(12, QFont::Medium));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: #1f1f23; border: 1px solid %1; border-radius: 7px; "
                                          "color: white; padding: 6px 8px; }")
                               .arg(Theme::css(Theme::white(0.1))));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, Theme::white(0.45));
    m_field->setPalette(palette);

    m_save = editorButton(QStringLiteral("Add"), QStringLiteral("visualEditSave"),
                          QStringLiteral("background: %1; color: black; padding: 6px 10px;").arg(Theme::accentName()),
                          Theme::pixelFont(12, QFont::Bold), this);
    m_remove = editorButton(QStringLiteral("\u2715"), QStringLiteral("visualEditRemove"),
                            QStringLiteral("background: %1; color: white; padding: 6px 9px;").arg(Theme::css(Theme::white(0.08))),
                            Theme::pixelFont(11, QFont::Bold), this);
    m_remove->setAccessibleName(QStringLiteral("Remove change"));
    row->addWidget(m_field);
    row->addWidget(m_save);
    row->addWidget(m_remove);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 128));
    setGraphicsEffect(shadow);

    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_markers.commit(m_field->text()); });
    connect(m_save, &QPushButton::clicked, this, [this] { m_markers.commit(m_field->text()); });
    connect(m_remove, &QPushButton::clicked, this, [this] { m_markers.removeOpen(); });
    connect(&m_markers, &VisualEditMarkers::editorChanged, this, &VisualEditField::refresh);
    hide();
    // A marker may already be open when the widget is made; the signal connected above would not
    // tell of it.
    refresh();
}

void VisualEditField::setPageArea(const QRect &area)
{
    // Kept while hidden too, because the next refresh places the editor by it.
    m_pageArea = area;
    if (isVisible())
        place();
}

void VisualEditField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Theme::paintCard(painter, QRectF(rect()), QColor(0x14, 0x14, 0x16), Theme::accent(115), 10);
}

void VisualEditField::keyPressEvent(QKeyEvent *event)
{
    // The field passes Escape on to here, as the buttons do.
    if (event->key() == Qt::Key_Escape) {
        // Returning without the base call keeps Escape from travelling on to the parent widget.
        m_markers.cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VisualEditField::refresh()
{
    const VisualEditMarker *marker = m_markers.openMarker();
    if (!marker) {
        // Asked before hide(), which takes the focus away from a child that has it.
        const bool hadFocus = isAncestorOf(QApplication::focusWidget());
        // With the key back at 0, reopening the same marker counts as opened again: key 5 differs
        // from 0, so its stored text is loaded and the field gets the focus. This relies on no
        // marker having the key 0.
        m_key = 0;
        hide();
        if (hadFocus)
            emit closedWithFocus();
        return;
    }
    const bool opened = marker->key != m_key;
    m_key = marker->key;
    m_field->setPlaceholderText(QStringLiteral("Describe change %1").arg(marker->number));
    m_save->setText(marker->isSaved ? QStringLiteral("Save") : QStringLiteral("Add"));
    // Loaded only on opening. On later refreshes the typed text may be ahead of
    // marker->instruction and would be lost.
    if (opened)
        m_field->setText(marker->instruction);
    // The button's wording may have changed the width, and place() works from size(), so the size
    // has to be settled first.
    adjustSize();
    place();
    show();
    raise();
    if (opened)
        m_field->setFocus(Qt::OtherFocusReason);
}

void VisualEditField::place()
{
    // The position is relative to the page area, so the area's corner is added to get the parent's
    // coordinates: a corner at (40, 20) and an answer of (100, 60) put the editor at (140, 80).
    const QPointF at = VisualEditMarkers::editorPosition(m_markers.openRect(), QSizeF(size()), QSizeF(m_pageArea.size()));
    move(m_pageArea.topLeft() + at.toPoint());
}
