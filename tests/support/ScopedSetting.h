#pragma once

// A setting for the span of one test: written now, removed when the test
// ends, an assertion that ends it early included.
#include "platform/Settings.h"

#include <QString>
#include <QVariant>

class ScopedSetting
{
public:
    ScopedSetting(QString key, const QVariant &value)
        : m_key(std::move(key))
    {
        Settings::setValue(m_key, value);
    }
    ~ScopedSetting() { Settings::remove(m_key); }
    ScopedSetting(const ScopedSetting &) = delete;
    ScopedSetting &operator=(const ScopedSetting &) = delete;

private:
    QString m_key;
};
