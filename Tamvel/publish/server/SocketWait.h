#pragma once

#include <QAbstractSocket>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>

// One wait for a socket to do anything (connect, bring bytes, take bytes,
// close, fail) or for a time limit to pass, whichever comes first: only the
// first of them resumes the waiting coroutine, and it does so from the event
// loop, never from inside the socket's own signal. Await it as a named local
// and look at the socket again afterwards. Copies share one wait.
class SocketWake
{
public:
    SocketWake(QAbstractSocket *socket, int limitMs)
        : m_state(std::make_shared<State>())
    {
        m_state->socket = socket;
        m_state->limitMs = std::max(0, limitMs);
    }

    bool timedOut() const { return m_state->timedOut; }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        State *state = m_state.get();
        state->handle = handle;
        auto wake = [state] { state->finish(false); };
        state->connections.push_back(QObject::connect(state->socket, &QAbstractSocket::readyRead, wake));
        state->connections.push_back(QObject::connect(state->socket, &QAbstractSocket::bytesWritten, wake));
        state->connections.push_back(QObject::connect(state->socket, &QAbstractSocket::stateChanged, wake));
        state->connections.push_back(QObject::connect(state->socket, &QAbstractSocket::errorOccurred, wake));
        state->timer.setSingleShot(true);
        QObject::connect(&state->timer, &QTimer::timeout, [state] { state->finish(true); });
        state->timer.start(state->limitMs);
    }
    void await_resume() noexcept {}

private:
    struct State
    {
        QAbstractSocket *socket = nullptr;
        int limitMs = 0;
        QTimer timer;
        std::vector<QMetaObject::Connection> connections;
        std::coroutine_handle<> handle;
        bool done = false;
        bool timedOut = false;

        ~State() { stop(); }
        void finish(bool byTimer)
        {
            if (done)
                return;
            done = true;
            timedOut = byTimer;
            stop();
            const std::coroutine_handle<> resumed = handle;
            QTimer::singleShot(0, [resumed] { resumed.resume(); });
        }
        void stop()
        {
            for (const QMetaObject::Connection &connection : connections)
                QObject::disconnect(connection);
            connections.clear();
            timer.stop();
        }
    };
    std::shared_ptr<State> m_state;
};
