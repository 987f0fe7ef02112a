#include "models/PromptClassification.h"

#include <gtest/gtest.h>

namespace {

struct PromptRow
{
    const char *name;
    QString prompt;
    PromptTaskKind kind;
    bool heavy;
};

QString repeated(const QString &unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

} // namespace

TEST(ClassifyPromptTask, Table)
{
    using K = PromptTaskKind;
    const QString filler901 = repeated(QStringLiteral("k"), 901);
    const QString filler900 = repeated(QStringLiteral("k"), 900);
    const PromptRow rows[] = {
        {"website beats all", QStringLiteral("Build me a website for my bakery"), K::websiteGeneration, true},
        {"design beats question", QStringLiteral("What is the best font for a blog?"), K::design, false},
        {"design and code with heavy", QStringLiteral("Fix the navbar on every page"), K::balanced, true},
        {"heavy alone falls through", QStringLiteral("Update all pages"), K::balanced, true},
        {"ui inside rebuild", QStringLiteral("Rebuild it"), K::design, true},
        {"question phrase", QStringLiteral("Explain this"), K::question, false},
        {"trailing question mark", QStringLiteral("Is this ok?"), K::question, false},
        {"nothing matches", QStringLiteral("Make it pop"), K::balanced, false},
        {"ui inside quiz", QStringLiteral("What is a quiz?"), K::design, false},
        {"code only", QStringLiteral("the javascript throws"), K::code, false},
        {"typographic apostrophe is no question", QStringLiteral("what\u2019s new"), K::balanced, false},
        {"long prompt is heavy", filler901, K::balanced, true},
        {"900 characters is not long", filler900, K::balanced, false},
        {"long question stays light", filler901 + u'?', K::question, false},
        {"long counted in graphemes", repeated(QStringLiteral("e\u0301"), 600), K::balanced, false},
    };
    for (const PromptRow &row : rows) {
        const PromptTask task = classifyPromptTask(row.prompt);
        EXPECT_EQ(task.kind, row.kind) << row.name;
        EXPECT_EQ(task.isHeavy, row.heavy) << row.name;
    }
}

TEST(ClassifyPromptTask, PhraseTablesHaveTheirSizesAndCountEachPhraseOnce)
{
    EXPECT_EQ(PromptPhrases::website().size(), 30);
    EXPECT_EQ(PromptPhrases::design().size(), 31);
    EXPECT_EQ(PromptPhrases::code().size(), 25);
    EXPECT_EQ(PromptPhrases::heavy().size(), 21);
    EXPECT_EQ(PromptPhrases::question().size(), 19);
    EXPECT_EQ(keywordHitCount(QStringLiteral("fix fix fix the bug"), PromptPhrases::code()), 2);
}

TEST(ModelNames, StrengthSizeTierAndQuality)
{
    EXPECT_EQ(classifyModelStrength(QStringLiteral("llava-phi3")), ModelStrength::design);
    EXPECT_EQ(classifyModelStrength(QStringLiteral("qwen3:14b")), ModelStrength::balanced);
    EXPECT_EQ(classifyModelStrength(QStringLiteral("deepseek-coder")), ModelStrength::code);
    EXPECT_EQ(classifyModelStrength(QStringLiteral("CodeGemma:7b")), ModelStrength::code);

    EXPECT_FALSE(parseParameterSizeBillions(QStringLiteral("Qwen 2.5 Coder 7B")));
    EXPECT_EQ(parseParameterSizeBillions(QStringLiteral("qwen 2.5 coder 7b")), 7.0);
    EXPECT_EQ(parseParameterSizeBillions(QStringLiteral("qwen2.5-coder:7b")), 7.0);
    EXPECT_EQ(parseParameterSizeBillions(QStringLiteral("7.6b")), 7.6);
    EXPECT_EQ(parseParameterSizeBillions(QStringLiteral("tiny3:3.8b")), 3.8);
    EXPECT_FALSE(parseParameterSizeBillions(QStringLiteral("Q4_K_M")));

    using T = LocalAIModelTier;
    EXPECT_EQ(inferLocalModelTier(QStringLiteral("mistral-7b-instruct")), T::compact);
    EXPECT_EQ(inferLocalModelTier(QStringLiteral("phi-3-mini-instruct")), T::capable);
    EXPECT_EQ(inferLocalModelTier(QStringLiteral("sample-coder:14b"), QStringLiteral("14.8B")), T::capable);
    EXPECT_EQ(inferLocalModelTier(QStringLiteral("samplecode:7b"), QStringLiteral("7B")), T::compact);
    EXPECT_EQ(inferLocalModelTier(QStringLiteral("sample-coder:latest")), T::capable);
    EXPECT_EQ(inferLocalModelTier(QStringLiteral("embed-text:latest"), QStringLiteral("137M")), T::compact);
    EXPECT_EQ(inferLocalModelTier(QStringLiteral("x"), QStringLiteral("9B")), T::capable);
    EXPECT_EQ(inferLocalModelTier(QStringLiteral("x"), QStringLiteral("8.9B")), T::compact);

    const auto model = [](const char *name, std::optional<QString> label, T tier) {
        return LocalAIModel{QString(), QString::fromUtf8(name), LocalAIModelSource::ollama, label, tier};
    };
    EXPECT_EQ(localModelQualityScore(model("a:1b", std::nullopt, T::compact)), 29);
    EXPECT_EQ(localModelQualityScore(model("a", QStringLiteral("7b"), T::compact)), 53);
    EXPECT_EQ(localModelQualityScore(model("a:14b", std::nullopt, T::capable)), 81);
    EXPECT_EQ(localModelQualityScore(model("a:17.5b", std::nullopt, T::capable)), 95);
    // The label is read as written: a capital B yields no size, so the tier's default decides.
    EXPECT_EQ(localModelQualityScore(model("plain", QStringLiteral("7B"), T::capable)), 81);
    EXPECT_EQ(localModelQualityScore(model("plain", std::nullopt, T::compact)), 41);
}
