#pragma once

#include <QString>

#include <functional>

// Where a model client hands each piece of a streamed reply, in arrival
// order, on the main thread. The chat pipeline plugs its reply parser's
// feedStreamingChunk in here; the clients never finish the parse.
using StreamingChunkSink = std::function<void(const QString &chunk)>;
