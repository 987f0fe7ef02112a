// A saved chat file as it may come from anyone's project folder, read whole
// or, when damaged, for what can still be read of it.
#include "FuzzInput.h"

#include "chat/ChatSession.h"

#include <QJsonDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    for (const std::optional<ChatSession> &session :
         {ChatSessionFiles::decodeChatSessionFile(bytes), ChatSessionFiles::recoverChatSessionFile(bytes)}) {
        if (!session)
            continue;
        // What was read is written back in a form that reads the same.
        const QByteArray written = QJsonDocument(session->toJson()).toJson();
        if (!ChatSessionFiles::decodeChatSessionFile(written))
            std::abort();
        ChatSessionFiles::chatSessionTitle(session->messages);
    }
    return 0;
}
