#pragma once

#include "platform/HttpCancelToken.h"
#include "platform/HttpError.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class OllamaModelInstallerError : public std::exception
{
public:
    enum Kind { requestFailed };
    OllamaModelInstallerError(Kind kind, QString message);

    // The message unchanged: it is the sentence shown to the user.
    QString description() const { return message; }
    const char *what() const noexcept override { return m_what.constData(); }

    Kind kind;
    QString message;

private:
    QByteArray m_what;
};

// Downloads models into the local Ollama server and removes them. Main
// thread; failures are OllamaModelInstallerError or HttpError.
namespace OllamaModelInstaller {

// One progress line of a pull: its status and, when sent, the bytes done
// and the size of the part being fetched.
using ProgressCallback
    = std::function<void(const QString &status, std::optional<qint64> completed, std::optional<qint64> total)>;

// Returns when the server closes the stream after its "success" line.
// Progress is reported in line order, each report before the next line is
// read. A line carrying an "error" ends the pull as a failure with that
// text; a stream that ends without saying it succeeded, or sends a line far
// longer than a progress line, fails with a sentence saying the model isn't
// installed. The whole pull is bounded in time; `cancel` stops it.
QCoro::Task<void> pullOllamaModel(QString modelName, ProgressCallback progress, CancelToken cancel = {});
QCoro::Task<void> deleteOllamaModel(QString modelName);

} // namespace OllamaModelInstaller
