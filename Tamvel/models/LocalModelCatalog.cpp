#include "models/LocalModelCatalog.h"

#include "models/SystemMemory.h"

#include <algorithm>

const QList<LocalModelCatalogEntry> &LocalModelCatalogEntry::catalog()
{
    using S = ModelStrength;
    // id, name, summary, strength, download, min RAM, recommended RAM, working set, rank
    static const QList<LocalModelCatalogEntry> rows = {
        {QStringLiteral("qwen2.5-coder:3b"), QStringLiteral("Qwen 2.5 Coder 3B"),
         QStringLiteral("The compact coding fallback for base computers. Best for focused HTML, CSS, and JavaScript changes."),
         S::code, QStringLiteral("~1.9 GB"), 8, 8, 4.5, 30},
        {QStringLiteral("qwen3.5:4b"), QStringLiteral("Qwen 3.5 4B"),
         QStringLiteral("Compact multimodal model for layouts, styling, and complete small websites on base computers."),
         S::balanced, QStringLiteral("~3.4 GB"), 8, 8, 5.5, 40},
        {QStringLiteral("gemma3:4b"), QStringLiteral("Gemma 3 4B"),
         QStringLiteral("Compact visual model for design direction, styling, imagery, and UI-focused changes."),
         S::design, QStringLiteral("~3.3 GB"), 8, 8, 5.5, 35},
        {QStringLiteral("qwen2.5-coder:7b"), QStringLiteral("Qwen 2.5 Coder 7B"),
         QStringLiteral("Reliable code generation and repair for everyday website work."),
         S::code, QStringLiteral("~4.7 GB"), 12, 16, 8, 55},
        {QStringLiteral("qwen3.5:9b"), QStringLiteral("Qwen 3.5 9B"),
         QStringLiteral("Strong general web builder with visual understanding, coding ability, and long context."),
         S::balanced, QStringLiteral("~6.6 GB"), 12, 16, 10, 65},
        {QStringLiteral("qwen2.5-coder:14b"), QStringLiteral("Qwen 2.5 Coder 14B"),
         QStringLiteral("Higher-quality code generation, debugging, and multi-file editing for larger projects."),
         S::code, QStringLiteral("~9 GB"), 16, 24, 14, 75},
        {QStringLiteral("qwen3:14b"), QStringLiteral("Qwen 3 14B"),
         QStringLiteral("Strong general model for complete websites, layout work, and multi-file edits with long context."),
         S::balanced, QStringLiteral("~9.3 GB"), 16, 24, 14, 72},
        {QStringLiteral("gemma3:12b"), QStringLiteral("Gemma 3 12B"),
         QStringLiteral("Stronger visual and design reasoning for polished interfaces and reference-driven UI work."),
         S::design, QStringLiteral("~8.1 GB"), 16, 24, 13, 70},
        {QStringLiteral("gpt-oss:20b"), QStringLiteral("GPT-OSS 20B"),
         QStringLiteral("OpenAI's open-weight model for reasoning and agentic tasks, efficient on 16 GB computers."),
         S::balanced, QStringLiteral("~14 GB"), 16, 24, 14, 76},
        {QStringLiteral("devstral-small-2:24b"), QStringLiteral("Devstral Small 2 24B"),
         QStringLiteral("Agentic software-engineering model built for exploring codebases and editing multiple files safely."),
         S::code, QStringLiteral("~15 GB"), 32, 36, 24, 92},
        {QStringLiteral("qwen3-coder:30b"), QStringLiteral("Qwen 3 Coder 30B"),
         QStringLiteral("Long-context agentic coder for complex generation, repository-scale changes, and difficult repairs."),
         S::code, QStringLiteral("~19 GB"), 32, 48, 28, 96},
        {QStringLiteral("qwen3.5:27b"), QStringLiteral("Qwen 3.5 27B"),
         QStringLiteral("High-quality multimodal website builder for complete sites, design work, and code in one model."),
         S::balanced, QStringLiteral("~17 GB"), 32, 48, 26, 98},
        {QStringLiteral("qwen3.6:27b"), QStringLiteral("Qwen 3.6 27B"),
         QStringLiteral("Latest-generation multimodal model with substantially upgraded agentic coding for complete sites and complex edits."),
         S::balanced, QStringLiteral("~17 GB"), 32, 48, 26, 99},
        {QStringLiteral("qwen3.6:35b"), QStringLiteral("Qwen 3.6 35B"),
         QStringLiteral("Fast mixture-of-experts model with only 3B active parameters, giving large-model quality at high speed."),
         S::balanced, QStringLiteral("~24 GB"), 48, 64, 30, 95},
        {QStringLiteral("qwen3-coder-next"), QStringLiteral("Qwen 3 Coder Next 80B"),
         QStringLiteral("Agentically trained coder with 256K context and only 3B active parameters, near-frontier quality for high-memory computers."),
         S::code, QStringLiteral("~52 GB"), 64, 64, 56, 97},
    };
    return rows;
}

std::optional<LocalModelCatalogEntry> catalogEntryForModel(const LocalAIModel &model)
{
    const QString key = model.displayName.toLower();
    for (const LocalModelCatalogEntry &row : LocalModelCatalogEntry::catalog()) {
        const QString entry = row.id.toLower();
        if (key == entry || key.startsWith(entry + u':') || entry.startsWith(key + u':'))
            return row;
    }
    return std::nullopt;
}

QList<LocalModelCatalogEntry> catalogEntriesForMemory(double physicalMemoryGiB)
{
    QList<LocalModelCatalogEntry> rows;
    for (const LocalModelCatalogEntry &row : LocalModelCatalogEntry::catalog()) {
        if (row.minimumSystemRAMGB <= physicalMemoryGiB + memoryFitSlackGiB)
            rows << row;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const LocalModelCatalogEntry &a, const LocalModelCatalogEntry &b) {
        if (a.minimumSystemRAMGB != b.minimumSystemRAMGB)
            return a.minimumSystemRAMGB < b.minimumSystemRAMGB;
        return a.qualityRank < b.qualityRank;
    });
    return rows;
}

QList<LocalModelCatalogEntry> catalogEntriesForThisMac()
{
    return catalogEntriesForMemory(physicalMemoryGiB());
}
