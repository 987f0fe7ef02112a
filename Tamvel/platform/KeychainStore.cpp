#include "platform/KeychainStore.h"

#include "platform/AppLog.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Owns the thread on which every keyring job runs, so that the keyring
// library's callbacks always find an event loop, whoever waits for them.
class KeychainWorker
{
public:
    static KeychainWorker &shared()
    {
        static KeychainWorker worker;
        return worker;
    }

    // Runs body on the worker thread; body must settle the promise.
    template<typename T, typename Body>
    QFuture<T> run(Body body)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            m_context, [promise, body = std::move(body)]() mutable { body(promise); }, Qt::QueuedConnection);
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

    QThread m_thread;
    QObject *m_context = nullptr;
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
    return KeychainWorker::shared().run<std::optional<QString>>([account](auto promise) {
        auto *job = makeJob<QKeychain::ReadPasswordJob>(account);
        QObject::connect(job, &QKeychain::Job::finished, [promise, account](QKeychain::Job *finished) {
            std::optional<QString> result;
            if (finished->error() == QKeychain::NoError) {
                result = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
            } else if (finished->error() != QKeychain::EntryNotFound) {
                qCWarning(logProjectIO).noquote() << QStringLiteral("Keychain read failed for account %1: error %2")
                                                         .arg(account)
                                                         .arg(int(finished->error()));
            }
            promise->addResult(result);
            promise->finish();
        });
        job->start();
    });
}

QFuture<bool> startSave(const QString &value, const QString &account)
{
    return KeychainWorker::shared().run<bool>([value, account](auto promise) {
        auto *job = makeJob<QKeychain::WritePasswordJob>(account);
        // The keyring replaces an item with the same attributes in place.
        job->setTextData(value);
        QObject::connect(job, &QKeychain::Job::finished, [promise, account](QKeychain::Job *finished) {
            const bool saved = finished->error() == QKeychain::NoError;
            if (!saved) {
                qCWarning(logProjectIO).noquote() << QStringLiteral("Keychain save failed for account %1: error %2")
                                                         .arg(account)
                                                         .arg(int(finished->error()));
            }
            promise->addResult(saved);
            promise->finish();
        });
        job->start();
    });
}

QFuture<bool> startDelete(const QString &account)
{
    return KeychainWorker::shared().run<bool>([account](auto promise) {
        auto *job = makeJob<QKeychain::DeletePasswordJob>(account);
        QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job *) {
            promise->addResult(true);
            promise->finish();
        });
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
