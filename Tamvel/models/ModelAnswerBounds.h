#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

// What a model's answer may grow to, from the output tokens its request asks
// for. A token is a few characters, so eight a token and some slack hold
// any honest answer; a body that carries the text as JSON may spell each
// character in six bytes ("\u003c"), and a stream adds an envelope to every
// piece. An answer past its bound is refused as HttpError::tooLarge, and
// no more than the bound is ever held.
namespace ModelAnswerBounds {

// For requests that state no token limit of their own.
inline constexpr qint64 unstatedTokens = 65536;

// Characters of answer text.
qsizetype textCharacters(qint64 tokens);
// Bytes of a body that carries the answer whole.
qsizetype wholeBodyBytes(qint64 tokens);
// Bytes of a body that streams it piece by piece.
qsizetype streamBodyBytes(qint64 tokens);
// The whole request, from sending to the last byte: generous for a slow
// computer, but a model that trickles its answer ends.
std::chrono::milliseconds totalTime(qint64 tokens);

// What the person is told when an answer ran past its bound.
QString tooLongSentence();

} // namespace ModelAnswerBounds
