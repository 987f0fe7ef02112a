#pragma once

#include <functional>
#include <memory>

// A user's "stop" for work in flight. Copies share one state: cancelling any
// copy cancels them all. Cancel on the thread that runs the work it stops
// (the main thread for every HTTP exchange).
class CancelToken
{
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Keeps a cancel handler registered for its own lifetime.
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept;
        Subscription &operator=(Subscription &&other) noexcept;
        ~Subscription();
        void reset();

    private:
        friend class CancelToken;
        struct State;
        Subscription(std::weak_ptr<State> state, int id);
        std::weak_ptr<State> m_state;
        int m_id = 0;
    };

    // Calls handler once when the token is cancelled, at once if it already
    // is, but never after the returned subscription is gone.
    [[nodiscard]] Subscription onCancel(std::function<void()> handler) const;

    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<Subscription::State> m_state;
};
