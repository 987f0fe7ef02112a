#pragma once

#include <QString>

#include <exception>

// An error a person reads: each component's error type is one, with a kind
// of its own and the sentence that says what happened and what to do.
class DescribedError
{
public:
    virtual ~DescribedError() = default;
    virtual QString description() const = 0;
};

// The sentence for any failure: a DescribedError's own, an HTTP failure's
// in plain words, and for anything else its text inside a sentence that says
// it was unexpected.
QString describeError(const std::exception &error);
QString describeError(std::exception_ptr error);
