#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for the destination folder of a move, as a typed project path.
class DirectoryMoveSheet : public QDialog
{
    Q_OBJECT
public:
    DirectoryMoveSheet(const QString &targetName, const QString &draft, QWidget *parent);

    QLineEdit *destinationField() const { return m_field; }
    QPushButton *moveButton() const { return m_move; }

signals:
    void destinationEdited(const QString &text);
    void moveRequested();
    void cancelRequested();

private:
    bool canMove() const;

    QLineEdit *m_field;
    QPushButton *m_move;
};
