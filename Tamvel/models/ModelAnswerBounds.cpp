#include "models/ModelAnswerBounds.h"

#include <algorithm>

namespace ModelAnswerBounds {

namespace {

qint64 counted(qint64 tokens) { return std::clamp<qint64>(tokens, 1, 1 << 20); }

} // namespace

qsizetype textCharacters(qint64 tokens) { return counted(tokens) * 8 + 16 * 1024; }

qsizetype wholeBodyBytes(qint64 tokens) { return textCharacters(tokens) * 6 + 64 * 1024; }

qsizetype streamBodyBytes(qint64 tokens) { return wholeBodyBytes(tokens) + counted(tokens) * 320; }

std::chrono::milliseconds totalTime(qint64 tokens)
{
    // Ten minutes to load the model and read the prompt, then at least four tokens a second.
    return std::chrono::minutes(10) + std::chrono::milliseconds(counted(tokens) * 250);
}

QString tooLongSentence()
{
    return QStringLiteral("The model's answer was longer than this request allows, so Tamvel stopped reading it and "
                          "changed nothing.");
}

} // namespace ModelAnswerBounds
