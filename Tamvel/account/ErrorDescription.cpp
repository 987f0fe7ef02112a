/*
 * Turns an exception into a sentence for a person, trying the most specific type first and falling
 * back to a general sentence.
 */
#include "account/ErrorDescription.h"

#include "platform/HttpError.h"

QString describeError(const std::exception &error)
{
    // DescribedError doesn't derive from std::exception, so this casts sideways; it finds errors
    // that inherit publicly from both.
    if (const auto *described = dynamic_cast<const DescribedError *>(&error))
        return described->description();
    // The transport's own words name sockets and hosts; the person needs what to do.
    if (const auto *http = dynamic_cast<const HttpError *>(&error)) {
        switch (http->kind()) {
        case HttpError::Kind::timedOut:
            return QStringLiteral("The server didn't answer in time. Check your internet connection, then try again.");
        case HttpError::Kind::cancelled:
        case HttpError::Kind::tooLarge: return http->description();
        case HttpError::Kind::transport:
            return QStringLiteral("Tamvel couldn't reach the server. Check your internet connection, then try again.");
        }
    }
    return QStringLiteral("Something unexpected stopped this (%1). Try again.").arg(QString::fromUtf8(error.what()));
}

QString describeError(std::exception_ptr error)
{
    // Rethrowing gives the error its type back. A thrown value that isn't a std::exception, such
    // as an int, falls through to the sentence without details.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &known) {
        return describeError(known);
    } catch (...) {
    }
    return QStringLiteral("Something unexpected stopped this. Try again.");
}
