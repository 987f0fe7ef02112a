/*
 * Lists what a project keeps back and lets the person release example credential files. The
 * constructor builds an empty list with a status line and starts read() on a worker thread; a
 * watcher brings the result back to the window's thread, where showReading() fills in the rows and
 * emits listed(). A Reading carries either a failure or the two lists. Ticking a box stores the
 * choice through WaysOut at once, without walking the folder again.
 */
#include "publish/ui/KeptOutSheet.h"

#include "platform/PlainNames.h"
#include "platform/SecretFiles.h"
#include "platform/ui/Theme.h"
#include "publish/server/ServerTransfer.h"
#include "publish/ui/PublishPaneParts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

// Static and free of widgets, which is what lets it run on a worker thread.
KeptOutSheet::Reading KeptOutSheet::read(const QString &projectFolder)
{
    Reading reading;
    const Result<QList<ProjectEntry>, QString> walked = enumerateProjectFolder(projectFolder);
    // On failure both lists stay empty and the error text travels in the result.
    if (!walked) {
        reading.failure = walked.error();
        return reading;
    }
    for (const ProjectEntry &entry : *walked) {
        // Ordinary files are skipped. An example file that arrives as a plain file rather than as
        // kept out is one already being published; it is collected so that the sheet can offer to
        // take it back.
        if (entry.kind == ProjectEntry::Kind::keptOut)
            reading.keptOut.add(entry.relativePath, entry.why, entry.keptFolder);
        else if (entry.kind == ProjectEntry::Kind::file && SecretFiles::pathKind(entry.relativePath) == SecretFiles::Kind::exampleSettings)
            reading.publishedExamples << entry.relativePath;
    }
    return reading;
}

KeptOutSheet::KeptOutSheet(QString projectFolder, QWidget *parent)
    : QDialog(parent)
    , m_projectFolder(std::move(projectFolder))
{
    setObjectName(QStringLiteral("keptOutSheet"));
    setWindowTitle(QStringLiteral("What Stays on This Computer"));
    resize(520, 460);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 14);
    column->setSpacing(10);
    QLabel *intro = PublishPaneParts::wrappingText(
        QStringLiteral("Whichever way %1 goes out (a ZIP, a hosting provider, GitHub, a server) and whatever a model is "
                       "asked, Tamvel keeps these on this computer. An example of a credential file goes out only if you "
                       "publish it.")
            .arg(PlainNames::plain(QFileInfo(m_projectFolder).fileName())),
        12, 500, Theme::secondaryText());
    column->addWidget(intro);
    m_status = PublishPaneParts::textLabel(QStringLiteral("Reading the project…"), 12, 500, Theme::secondaryText());
    m_status->setObjectName(QStringLiteral("keptOutStatus"));
    column->addWidget(m_status);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    m_rows = new QVBoxLayout(body);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    // The stretch stays last: rows are inserted before it, so a short list sits at the top.
    m_rows->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // A Close button has the reject role, so the box emits rejected() for it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    column->addWidget(buttons);

    // The walk reads every file's start: off the window's thread.
    auto *watcher = new QFutureWatcher<Reading>(this);
    // Connected before the future is set, so a walk that ends at once is still reported. The
    // watcher is the dialog's child: if the dialog is destroyed first, no result is delivered to
    // it.
    connect(watcher, &QFutureWatcher<Reading>::finished, this, [this, watcher] {
        showReading(watcher->result());
        watcher->deleteLater();
    });
    // The lambda owns a copy of the path and doesn't touch the dialog, since the walk may outlast
    // it.
    watcher->setFuture(QtConcurrent::run([folder = m_projectFolder] { return read(folder); }));
}

void KeptOutSheet::showReading(const Reading &reading)
{
    // The error takes the place of the status text and no rows are made. listed() is still
    // emitted, so a listener isn't left waiting.
    if (reading.failure) {
        m_status->setText(*reading.failure);
        emit listed();
        return;
    }
    // The published examples join the kept entries in a local list, with the reason that gives
    // them a box below. Without this, an example would vanish from the sheet once published and
    // couldn't be unticked.
    QList<WaysOut::KeptOut> entries = reading.keptOut.entries();
    for (const QString &path : reading.publishedExamples)
        entries.append({path, WaysOut::Why::exampleSettings, false});
    // Mixes both sources into one order. The comparison is case-sensitive, so "Zeta" comes before
    // "alpha".
    std::sort(entries.begin(), entries.end(), [](const WaysOut::KeptOut &a, const WaysOut::KeptOut &b) { return a.path < b.path; });
    m_status->setText(entries.isEmpty() ? QStringLiteral("Nothing: every file of the project goes out with the site.")
                                        : reading.keptOut.line());
    m_status->setWordWrap(true);
    // Counts up from the top, which keeps the sorted order and leaves the stretch at the end.
    int at = 0;
    for (const WaysOut::KeptOut &entry : std::as_const(entries)) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("keptOutRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // The cleaned name and the folder's slash are for display; the box below works with the
        // unchanged entry.path.
        QLabel *name = PublishPaneParts::textLabel(PlainNames::plain(entry.path) + (entry.isFolder ? QStringLiteral("/") : QString()),
                                                   12.5, 600);
        name->setObjectName(QStringLiteral("keptOutName"));
        line->addWidget(name);
        QLabel *why = PublishPaneParts::textLabel(WaysOut::reason(entry.why), 12, 500, Theme::secondaryText());
        line->addWidget(why, 1);
        // Other reasons offer no choice: their rows show the name and the reason alone.
        if (entry.why == WaysOut::Why::exampleSettings) {
            auto *publish = new QCheckBox(QStringLiteral("Publish"));
            publish->setObjectName(QStringLiteral("publish ") + entry.path);
            publish->setAccessibleName(QStringLiteral("Publish ") + entry.path);
            // Set before toggled is connected, so opening the sheet doesn't write a choice back.
            publish->setChecked(reading.publishedExamples.contains(entry.path));
            // Folder and path are copied because the lists they come from are gone by the time the
            // person clicks.
            connect(publish, &QCheckBox::toggled, this, [folder = m_projectFolder, path = entry.path](bool checked) {
                WaysOut::setExamplePublished(folder, path, checked);
            });
            line->addWidget(publish);
        }
        m_rows->insertWidget(at++, row);
    }
    // Emitted after the last row is in, so a listener finds the list complete.
    emit listed();
}
