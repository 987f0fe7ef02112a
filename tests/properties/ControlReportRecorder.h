// What a control hands its report handler, recorded for the headless control
// tests.
#pragma once

#include "properties/PropertyLengthControlLogic.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QString>

#include <ostream>
#include <utility>

namespace PropertiesTest {

using Values = QMap<QString, QString>;

struct Report
{
    Values values;
    bool commitNow;
    bool operator==(const Report &) const = default;
};

inline void PrintTo(const Report &r, std::ostream *os)
{
    for (auto it = r.values.cbegin(); it != r.values.cend(); ++it)
        *os << it.key().toStdString() << ": " << it.value().toStdString() << "; ";
    *os << (r.commitNow ? "(now)" : "(later)");
}

struct Recorder
{
    QList<Report> reports;
    PropertyValuesReport handler()
    {
        return [this](const Values &values, bool commitNow) { reports.append({values, commitNow}); };
    }
    QList<Report> take() { return std::exchange(reports, {}); }
};

// Lets queued reports and loads run, as the next turn of the event loop would.
inline void nextTurn() { QCoreApplication::sendPostedEvents(); }

} // namespace PropertiesTest
