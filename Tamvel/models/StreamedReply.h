#pragma once

#include <QString>

// How a streamed reply ended. Anything but `complete` means the text may stop
// in the middle of a file: the chat pipeline writes no unfinished block of it
// and tells the person the reply was cut off.
enum class ReplyEnding {
    complete,    // the provider's final event after a normal stop
    lengthLimit, // the provider stopped at the reply's token limit
    cutOff,      // no final event before the body ended, or a stop for another reason
};

// A whole streamed reply: its text and how it ended.
struct StreamedReply
{
    QString text;
    ReplyEnding ending = ReplyEnding::complete;

    bool isCutOff() const { return ending != ReplyEnding::complete; }
    bool operator==(const StreamedReply &) const = default;
};
