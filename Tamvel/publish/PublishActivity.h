#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>

#include <exception>
#include <optional>

// The activity log of a publish pane: one row per line, appended as the
// lines come (rows inserted, never a reset), never selectable. With a limit,
// the oldest rows leave from the top as new ones arrive.
class PublishLogModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit PublishLogModel(int limit = 0, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QStringList &lines() const { return m_lines; }
    void append(const QString &line);
    void clear();

private:
    int m_limit;
    QStringList m_lines;
};

// How a run failed: the error itself, so that its kind stays with it up to
// the pane, and the sentence the pane shows.
class PublishFailure
{
public:
    // The sentence is the error's own (describeError) unless one is given.
    explicit PublishFailure(std::exception_ptr error, std::optional<QString> sentence = std::nullopt);

    const QString &sentence() const { return m_sentence; }
    std::exception_ptr error() const { return m_error; }
    // The error, when it is of that type.
    template<typename Error>
    std::optional<Error> as() const
    {
        try {
            std::rethrow_exception(m_error);
        } catch (const Error &error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

private:
    std::exception_ptr m_error;
    QString m_sentence;
};

// What the three publish panes (server, GitHub, hosting) share: one run at
// a time, whether it is going, its log, and how the last one failed. A run
// starts with an empty log and no failure and ends with finish. Main thread.
class PublishActivity : public QObject
{
    Q_OBJECT
public:
    explicit PublishActivity(int logLimit = 0, QObject *parent = nullptr);

    bool isBusy() const { return m_busy; }
    PublishLogModel *log() { return &m_log; }
    const QStringList &logLines() const { return m_log.lines(); }
    const std::optional<PublishFailure> &failure() const { return m_failure; }
    // The failure's sentence.
    std::optional<QString> errorMessage() const;

    void start();
    void finish(std::optional<PublishFailure> failure = std::nullopt);
    // A failure outside a run (nothing to publish yet, a sign-in), or none
    // to clear the last one; the log stays.
    void setFailure(std::optional<PublishFailure> failure);
    void append(const QString &line);
    // Back to no log and no failure, as before the first run.
    void reset();

signals:
    // Busy, or the failure, changed; the log reports through its model.
    void changed();

private:
    bool m_busy = false;
    PublishLogModel m_log;
    std::optional<PublishFailure> m_failure;
};
