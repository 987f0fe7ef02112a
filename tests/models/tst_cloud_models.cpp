/*
 * Checks the logic that names, looks up and picks cloud models, using plain function calls with no
 * network. Selection strings such as "cloud:openAI:gpt-5.5" are parsed into a provider and an
 * optional model, the model table supplies ids, ranks and taglines, and the automatic choice picks
 * a model from the task and the configured providers. The picker tests then turn the same strings
 * into labels and selected rows. Many expectations pin exact ids and counts, so a change to the
 * model table usually needs a matching change here.
 */
#include "models/CloudAPIProvider.h"

#include <gtest/gtest.h>

TEST(CloudModelIdentifier, Parsing)
{
    using P = CloudAPIProvider;
    // An empty expected value means that the text isn't a cloud selection at all. An identifier
    // without a model means that just the provider was named.
    struct Row { const char *id; std::optional<CloudModelIdentifier> expected; };
    // The provider must match in case, so "openai" is rejected. What follows the provider's colon
    // is kept whole, colons included: "a:b" stays one model id, and "cloud:google::x" gives ":x".
    // An extra colon before the provider is skipped, and an empty model counts as none.
    const Row rows[] = {
        {"cloud:anthropic", CloudModelIdentifier{P::anthropic, std::nullopt}},
        {"cloud:openAI:gpt-5.5", CloudModelIdentifier{P::openAI, QStringLiteral("gpt-5.5")}},
        {"cloud:openai:gpt-5.5", std::nullopt},
        {"cloud:", std::nullopt},
        {"auto", std::nullopt},
        {"cloud:openAI:", CloudModelIdentifier{P::openAI, std::nullopt}},
        {"cloud:deepSeek:a:b", CloudModelIdentifier{P::deepSeek, QStringLiteral("a:b")}},
        {"cloud::google:x", CloudModelIdentifier{P::google, QStringLiteral("x")}},
        {"cloud:google::x", CloudModelIdentifier{P::google, QStringLiteral(":x")}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(parseCloudModelIdentifier(QString::fromUtf8(row.id)), row.expected) << row.id;
}

TEST(CloudModelTable, RowsNamesAndSuggestions)
{
    // The suggestions checked below add up to the same number: 5 + 4 + 2 + 3 + 2 = 16. A new table
    // row therefore changes this count and normally one provider's count too.
    EXPECT_EQ(cloudModelTable().size(), 16);
    EXPECT_EQ(suggestedCloudModelIDs(CloudAPIProvider::anthropic).size(), 5);
    // Compares the full list, so the order of the suggestions is fixed as well as their ids.
    EXPECT_EQ(suggestedCloudModelIDs(CloudAPIProvider::openAI),
              (QStringList{"gpt-5.6-sol", "gpt-5.6-luna", "gpt-5.5", "gpt-5.4-mini"}));
    EXPECT_EQ(suggestedCloudModelIDs(CloudAPIProvider::google).size(), 2);
    EXPECT_EQ(suggestedCloudModelIDs(CloudAPIProvider::perplexity).size(), 3);
    EXPECT_EQ(suggestedCloudModelIDs(CloudAPIProvider::deepSeek).size(), 2);
    EXPECT_EQ(cloudModelSpecForID(QStringLiteral("sonar"))->qualityRank, 50);
    EXPECT_FALSE(cloudModelSpecForID(QStringLiteral("SONAR")));
    // The ids are the ones the providers serve; the labels stay as they were.
    EXPECT_EQ(cloudModelSpecForID(QStringLiteral("claude-sonnet-4-6"))->tagline,
              QStringLiteral("Dependable previous flagship"));
    EXPECT_EQ(cloudModelSpecForID(QStringLiteral("gemini-3.1-pro-preview"))->tagline,
              QStringLiteral("Google's strong generalist"));
    // Anthropic's ids are written with hyphens where a version has a dot, as in
    // "claude-sonnet-4-6"; a dotted id would be a different string.
    for (const QString &id : suggestedCloudModelIDs(CloudAPIProvider::anthropic))
        EXPECT_FALSE(id.contains(u'.')) << id.toStdString();
    // Both names end in the provider's raw value with its case kept. The same spelling is needed
    // to read a provider back: "openAI" is found and "OpenAI" is not.
    EXPECT_EQ(cloudAPIKeyAccount(CloudAPIProvider::deepSeek), QStringLiteral("cloud-api-key-deepSeek"));
    EXPECT_EQ(cloudModelDefaultsKey(CloudAPIProvider::openAI), QStringLiteral("cloud-api-model-openAI"));
    EXPECT_EQ(CloudAPIProviders::fromRawValue(QStringLiteral("openAI")), CloudAPIProvider::openAI);
    EXPECT_FALSE(CloudAPIProviders::fromRawValue(QStringLiteral("OpenAI")));
}

TEST(ChooseAutoCloudModel, Table)
{
    using P = CloudAPIProvider;
    using K = PromptTaskKind;
    const QList<P> all = CloudAPIProviders::allCases();
    // The second value in each task marks it as heavy, as the row names show. The two flags after
    // it can change which rule applies.
    struct Row
    {
        const char *name;
        QList<P> providers;
        PromptTask task;
        bool fastEdit, rearrangement;
        std::optional<QString> expected;
    };
    // Heaviness counts before the kind of task: a heavy question to Anthropic gets
    // claude-sonnet-5, like heavy code, while a light one gets the haiku model. A fast edit
    // reverses that, and the same heavy question gets haiku. Rearrangement lifts Anthropic's light
    // task from haiku to claude-sonnet-5, yet with all providers configured the answer stays
    // deepseek-v4-pro. Perplexity alone gives no choice, just as an empty provider list does.
    const Row rows[] = {
        {"all heavy", all, {K::code, true}, false, false, QStringLiteral("gpt-5.6-sol")},
        {"all question", all, {K::question, false}, false, false, QStringLiteral("deepseek-v4-pro")},
        {"all ordinary", all, {K::design, false}, false, false, QStringLiteral("deepseek-v4-pro")},
        {"all rearrangement", all, {K::design, false}, false, true, QStringLiteral("deepseek-v4-pro")},
        {"anthropic heavy", {P::anthropic}, {K::code, true}, false, false, QStringLiteral("claude-sonnet-5")},
        {"anthropic question", {P::anthropic}, {K::question, false}, false, false,
         QStringLiteral("claude-haiku-4-5-20251001")},
        {"anthropic ordinary", {P::anthropic}, {K::balanced, false}, false, false,
         QStringLiteral("claude-haiku-4-5-20251001")},
        {"anthropic rearrangement", {P::anthropic}, {K::balanced, false}, false, true, QStringLiteral("claude-sonnet-5")},
        {"perplexity only", {P::perplexity}, {K::code, true}, false, false, std::nullopt},
        {"anthropic and openAI heavy skip tier 5", {P::anthropic, P::openAI}, {K::code, true}, false, false,
         QStringLiteral("gpt-5.6-sol")},
        {"google question", {P::google}, {K::question, false}, false, false, QStringLiteral("gemini-3.5-flash")},
        {"google rearrangement", {P::google}, {K::design, false}, false, true, QStringLiteral("gemini-3.1-pro-preview")},
        {"heavy question uses heavy rule", {P::anthropic}, {K::question, true}, false, false,
         QStringLiteral("claude-sonnet-5")},
        {"fast edit heavy uses question rule", {P::anthropic}, {K::question, true}, true, false,
         QStringLiteral("claude-haiku-4-5-20251001")},
        {"nothing configured", {}, {K::code, false}, false, false, std::nullopt},
    };
    for (const Row &row : rows) {
        // The choice is a pair that may be absent. Only its second half, the model id, is
        // compared, turned into an optional so that "no choice" can be checked in the same way.
        const auto choice = chooseAutoCloudModel(row.task, row.fastEdit, row.providers, row.rearrangement);
        EXPECT_EQ(choice ? std::optional<QString>(choice->second) : std::nullopt, row.expected) << row.name;
    }
}

#include "models/ModelPickerLogic.h"

TEST(ModelPickerLogic, LabelTaglinesAndCloudSelection)
{
    using ModelPickerLogic::pickerLabelText;
    // The id has the source in front of the display name and contains colons of its own, so the
    // label can't be had by cutting at the last colon.
    const LocalAIModel coder{QStringLiteral("ollama:qwen2.5-coder:7b"), QStringLiteral("qwen2.5-coder:7b"),
                             LocalAIModelSource::ollama, QStringLiteral("7.6B"), LocalAIModelTier::compact};
    const QList<LocalAIModel> models{coder};
    EXPECT_EQ(pickerLabelText(QStringLiteral("tamvel-ai"), std::nullopt, models), QStringLiteral("Tamvel AI"));
    // The name in brackets appears only if the resolved id is in the model list. An id that isn't
    // there leaves plain "Auto", and so does a selected local model that has gone from the list.
    EXPECT_EQ(pickerLabelText(QStringLiteral("auto"), coder.id, models), QStringLiteral("Auto (qwen2.5-coder:7b)"));
    EXPECT_EQ(pickerLabelText(QStringLiteral("auto"), QStringLiteral("ollama:too-big"), models), QStringLiteral("Auto"));
    EXPECT_EQ(pickerLabelText(QStringLiteral("cloud:anthropic"), std::nullopt, models), QStringLiteral("Anthropic"));
    EXPECT_EQ(pickerLabelText(QStringLiteral("cloud:openAI:gpt-5.5"), std::nullopt, models), QStringLiteral("gpt-5.5"));
    EXPECT_EQ(pickerLabelText(coder.id, std::nullopt, models), QStringLiteral("qwen2.5-coder:7b"));
    EXPECT_EQ(pickerLabelText(QStringLiteral("ollama:gone"), std::nullopt, models), QStringLiteral("Auto"));

    EXPECT_EQ(ModelPickerLogic::localModelTagline(coder), QStringLiteral("Code · Local model, free and private."));
    // Changes the display name and keeps the old id. The tagline moves from "Code" to "Design", so
    // it depends on the name and not on the id.
    LocalAIModel llava = coder;
    llava.displayName = QStringLiteral("llava:13b");
    EXPECT_EQ(ModelPickerLogic::localModelTagline(llava), QStringLiteral("Design · Local model, free and private."));
    EXPECT_EQ(ModelPickerLogic::cloudModelTagline(QStringLiteral("sonar")), QStringLiteral("Lightweight web-search model"));
    // An id that isn't in the model table gets a general tagline instead of an empty one.
    EXPECT_EQ(ModelPickerLogic::cloudModelTagline(QStringLiteral("custom")), QStringLiteral("Cloud model via your API key."));
    EXPECT_EQ(ModelPickerLogic::cloudSelectionID(CloudAPIProvider::openAI, QStringLiteral("x")),
              QStringLiteral("cloud:openAI:x"));

    // Stands in for the lookup of a provider's saved model. It matters when the selection names a
    // provider without a model: "cloud:anthropic" then selects the claude-sonnet-5 row and no
    // other.
    const auto stored = [](CloudAPIProvider) { return QStringLiteral("claude-sonnet-5"); };
    using ModelPickerLogic::isCloudModelRowSelected;
    const auto anthropic = CloudAPIProvider::anthropic;
    EXPECT_TRUE(isCloudModelRowSelected(QStringLiteral("cloud:anthropic"), anthropic, QStringLiteral("claude-sonnet-5"), stored));
    EXPECT_FALSE(isCloudModelRowSelected(QStringLiteral("cloud:anthropic"), anthropic, QStringLiteral("claude-opus-4-8"), stored));
    EXPECT_TRUE(isCloudModelRowSelected(QStringLiteral("cloud:anthropic:claude-opus-4-8"), anthropic,
                                        QStringLiteral("claude-opus-4-8"), stored));
    // The model id matches but the provider doesn't, so both have to agree. In the last check
    // "auto" selects no cloud row, even though the row's model equals the saved one.
    EXPECT_FALSE(isCloudModelRowSelected(QStringLiteral("cloud:openAI:claude-opus-4-8"), anthropic,
                                         QStringLiteral("claude-opus-4-8"), stored));
    EXPECT_FALSE(isCloudModelRowSelected(QStringLiteral("auto"), anthropic, QStringLiteral("claude-sonnet-5"), stored));
}
