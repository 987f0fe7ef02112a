#include "platform/HttpCancelToken.h"

#include <mutex>
#include <utility>
#include <vector>

struct CancelToken::Subscription::State
{
    std::mutex lock;
    bool cancelled = false;
    int nextID = 1;
    std::vector<std::pair<int, std::function<void()>>> handlers;
};

CancelToken::CancelToken()
    : m_state(std::make_shared<Subscription::State>())
{
}

void CancelToken::cancel() const
{
    std::vector<std::pair<int, std::function<void()>>> handlers;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        handlers.swap(m_state->handlers);
    }
    for (auto &entry : handlers)
        entry.second();
}

bool CancelToken::isCancelled() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->cancelled;
}

CancelToken::Subscription CancelToken::onCancel(std::function<void()> handler) const
{
    {
        std::lock_guard guard(m_state->lock);
        if (!m_state->cancelled) {
            const int id = m_state->nextID++;
            m_state->handlers.emplace_back(id, std::move(handler));
            return Subscription(m_state, id);
        }
    }
    handler();
    return {};
}

CancelToken::Subscription::Subscription(std::weak_ptr<State> state, int id)
    : m_state(std::move(state))
    , m_id(id)
{
}

CancelToken::Subscription::Subscription(Subscription &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancelToken::Subscription &CancelToken::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancelToken::Subscription::~Subscription()
{
    reset();
}

void CancelToken::Subscription::reset()
{
    if (auto state = m_state.lock()) {
        std::lock_guard guard(state->lock);
        std::erase_if(state->handlers, [this](const auto &entry) { return entry.first == m_id; });
    }
    m_state.reset();
    m_id = 0;
}
