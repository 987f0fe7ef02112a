/*
 * Holds a run's state and reports it two ways: busy and failure through changed(), log lines
 * through the list model's row signals. start() drops the last run's failure and log before it
 * emits, so whoever listens finds the new run's state complete. finish() stores what it is given,
 * so a run that ends without a failure leaves none.
 */
#include "publish/PublishActivity.h"

#include "account/ErrorDescription.h"

PublishLogModel::PublishLogModel(int limit, QObject *parent)
    : QAbstractListModel(parent)
    , m_limit(limit)
{
}

int PublishLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant PublishLogModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return m_lines.at(index.row());
}

Qt::ItemFlags PublishLogModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void PublishLogModel::append(const QString &line)
{
    // Room is made before the insert, so the rows never exceed the limit: at limit 3 with 3 lines,
    // over is 1 and row 0 goes.
    if (m_limit > 0 && m_lines.size() >= m_limit) {
        const int over = int(m_lines.size()) - m_limit + 1;
        beginRemoveRows({}, 0, over - 1);
        m_lines.remove(0, over);
        endRemoveRows();
    }
    const int row = int(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines << line;
    endInsertRows();
}

void PublishLogModel::clear()
{
    // Without rows the range below would be 0 to -1, which beginRemoveRows doesn't accept.
    if (m_lines.isEmpty())
        return;
    beginRemoveRows({}, 0, int(m_lines.size()) - 1);
    m_lines.clear();
    endRemoveRows();
}

// Described from m_error, since error is already moved from; m_error must stay declared before
// m_sentence.
PublishFailure::PublishFailure(std::exception_ptr error, std::optional<QString> sentence)
    : m_error(std::move(error))
    , m_sentence(sentence ? *sentence : describeError(m_error))
{
}

PublishActivity::PublishActivity(int logLimit, QObject *parent)
    : QObject(parent)
    , m_log(logLimit)
{
}

std::optional<QString> PublishActivity::errorMessage() const
{
    return m_failure ? std::optional<QString>(m_failure->sentence()) : std::nullopt;
}

void PublishActivity::start()
{
    m_busy = true;
    m_failure.reset();
    m_log.clear();
    emit changed();
}

void PublishActivity::finish(std::optional<PublishFailure> failure)
{
    m_busy = false;
    m_failure = std::move(failure);
    emit changed();
}

void PublishActivity::setFailure(std::optional<PublishFailure> failure)
{
    m_failure = std::move(failure);
    emit changed();
}

void PublishActivity::append(const QString &line)
{
    m_log.append(line);
}

// m_busy stays as it is: this doesn't end a run.
void PublishActivity::reset()
{
    m_log.clear();
    m_failure.reset();
    emit changed();
}
