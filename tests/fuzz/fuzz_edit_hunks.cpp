// Edit blocks applied to a text: the bytes before the first NUL are the
// current file, the rest the model's edit blocks.
#include "FuzzInput.h"

#include "chat/EditHunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const qsizetype split = bytes.indexOf('\0');
    const QString current = QString::fromUtf8(split < 0 ? QByteArray() : bytes.left(split));
    const QString edits = QString::fromUtf8(split < 0 ? bytes : bytes.mid(split + 1));
    using namespace EditHunks;
    const QList<AIEditHunk> hunks = parseEditBlockHunks(edits);
    applyEditHunks(hunks, current);
    applyEditHunks(hunks, std::nullopt);
    for (const AIEditHunk &hunk : hunks) {
        matchIgnoringIndentation(hunk.find, current.split(u'\n'));
        matchIgnoringWhitespace(hunk.find, current);
    }
    return 0;
}
