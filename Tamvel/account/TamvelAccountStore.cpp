/*
 * Keeps the signed-in user's account in memory and in the settings, and refreshes it from the
 * service. A refresh first waits for a session token, then requests the record, all inside a race
 * between the work, a time limit and the store's destruction. Each coroutine that uses the store
 * after a wait checks a QPointer first, since the store may be gone by then. A generation counter,
 * raised on sign-out and on a change of user, marks results of an earlier session as stale.
 * Replies adjust the credit figures at once, and a refresh then replaces the estimate.
 */
#include "account/TamvelAccountStore.h"

#include "account/CreditMath.h"
#include "account/ProductServiceRequests.h"
#include "account/AccountServiceClient.h"
#include "platform/AppLog.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTimer>


#include <cmath>
#include <coroutine>
#include <memory>
#include <utility>

namespace {
const QString expiredSentence = QStringLiteral("Your Tamvel AI session expired. Sign in again.");
const QString unreachableSentence = TamvelAccountLoadError::description();
const QString loadFailedSentence = QStringLiteral("Couldn't load your account. Check your connection and try again.");

// Where the operation, the timer and the owner's end of one race meet. The
// waiting coroutine resumes inside finish() itself, not through the event
// loop, so a race the owner ends while the application quits still ends.
class RaceFinish : public QObject
{
public:
    bool done = false;
    void finish()
    {
        if (done)
            return;
        // Set before resuming, because the waiting coroutine runs inside this call and a further
        // finish() must then do nothing. No member may be touched after resume(): the coroutine
        // may release the last reference to this object.
        done = true;
        if (auto waiting = std::exchange(m_waiting, {}))
            waiting.resume();
    }

    struct Waiting
    {
        RaceFinish *race;
        // If the race ended before anyone waited, the coroutine must not suspend, as no later
        // finish() would resume it.
        bool await_ready() const noexcept { return race->done; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { race->m_waiting = waiting; }
        void await_resume() const noexcept {}
    };
    Waiting wait() { return {this}; }

private:
    // Holds one handle, so only one coroutine may wait on a race.
    std::coroutine_handle<> m_waiting;
};

// Once the race is over, error or value tells how the operation ended; if neither is set, the
// limit or the owner came first.
template <typename T>
struct RaceState
{
    RaceFinish finish;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> settle(std::shared_ptr<RaceState<T>> state, QCoro::Task<T> operation)
{
    try {
        T value = co_await operation;
        if (!state->finish.done) {
            // The result must be stored before finish(), which runs the waiting coroutine, and so
            // its reading of the value, immediately.
            state->value = std::move(value);
            state->finish.finish();
        }
    } catch (...) {
        if (!state->finish.done) {
            state->error = std::current_exception();
            state->finish.finish();
        }
    }
}

// The operation's result, or TamvelAccountLoadError when the limit passes
// or the owner goes first. The operation is left to end on its own; its late
// result is dropped.
template <typename T>
QCoro::Task<T> runWithTimeout(QObject *owner, Clock &clock, std::chrono::milliseconds limit, QCoro::Task<T> operation)
{
    // Shared with settle(), so an operation that ends long after the race still finds a valid
    // state and sees done.
    auto state = std::make_shared<RaceState<T>>();
    clock.after(limit, &state->finish, [finish = &state->finish] { finish->finish(); });
    QObject::connect(owner, &QObject::destroyed, &state->finish, [finish = &state->finish] { finish->finish(); });
    auto settling = settle(state, std::move(operation));
    co_await state->finish.wait();
    if (state->error)
        std::rethrow_exception(state->error);
    if (!state->value)
        throw TamvelAccountLoadError();
    co_return std::move(*state->value);
}

// Waits for the interval, or less when the owner goes, so that no wait
// outlives it.
QCoro::Task<void> pause(QObject *owner, Clock &clock, std::chrono::milliseconds interval)
{
    auto finish = std::make_shared<RaceFinish>();
    clock.after(interval, finish.get(), [raw = finish.get()] { raw->finish(); });
    QObject::connect(owner, &QObject::destroyed, finish.get(), [raw = finish.get()] { raw->finish(); });
    co_await finish->wait();
}

// GET api/account with the bearer token, 30 s.
QCoro::Task<TamvelAccount> requestAccount(QString token)
{
    auto sending = TamvelServiceRequests::sendTamvelServiceRequest<TamvelAccount>(
        QStringLiteral("api/account"), "GET", std::move(token), std::nullopt, 30, TamvelServiceRequests::accountReplyBytes);
    co_return co_await sending;
}

QString errorDescription(std::exception_ptr error)
{
    // Rethrowing is how the type is recovered. TamvelAIClientError must be caught before its base
    // std::exception, or its message would be passed over.
    try {
        std::rethrow_exception(error);
    } catch (const TamvelAIClientError &e) {
        return e.message().isEmpty() ? QString::fromUtf8(e.what()) : e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

TamvelAccountStore::TamvelAccountStore(AccountServiceClient &client, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_clock(clock)
    , m_accountRequest(&requestAccount)
{
    m_lastUserId = client.currentUserId();
    // A different user, or none, makes every refresh under way stale.
    connect(&client, &AccountServiceClient::currentUserChanged, this, [this] {
        const QString id = m_client.currentUserId();
        // Going from no user to one leaves the generation alone: a refresh may be waiting for just
        // that session to be restored, and its result must still count.
        if (!m_lastUserId.isEmpty() && id != m_lastUserId)
            ++m_generation;
        m_lastUserId = id;
    });
    // Also writes back what was read, so a cached record that cannot be parsed is removed from the
    // settings.
    setAccountAndSaveCache(loadCachedAccount());
}

void TamvelAccountStore::setAccountAndSaveCache(std::optional<TamvelAccount> account)
{
    m_account = std::move(account);
    emit changed();
    // Written after the signal, so a directly connected slot that reads the settings still sees
    // the previous record.
    saveCachedAccount(m_account);
}

void TamvelAccountStore::setAccountRequest(AccountFetch request)
{
    m_accountRequest = std::move(request);
}

std::optional<TamvelAccount> TamvelAccountStore::loadCachedAccount()
{
    const QByteArray data = Settings::value(cachedAccountKey).toByteArray();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (data.isEmpty() || error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return TamvelAccount::fromJson(document.object());
}

void TamvelAccountStore::saveCachedAccount(const std::optional<TamvelAccount> &account)
{
    if (account)
        Settings::setValue(cachedAccountKey, QJsonDocument(account->toJson()).toJson(QJsonDocument::Compact));
    else
        Settings::remove(cachedAccountKey);
}

bool TamvelAccountStore::hasTamvelSignIn() const
{
    // A cached account counts as a sign-in even without a current user, which lets a refresh begin
    // while the session is being restored.
    return m_client.currentUser().has_value() || m_account.has_value();
}

QCoro::Task<std::optional<QString>> TamvelAccountStore::awaitTamvelSessionToken()
{
    QPointer<TamvelAccountStore> self(this);
    // A cached account whose session the client is still restoring.
    if (!m_client.currentUser() && m_account) {
        // self is tested first because the other conditions read members, and the store may have
        // been destroyed during the pause. The wait lasts at most restoreChecks pauses of
        // restoreInterval.
        for (int check = 0; self && check < m_limits.restoreChecks && !m_client.currentUser(); ++check) {
            auto sleeping = pause(this, m_clock, m_limits.restoreInterval);
            co_await sleeping;
        }
    }
    if (!self || !m_client.currentUser())
        co_return std::nullopt;
    try {
        auto asking = runWithTimeout(this, m_clock, m_limits.tokenLimit, m_client.sessionToken());
        co_return co_await asking;
    } catch (...) {
        // A timeout and a failed request both look like having no token; callers cannot tell them
        // apart.
        co_return std::nullopt;
    }
}

QCoro::Task<TamvelAccount> TamvelAccountStore::fetchTamvelAccount()
{
    QPointer<TamvelAccountStore> self(this);
    auto waiting = awaitTamvelSessionToken();
    const std::optional<QString> token = co_await waiting;
    if (!self)
        throw TamvelAccountLoadError();
    // refreshTamvelAccount() decides from this kind whether the session has expired or was just
    // not restored in time.
    if (!token)
        throw TamvelAIClientError(TamvelAIClientError::Kind::unauthorized);
    // A coroutine lambda reads its captures from the callable itself: the
    // copy keeps them while the request runs, whatever becomes of the store.
    const AccountFetch request = m_accountRequest;
    auto fetching = request(*token);
    co_return co_await fetching;
}

QCoro::Task<void> TamvelAccountStore::refreshTamvelAccount()
{
    if (!hasTamvelSignIn()) {
        m_isLoadingAccount = false;
        setAccountAndSaveCache(std::nullopt);
        co_return;
    }
    QPointer<TamvelAccountStore> self(this);
    // Compared after the wait; a difference means that the user changed or signed out while the
    // request ran.
    const quint64 generation = m_generation;
    m_isLoadingAccount = true;
    m_errorMessage.reset();
    emit changed();

    std::optional<TamvelAccount> fetched;
    std::exception_ptr failure;
    try {
        // One limit covers both the wait for the token and the request itself.
        auto fetching = runWithTimeout(this, m_clock, m_limits.refreshLimit, fetchTamvelAccount());
        fetched = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_isLoadingAccount = false;
    if (generation != m_generation) {
        // Signed out (or another user signed in) meanwhile: the result
        // belongs to a session that is gone.
        emit changed();
        co_return;
    }
    if (fetched) {
        setAccountAndSaveCache(std::move(fetched));
        co_return;
    }
    bool timedOut = false;
    bool unauthorized = false;
    try {
        // Reached only when nothing was fetched, which means the await threw and failure is set.
        std::rethrow_exception(failure);
    } catch (const TamvelAccountLoadError &) {
        timedOut = true;
    } catch (const TamvelAIClientError &error) {
        unauthorized = error.kind() == TamvelAIClientError::Kind::unauthorized;
    } catch (...) {
    }
    if (unauthorized) {
        // With a current user the session itself was refused, so the account is dropped. With only
        // a cached account the session was never restored, so the account stays on show and the
        // message speaks of the connection instead.
        if (m_client.currentUser() || !m_account) {
            m_errorMessage = expiredSentence;
            setAccountAndSaveCache(std::nullopt);
        } else {
            m_errorMessage = unreachableSentence;
            emit changed();
        }
    } else if (timedOut) {
        qCWarning(logNetwork, "Tamvel AI account refresh timed out after %f seconds",
                  std::chrono::duration<double>(m_limits.refreshLimit).count());
        m_errorMessage = unreachableSentence;
        emit changed();
    } else {
        qCWarning(logNetwork, "Tamvel AI account refresh failed: %s", qPrintable(errorDescription(failure)));
        m_errorMessage = loadFailedSentence;
        emit changed();
    }
}

QCoro::Task<void> TamvelAccountStore::signOutTamvelAccount()
{
    QPointer<TamvelAccountStore> self(this);
    // Makes refreshes already under way stale before the wait starts. The second increment, after
    // the wait, does the same for one begun while signing out.
    ++m_generation;
    try {
        auto signingOut = m_client.signOut();
        co_await signingOut;
    } catch (...) {
        // The session is gone here whatever the service said.
    }
    if (!self)
        co_return;
    ++m_generation;
    m_errorMessage.reset();
    setAccountAndSaveCache(std::nullopt);
}

void TamvelAccountStore::applyReplyCreditUsage(std::optional<qint64> creditsUsed, std::optional<qint64> creditsRemaining)
{
    using namespace CreditMath;
    if (m_account) {
        // An absent or negative figure counts as 0, so a reply can never lower the used credits.
        const qint64 used = std::max<qint64>(creditsUsed.value_or(0), 0);
        TamvelAccount next = *m_account;
        next.creditsUsed = add(next.creditsUsed, used);
        next.includedCreditsRemaining = std::max<qint64>(subtract(next.includedCreditsRemaining, used), 0);
        // The service's own balance wins over the estimate. Without one, 120 used against 100
        // included and 150 remaining leaves 0 included and 30 remaining.
        next.creditsRemaining = creditsRemaining ? *creditsRemaining
                                                 : std::max<qint64>(subtract(next.creditsRemaining, used), 0);
        setAccountAndSaveCache(next);
    }
    // Runs from the event loop, after the caller has returned, and not at all if the store is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        auto refreshing = refreshTamvelAccount();
        Q_UNUSED(refreshing);
    });
}

double TamvelAccountStore::tamvelCreditsUsedFraction() const
{
    if (!m_account)
        return 0;
    // In floating point, so figures near the 64-bit limits cannot wrap.
    const double total = double(m_account->creditsUsed) + double(m_account->creditsRemaining);
    // Avoids dividing by zero when nothing is used or left, and covers a negative total.
    if (total < 1)
        return 0;
    return std::clamp(double(m_account->creditsUsed) / total, 0.0, 1.0);
}

bool TamvelAccountStore::isCreditUsageHigh() const
{
    // 900 used with 100 remaining is exactly 0.9 and already counts as high; a test-mode account
    // never does.
    return m_account && !m_account->testMode && tamvelCreditsUsedFraction() >= 0.9;
}

QString TamvelAccountStore::creditsSummaryText() const
{
    if (!m_account)
        return {};
    const TamvelAccount &a = *m_account;
    // Must come before the division below, which needs a positive number of included credits.
    if (a.creditsIncluded <= 0)
        return a.testMode ? QStringLiteral("Unlimited during testing")
                          : QStringLiteral("No Tamvel AI credits included on this plan");
    // Measured against the included credits alone, unlike tamvelCreditsUsedFraction(). 1500 used
    // of 1000 is held at 100%, though the text still shows both real figures.
    const double share = std::min(std::max(double(a.creditsUsed) / double(a.creditsIncluded), 0.0), 1.0);
    const QLocale locale;
    return QStringLiteral("%1 of %2 credits used (%3%)")
        .arg(locale.toString(a.creditsUsed), locale.toString(a.creditsIncluded))
        .arg(std::lround(share * 100));
}
