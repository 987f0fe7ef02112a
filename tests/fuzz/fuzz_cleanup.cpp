// Clean Up of a file: the first byte picks the language, the rest is the text.
#include "FuzzInput.h"

#include "editor/CodeCleanup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const TarnProjectLanguage languages[] = {TarnProjectLanguage::html, TarnProjectLanguage::css,
                                                    TarnProjectLanguage::json, TarnProjectLanguage::javascript,
                                                    TarnProjectLanguage::typescript, TarnProjectLanguage::react};
    const TarnProjectLanguage language = languages[data[0] % std::size(languages)];
    const QString text = fuzzText(data + 1, size - 1);
    CodeCleanup::formatForLanguage(language, text);
    return 0;
}
