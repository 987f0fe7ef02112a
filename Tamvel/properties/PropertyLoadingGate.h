#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

// The flag that keeps a control from reporting what it is loading: set by a
// load and cleared on the next turn of the event loop, after the load's own
// change notifications. A newer load keeps it set until its own turn.
class PropertyLoadingGate
{
public:
    bool isLoading() const { return m_isLoading; }

    // onEnd runs (in context) once the flag is cleared.
    void begin(QObject *context, std::function<void()> onEnd)
    {
        m_isLoading = true;
        const int generation = ++m_generation;
        QMetaObject::invokeMethod(
            context,
            [this, generation, onEnd = std::move(onEnd)] {
                if (generation != m_generation)
                    return;
                m_isLoading = false;
                if (onEnd)
                    onEnd();
            },
            Qt::QueuedConnection);
    }

private:
    bool m_isLoading = false;
    int m_generation = 0;
};
