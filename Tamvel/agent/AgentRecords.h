#pragma once

#include "chat/ChatRecords.h"
#include "workspace/TarnProjectFile.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

// The structured code agent's answer records, the JSON schemas that shape
// the local model's answers, and the agent's own work target.
namespace StructuredCodeAgent {

struct Target
{
    QString fileID;  // "file_<n>" of the manifest, or "new"
    QString newPath; // only for a new file
    QString purpose;

    bool operator==(const Target &) const = default;
};

struct Plan
{
    QString summary;
    QList<Target> targets;

    bool operator==(const Plan &) const = default;
};

struct FileResult
{
    QString content;

    bool operator==(const FileResult &) const = default;
};

struct RegionResult
{
    qint64 startLine = 0;
    qint64 endLine = 0;

    bool operator==(const RegionResult &) const = default;
};

struct Edit
{
    QString find;
    QString replace;

    bool operator==(const Edit &) const = default;
};

struct EditResult
{
    QList<Edit> edits;

    bool operator==(const EditResult &) const = default;
};

// One file the run will write: an existing project file, or a new path.
struct WorkTarget
{
    Target plan;
    std::optional<TarnProjectFile> file;
    QString path;

    bool operator==(const WorkTarget &) const = default;
};

// The answer formats, sent unchanged as the structured chat's "format".
const QJsonObject &planSchema();
const QJsonObject &fileSchema();
const QJsonObject &regionSchema();
const QJsonObject &editsSchema();

// A model answer that is not the record it should be.
class DecodingError : public std::exception
{
public:
    explicit DecodingError(const char *detail)
        : m_detail(detail)
    {
    }
    const char *what() const noexcept override { return m_detail; }

private:
    const char *m_detail;
};

// The text a reply's record is read from: trimmed, and without one
// surrounding code fence. The quick edit reads its replies the same way.
QString unwrapStructuredReply(const QString &text);

// Each throws DecodingError; members the record does not name are ignored.
template<typename T>
T decodeStructuredReply(const QString &text);
template<> Plan decodeStructuredReply<Plan>(const QString &text);
template<> FileResult decodeStructuredReply<FileResult>(const QString &text);
template<> RegionResult decodeStructuredReply<RegionResult>(const QString &text);
template<> EditResult decodeStructuredReply<EditResult>(const QString &text);

} // namespace StructuredCodeAgent
