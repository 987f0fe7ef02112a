// A saved chat file as it may come from anyone's project folder.
#include "FuzzInput.h"

#include "chat/ChatSession.h"

#include <QJsonDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<ChatSession> session = ChatSessionFiles::decodeChatSessionFile(fuzzBytes(data, size));
    if (!session)
        return 0;
    // What was read is written back in a form that reads the same.
    const QByteArray written = QJsonDocument(session->toJson()).toJson();
    if (!ChatSessionFiles::decodeChatSessionFile(written))
        std::abort();
    ChatSessionFiles::chatSessionTitle(session->messages);
    return 0;
}
