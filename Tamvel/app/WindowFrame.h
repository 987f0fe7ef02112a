#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Remembers window frames per arrangement of displays. The geometry rules
// are free functions over plain screen descriptions so they run headless.
namespace WindowFrame {

struct Screen
{
    quint32 number = 0; // stable display number; 0 when unknown
    QRect visibleFrame;

    bool operator==(const Screen &) const = default;
};

struct SavedFrame
{
    QRect frame;
    quint32 displayNumber = 0;
};

inline constexpr int minimumWidth = 320;
inline constexpr int minimumHeight = 240;

// "{{x, y}, {w, h}}" and back; none when the text is not a frame.
QString rectText(const QRect &rect);
std::optional<QRect> parseRectText(const QString &text);

// Display numbers sorted as text, joined with "-".
QString screenConfigurationSignature(const QList<Screen> &screens);
QStringList windowFrameKeys(const QString &identifier, const QList<Screen> &screens);

std::optional<Screen> bestScreenForFrame(quint32 displayNumber, const QRect &frame, const QList<Screen> &screens);
QRect clampFrameToScreen(const QRect &frame, const Screen &screen, const QSize &windowMinimumSize);

// Writes the frame under every key of the identifier; frames below the
// minimum size are not written.
void saveFrame(const QString &identifier, const QRect &frame, quint32 displayNumber, const QList<Screen> &screens);
// The frame to restore, already clamped to its screen; none when no key serves.
std::optional<QRect> restoredFrame(const QString &identifier, const QList<Screen> &screens,
                                   const QSize &windowMinimumSize);

} // namespace WindowFrame
