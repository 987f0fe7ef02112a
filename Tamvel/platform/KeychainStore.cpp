#include "platform/KeychainStore.h"

#include "platform/AppLog.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QPromise>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <deque>
#include <functional>
#include <memory>

namespace {

// Owns the thread on which every keyring job runs, so that the keyring
// library's callbacks always find an event loop, whoever waits for them.
// The jobs of one account run one after another, in the order asked: a
// save and a later removal of the same item can't land the other way round,
// though neither waits for the other's caller.
class KeychainWorker
{
public:
    static KeychainWorker &shared()
    {
        static KeychainWorker worker;
        return worker;
    }

    // Runs body on the worker thread once the account's earlier jobs are
    // done; body starts its job and hands settle the result once, when the job ends.
    template<typename T, typename Body>
    QFuture<T> run(const QString &account, Body body)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            m_context,
            [this, account, promise, body = std::move(body)]() mutable {
                m_waiting[account].push_back([this, account, promise, body]() mutable {
                    body([this, account, promise](T result) {
                        promise->addResult(std::move(result));
                        promise->finish();
                        // The next one starts from the event loop, once this job's callbacks are over.
                        QMetaObject::invokeMethod(m_context, [this, account] { startNext(account); }, Qt::QueuedConnection);
                    });
                });
                if (!m_running.contains(account))
                    startNext(account);
            },
            Qt::QueuedConnection);
        return future;
    }

private:
    KeychainWorker()
    {
        m_thread.setObjectName(QStringLiteral("KeychainWorker"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    ~KeychainWorker()
    {
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }

    // Worker thread only, like the two maps.
    void startNext(const QString &account)
    {
        auto waiting = m_waiting.find(account);
        if (waiting == m_waiting.end() || waiting->empty()) {
            m_waiting.remove(account);
            m_running.remove(account);
            return;
        }
        std::function<void()> job = std::move(waiting->front());
        waiting->pop_front();
        m_running.insert(account);
        job();
    }

    QThread m_thread;
    QObject *m_context = nullptr;
    QHash<QString, std::deque<std::function<void()>>> m_waiting;
    QSet<QString> m_running;
};

template<typename Job>
Job *makeJob(const QString &account)
{
    auto *job = new Job(keychainServiceName);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

QFuture<std::optional<QString>> startRead(const QString &account)
{
    return KeychainWorker::shared().run<std::optional<QString>>(account, [account](auto settle) {
        auto *job = makeJob<QKeychain::ReadPasswordJob>(account);
        QObject::connect(job, &QKeychain::Job::finished, [settle, account](QKeychain::Job *finished) {
            std::optional<QString> result;
            if (finished->error() == QKeychain::NoError) {
                result = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
            } else if (finished->error() != QKeychain::EntryNotFound) {
                qCWarning(logProjectIO).noquote() << QStringLiteral("Keychain read failed for account %1: error %2")
                                                         .arg(account)
                                                         .arg(int(finished->error()));
            }
            settle(result);
        });
        job->start();
    });
}

QFuture<bool> startSave(const QString &value, const QString &account)
{
    return KeychainWorker::shared().run<bool>(account, [value, account](auto settle) {
        auto *job = makeJob<QKeychain::WritePasswordJob>(account);
        // The keyring replaces an item with the same attributes in place.
        job->setTextData(value);
        QObject::connect(job, &QKeychain::Job::finished, [settle, account](QKeychain::Job *finished) {
            const bool saved = finished->error() == QKeychain::NoError;
            if (!saved) {
                qCWarning(logProjectIO).noquote() << QStringLiteral("Keychain save failed for account %1: error %2")
                                                         .arg(account)
                                                         .arg(int(finished->error()));
            }
            settle(saved);
        });
        job->start();
    });
}

QFuture<bool> startDelete(const QString &account)
{
    return KeychainWorker::shared().run<bool>(account, [account](auto settle) {
        auto *job = makeJob<QKeychain::DeletePasswordJob>(account);
        QObject::connect(job, &QKeychain::Job::finished, [settle](QKeychain::Job *) { settle(true); });
        job->start();
    });
}

} // namespace

std::optional<QString> readKeychainSecret(const QString &account)
{
    return startRead(account).result();
}

bool saveKeychainSecret(const QString &value, const QString &account)
{
    return startSave(value, account).result();
}

void deleteKeychainSecret(const QString &account)
{
    startDelete(account).waitForFinished();
}

QCoro::Task<std::optional<QString>> readKeychainSecretAsync(QString account)
{
    co_return co_await startRead(account);
}

QCoro::Task<bool> saveKeychainSecretAsync(QString value, QString account)
{
    co_return co_await startSave(value, account);
}

QCoro::Task<void> deleteKeychainSecretAsync(QString account)
{
    co_await startDelete(account);
}
