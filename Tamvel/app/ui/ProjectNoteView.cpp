/*
 * A small coloured note with text, an optional action button and a close button. What shows
 * follows from the words alone: say() sets them and works out the visibility of the note and its
 * button. Closing clears the words through the same method, while the action button only emits its
 * signal and leaves the note up for the owner to change.
 */
#include "app/ui/ProjectNoteView.h"

#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ProjectNoteView::ProjectNoteView(const QString &name, QWidget *parent)
    : QWidget(parent)
{
    // The name is also the style sheet's id selector, so it must be a valid identifier. The parts
    // add to it: "note" gives "noteText", "noteClose" and "noteAction".
    setObjectName(name);
    // A QWidget subclass doesn't paint a style sheet's background by itself.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#%1 { background: rgba(255, 196, 0, 28); border: 1px solid rgba(255, 196, 0, 90); "
                                 "border-radius: 9px; }")
                      .arg(name));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 8, 8);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_text = Theme::label(QString(), Theme::pixelFont(12, QFont::Medium), Theme::paneText(), this);
    m_text->setObjectName(name + QStringLiteral("Text"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1, Qt::AlignTop);
    m_close = new QToolButton(this);
    m_close->setObjectName(name + QStringLiteral("Close"));
    // The button shows only an icon, so a screen reader needs words for it.
    m_close->setAccessibleName(QStringLiteral("Close the note"));
    m_close->setToolTip(QStringLiteral("Close the note"));
    m_close->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), Theme::secondaryText()));
    m_close->setIconSize(QSize(9, 9));
    m_close->setFixedSize(20, 20);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    row->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(row);
    m_action = new QPushButton(this);
    m_action->setObjectName(name + QStringLiteral("Action"));
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setStyleSheet(Theme::sheet(QStringLiteral("QPushButton { color: black; background: $accent; border: none; "
                                                        "border-radius: 7px; padding: 4px 10px; font-size: 12px; "
                                                        "font-weight: 600; }")));
    column->addWidget(m_action, 0, Qt::AlignLeft);
    connect(m_action, &QPushButton::clicked, this, &ProjectNoteView::actionChosen);
    // The note is emptied and hidden before closed() goes out, so a listener may call say() with
    // new words and they stay.
    connect(m_close, &QToolButton::clicked, this, [this] {
        say(QString());
        emit closed();
    });
    // Hidden explicitly, so that showing the parent doesn't bring up an empty note.
    hide();
}

// The two texts count separately: words without an action show the note without its button, and an
// action without words shows nothing. Leaving the action out clears an earlier one.
void ProjectNoteView::say(const QString &text, const QString &action)
{
    m_text->setText(text);
    // What a screen reader says on reaching the note's buttons.
    setAccessibleName(text);
    m_action->setText(action);
    m_action->setVisible(!action.isEmpty());
    setVisible(!text.isEmpty());
}

QString ProjectNoteView::text() const
{
    return m_text->text();
}
