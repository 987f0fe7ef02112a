#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;
class RoundedPanel;

// The frame of a pane made of cards (the publish panes, the account window).
namespace CardPane {

struct Frame
{
    QScrollArea *scroll;
    QWidget *content; // what scrolls
    QVBoxLayout *column;
};

// Fills the pane with a scroll area that has no frame, no sideways bar and no
// background of its own, over a column of cards with these margins and this
// spacing. The pane must have no layout yet.
Frame frame(QWidget *pane, int margin, int spacing);

// A card: 16 of padding around a column with this spacing, on a rounded
// rectangle of radius 12 filled with white at 4 % and outlined at 7 %.
RoundedPanel *card(QVBoxLayout *&content, int spacing);

} // namespace CardPane
