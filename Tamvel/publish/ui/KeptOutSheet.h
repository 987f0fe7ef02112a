#pragma once

#include "platform/WaysOut.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QVBoxLayout;
class QLabel;

// What stays on this computer whichever way the project goes out: every
// file and folder no site publishes (WaysOut), each with why, read from the
// project folder as a push walks it. An example of a credential file
// (".env.example") has a Publish box: ticked, it goes out with the site.
class KeptOutSheet : public QDialog
{
    Q_OBJECT
public:
    explicit KeptOutSheet(QString projectFolder, QWidget *parent = nullptr);

    // What the walk found: what stays, and the examples published now; or why it couldn't read the folder.
    struct Reading
    {
        WaysOut::KeptOutList keptOut;
        QStringList publishedExamples;
        std::optional<QString> failure;
    };
    static Reading read(const QString &projectFolder);

signals:
    // The list is read and shown.
    void listed();

private:
    void showReading(const Reading &reading);

    QString m_projectFolder;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_status = nullptr;
};
