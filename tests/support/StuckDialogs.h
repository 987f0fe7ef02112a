#pragma once

// A modal dialog nobody answers holds a test in the dialog's own event loop
// until ctest's time runs out.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

// While context lives, a modal dialog that stays open longer than limitMs
// fails the test, naming it, and is closed.
inline void failOnStuckDialogs(QObject *context, int limitMs, int checkEveryMs = 1000)
{
    struct Seen
    {
        QPointer<QWidget> dialog;
        QElapsedTimer since;
    };
    auto seen = std::make_shared<Seen>();
    seen->since.start();
    auto *timer = new QTimer(context);
    timer->setInterval(checkEveryMs);
    QObject::connect(timer, &QTimer::timeout, timer, [seen, limitMs] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != seen->dialog) {
            seen->dialog = modal;
            seen->since.restart();
            if (limitMs > 0)
                return;
        }
        if (modal && seen->since.elapsed() >= limitMs) {
            ADD_FAILURE() << "a dialog stayed open: " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << '"';
            const QPointer<QWidget> closing(modal);
            modal->close();
            if (auto *dialog = qobject_cast<QDialog *>(closing.data()))
                dialog->reject();
        }
    });
    timer->start();
}
