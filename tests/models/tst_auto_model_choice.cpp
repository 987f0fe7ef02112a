/*
 * Checks how a local model's name and size label become a catalogue row, a memory estimate and a
 * score, and how those decide which model answers a prompt. The helpers build models and a
 * ModelChoiceInputs whose memory readings are fixed, so the expected numbers don't depend on the
 * machine running the tests. Later tests build on earlier ones: the memory need feeds the penalty,
 * the penalty lowers the task score, and the score drives the local pick that automatic selection
 * can return. Several tests change one inputs value step by step, so their statements depend on
 * the order they stand in.
 */
#include "models/AutoModelChoice.h"
#include "models/LocalModelCatalog.h"
#include "models/MemoryEstimate.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using T = LocalAIModelTier;
using S = LocalAIModelSource;

// The id is the source prefix plus the name, and it is the string that selectedModelID and
// loadedLocalModelID are compared with. The tier is inferred from name and label together, so a
// size given only in the label counts too.
LocalAIModel ollama(const QString &name, std::optional<QString> label = std::nullopt)
{
    return {QStringLiteral("ollama:") + name, name, S::ollama, label, inferLocalModelTier(name, label)};
}

// Same shape as ollama(), but from the filesystem source and without a label, so a size can come
// only from the name, as in "small-3b".
LocalAIModel onDisk(const QString &name)
{
    return {QStringLiteral("lmstudio:") + name, name, S::filesystem, std::nullopt, inferLocalModelTier(name)};
}

// A fixed memory estimate; the stored model id, or the provider's default.
struct FixedReadings : ModelChoiceReadings
{
    // The parameters hide the members of the same names: in available(available) the outer one is
    // the member and the inner one the argument.
    FixedReadings(double available, std::optional<QString> stored = std::nullopt)
        : available(available)
        , stored(std::move(stored))
    {
    }
    // The one stored id answers for whichever provider is asked. Without it the provider's default
    // is returned, as if nothing had been stored.
    QString storedCloudModelID(CloudAPIProvider provider) const override
    {
        return stored.value_or(CloudAPIProviders::defaultModelID(provider));
    }
    double availableMemoryGiB() const override { return available; }

    double available;
    std::optional<QString> stored;
};

// The defaults, 32 GiB in the machine and 100 GiB available, leave plenty of room, so a test that
// isn't about memory sees no penalty. Copying the result shares the readings object, so a test
// that needs other readings assigns a new one.
ModelChoiceInputs inputs(QList<LocalAIModel> models, double memory = 32, double available = 100)
{
    ModelChoiceInputs in;
    in.discoveredModels = std::move(models);
    in.physicalMemoryGiB = memory;
    in.readings = std::make_shared<FixedReadings>(available);
    return in;
}

// Keeps the order of the list, so comparing the result checks the order of the models as well as
// which ones are there.
QStringList ids(const QList<LocalAIModel> &models)
{
    QStringList out;
    for (const LocalAIModel &m : models)
        out << m.id;
    return out;
}

} // namespace

TEST(LocalModelCatalog, LookupIsCaseInsensitiveAndFirstMatchWins)
{
    // A model without a row gives "none" rather than an empty optional, so a missed lookup shows
    // up as a plain string mismatch.
    const auto lookup = [](const char *name) {
        const auto row = catalogEntryForModel(ollama(QString::fromUtf8(name)));
        return row ? row->id : QStringLiteral("none");
    };
    EXPECT_EQ(LocalModelCatalogEntry::catalog().size(), 15);
    EXPECT_EQ(lookup("qwen3-coder-next:latest"), QStringLiteral("qwen3-coder-next"));
    EXPECT_EQ(lookup("QWEN2.5-CODER:7B"), QStringLiteral("qwen2.5-coder:7b"));
    // A name without a tag takes the first row of its family, here 3b although 7b and 14b rows
    // exist too.
    EXPECT_EQ(lookup("qwen2.5-coder"), QStringLiteral("qwen2.5-coder:3b"));
    // An unknown tag isn't cut back to a known one: gemma3:4b has a row, but gemma3:4b-it-qat must
    // not borrow its numbers.
    EXPECT_EQ(lookup("gemma3:4b-it-qat"), QStringLiteral("none"));
    EXPECT_EQ(lookup("llama3"), QStringLiteral("none"));
}

TEST(LocalModelCatalog, EntriesForMemory)
{
    const auto rowIDs = [](double gib) {
        QStringList out;
        for (const LocalModelCatalogEntry &row : catalogEntriesForMemory(gib))
            out << row.id;
        return out;
    };
    // The smallest rows open at exactly 7.75 GiB, so a machine reporting a little under 8 still
    // gets them, and 7.74 gets nothing.
    EXPECT_TRUE(rowIDs(7.74).isEmpty());
    EXPECT_EQ(rowIDs(7.75), (QStringList{"qwen2.5-coder:3b", "gemma3:4b", "qwen3.5:4b"}));
    // mid(5) skips the five rows before these, so 16 GiB gives nine rows in all. The counts then
    // grow to 13, 14 and 15, the last being the whole catalogue.
    EXPECT_EQ(rowIDs(16).mid(5), (QStringList{"gemma3:12b", "qwen3:14b", "qwen2.5-coder:14b", "gpt-oss:20b"}));
    EXPECT_EQ(rowIDs(32).size(), 13);
    EXPECT_EQ(rowIDs(48).size(), 14);
    EXPECT_EQ(rowIDs(64).last(), QStringLiteral("qwen3-coder-next"));
    EXPECT_EQ(rowIDs(64).size(), 15);
}

TEST(MemoryEstimate, NeedAndPenalty)
{
    // The catalogue row wins over the label: 30B would otherwise give 0.7 × 30 + 3.5 = 24.5.
    EXPECT_DOUBLE_EQ(*estimateModelMemoryNeedGB(ollama(QStringLiteral("qwen2.5-coder:7b"), QStringLiteral("30B"))), 8.0);
    // Without a row the need follows the size in billions: 0.7 × 7 + 3.5 = 8.4, and 0.7 × 1.5 +
    // 3.5 = 4.55, so fractions must be parsed too.
    EXPECT_NEAR(*estimateModelMemoryNeedGB(ollama(QStringLiteral("mystery"), QStringLiteral("7B"))), 8.4, 1e-9);
    EXPECT_NEAR(*estimateModelMemoryNeedGB(ollama(QStringLiteral("mystery"), QStringLiteral("1.5B"))), 4.55, 1e-9);
    // "Q4" holds no size, so the name is read instead: 0.7 × 13 + 3.5 = 12.6. With no size in
    // either there is no estimate at all, rather than a zero.
    EXPECT_NEAR(*estimateModelMemoryNeedGB(ollama(QStringLiteral("mystery-13b"), QStringLiteral("Q4"))), 12.6, 1e-9);
    EXPECT_FALSE(estimateModelMemoryNeedGB(ollama(QStringLiteral("mystery"), QStringLiteral("Q4"))));

    const LocalAIModel seven = ollama(QStringLiteral("mystery"), QStringLiteral("7B"));
    // The need is 8.4, and 0.65 × 8.4 = 5.46 is wanted free. With 3.0 available 2.46 is short, and
    // 1.5 × 2.46 = 3.69. With 6.0 available nothing is short.
    EXPECT_NEAR(localModelMemoryPenalty(seven, 16, 3.0), 3.69, 1e-9);
    EXPECT_DOUBLE_EQ(localModelMemoryPenalty(seven, 16, 6.0), 0.0);
    // A need of about 40 would want 26 free, but the expected value stops at 8.8, which is 0.55 ×
    // 16, so a huge model's penalty stays bounded by the machine's size.
    EXPECT_NEAR(localModelMemoryPenalty(ollama(QStringLiteral("big"), QStringLiteral("52.14b")), 16, 0), 8.8 * 1.5, 1e-3);
    // An unknown size costs nothing, even with no memory available.
    EXPECT_DOUBLE_EQ(localModelMemoryPenalty(ollama(QStringLiteral("mystery")), 16, 0), 0.0);
}

TEST(AutoModelChoice, RunnableModelsFitThisMachine)
{
    const auto in = inputs({ollama(QStringLiteral("huge:70b")), ollama(QStringLiteral("mystery")),
                            ollama(QStringLiteral("qwen3-coder:30b")), onDisk(QStringLiteral("small-3b"))},
                           16);
    // On 16 GiB the 70b and 30b models drop out. "mystery" stays because a model of unknown size
    // isn't ruled out.
    EXPECT_EQ(ids(AutoModelChoice::runnableLocalModels(in)),
              (QStringList{"ollama:mystery", "lmstudio:small-3b"}));
    // Models on disk are left out as long as an Ollama one is runnable. The diskOnly case below
    // shows the other side: with none from Ollama, both disk models are returned.
    EXPECT_EQ(ids(AutoModelChoice::ollamaServedRunnableModels(in)), (QStringList{"ollama:mystery"}));

    auto bigger = in;
    bigger.physicalMemoryGiB = 31.75;
    // The 30b model becomes runnable at 31.75 GiB, the same quarter below the round figure as the
    // 7.75 in the catalogue test.
    EXPECT_TRUE(ids(AutoModelChoice::runnableLocalModels(bigger)).contains(QStringLiteral("ollama:qwen3-coder:30b")));

    const auto diskOnly = inputs({onDisk(QStringLiteral("a-3b")), onDisk(QStringLiteral("b-3b"))}, 16);
    EXPECT_EQ(AutoModelChoice::ollamaServedRunnableModels(diskOnly).size(), 2);
}

TEST(AutoModelChoice, TaskScore)
{
    auto in = inputs({});
    const LocalAIModel coder = ollama(QStringLiteral("qwen2.5-coder:7b"));
    const PromptTask code{PromptTaskKind::code, false};
    // The second term is weighted by the task: 0.3 for light code, 0.5 for heavy code, 0.12 for a
    // question. Here 55 + 16.5 = 71.5.
    EXPECT_DOUBLE_EQ(AutoModelChoice::localModelTaskScore(in, coder, code, false), 55 + 0.3 * 55);
    in.loadedLocalModelID = coder.id;
    // A model that is already loaded gains 5, which favours not switching models.
    EXPECT_DOUBLE_EQ(AutoModelChoice::localModelTaskScore(in, coder, code, false), 55 + 0.3 * 55 + 5);
    // Setting the last argument adds 18 + 12 for this compact coder, and the 5 for being loaded
    // still counts: 106.5.
    EXPECT_DOUBLE_EQ(AutoModelChoice::localModelTaskScore(in, coder, code, true), 55 + 0.3 * 55 + 18 + 12 + 5);
    // Heavy: weight 0.5 and a size bonus read from the name as written.
    EXPECT_DOUBLE_EQ(AutoModelChoice::localModelTaskScore(in, coder, {PromptTaskKind::code, true}, false),
                     55 + 0.5 * 55 + 1.5 * 7 + 1);
    // A question favours compact models.
    const LocalAIModel plain = ollama(QStringLiteral("plain"));
    // The inputs still name the coder as loaded, so "plain" gets nothing for that: 30 + 4.92 + 18
    // = 52.92.
    EXPECT_DOUBLE_EQ(AutoModelChoice::localModelTaskScore(in, plain, {PromptTaskKind::question, false}, false),
                     30 + 0.12 * 41 + 18);
    // The memory penalty is subtracted.
    auto tight = inputs({}, 16, 3.0);
    const LocalAIModel seven = ollama(QStringLiteral("mystery"), QStringLiteral("7b"));
    // The same 7B model and readings as in the penalty test, so its 3.69 comes straight off: 57.9
    // − 3.69 = 54.21.
    EXPECT_NEAR(AutoModelChoice::localModelTaskScore(tight, seven, code, false), 42 + 0.3 * 53 - 3.69, 1e-9);
}

TEST(AutoModelChoice, LocalPickTiesAndFallback)
{
    // Equal scores: the earlier model wins.
    const auto tie = inputs({ollama(QStringLiteral("alpha")), ollama(QStringLiteral("beta"))});
    EXPECT_EQ(AutoModelChoice::pickLocalModelForTask(tie, {PromptTaskKind::balanced, false}, false)->id,
              QStringLiteral("ollama:alpha"));

    // Both fail the stricter memory rule (recommended 24 GiB on 16): the best runnable one still wins.
    const auto strict = inputs({ollama(QStringLiteral("gemma3:12b")), ollama(QStringLiteral("qwen2.5-coder:14b"))}, 16);
    // The winner stands second in the list, so the fallback still compares scores instead of
    // taking the first model.
    EXPECT_EQ(AutoModelChoice::pickLocalModelForTask(strict, {PromptTaskKind::code, false}, false)->id,
              QStringLiteral("ollama:qwen2.5-coder:14b"));

    EXPECT_FALSE(AutoModelChoice::pickLocalModelForTask(inputs({}), {PromptTaskKind::code, false}, false));
}

TEST(AutoModelChoice, StrongestCapableModel)
{
    const auto in = inputs({ollama(QStringLiteral("qwen2.5-coder:3b")), ollama(QStringLiteral("qwen2.5-coder:14b")),
                            ollama(QStringLiteral("qwen3:14b")), ollama(QStringLiteral("other-coder:14b"))});
    // The winner is the last of three 14b models, so coming first doesn't decide here. A list with
    // only a 1b model has no capable one and gives nothing.
    EXPECT_EQ(AutoModelChoice::strongestCapableLocalModel(in)->id, QStringLiteral("ollama:other-coder:14b"));
    EXPECT_FALSE(AutoModelChoice::strongestCapableLocalModel(inputs({ollama(QStringLiteral("tiny:1b"))})));
}

TEST(AutoModelChoice, SelectsByHandAndAutomatically)
{
    using P = CloudAPIProvider;
    const LocalAIModel coder = ollama(QStringLiteral("qwen2.5-coder:7b"));
    auto in = inputs({coder});

    in.selectedModelID = QStringLiteral("tamvel-ai");
    EXPECT_EQ(AutoModelChoice::selectAutoModel(in, QStringLiteral("x"), false, false), ResolvedAIModel::tamvelAI());

    in.selectedModelID = QStringLiteral("cloud:anthropic");
    in.readings = std::make_shared<FixedReadings>(100, QStringLiteral("stored-model"));
    // An id that names only the provider takes its model from the readings. One with a third part,
    // as in the next case, uses that part and ignores the stored id.
    EXPECT_EQ(AutoModelChoice::selectAutoModel(in, QStringLiteral("x"), false, false),
              ResolvedAIModel::cloud(P::anthropic, QStringLiteral("stored-model")));
    in.selectedModelID = QStringLiteral("cloud:openAI:gpt-5.5");
    EXPECT_EQ(AutoModelChoice::selectAutoModel(in, QStringLiteral("x"), false, false),
              ResolvedAIModel::cloud(P::openAI, QStringLiteral("gpt-5.5")));

    in.selectedModelID = coder.id;
    EXPECT_EQ(AutoModelChoice::selectAutoModel(in, QStringLiteral("x"), false, false), ResolvedAIModel::local(coder));
    in.selectedModelID = QStringLiteral("ollama:gone");
    // A chosen model that is no longer installed gives no selection; it doesn't quietly fall back
    // to another one.
    EXPECT_FALSE(AutoModelChoice::selectAutoModel(in, QStringLiteral("x"), false, false));

    // Auto: a question stays local even with cloud keys; other prompts go to the cloud.
    in.selectedModelID = QStringLiteral("auto");
    in.configuredCloudProviders = {P::anthropic};
    // Has to exist before the automatic selections below, since the line looked for afterwards is
    // logged during one of them.
    LogCapture log;
    EXPECT_EQ(AutoModelChoice::selectAutoModel(in, QStringLiteral("what is flexbox?"), false, false),
              ResolvedAIModel::local(coder));
    // The readings still return "stored-model", yet the result is another id: the automatic choice
    // picks its model by the task, not by what is stored for the provider.
    EXPECT_EQ(AutoModelChoice::selectAutoModel(in, QStringLiteral("add a pricing table"), false, false),
              ResolvedAIModel::cloud(P::anthropic, QStringLiteral("claude-haiku-4-5-20251001")));
    // An empty project turns it into heavy website generation.
    EXPECT_EQ(AutoModelChoice::selectAutoModel(in, QStringLiteral("add a pricing table"), false, true),
              ResolvedAIModel::cloud(P::anthropic, QStringLiteral("claude-sonnet-5")));
    // A rearrangement raises the quality floor ("moved" counts as a substring).
    EXPECT_EQ(AutoModelChoice::selectAutoModel(in, QStringLiteral("I moved the cards"), false, false),
              ResolvedAIModel::cloud(P::anthropic, QStringLiteral("claude-sonnet-5")));
    // Two of the calls above pick this same model, so the task and the heavy flag in the text tell
    // which one is meant.
    EXPECT_FALSE(log.linesContaining(QStringLiteral("Auto selected cloud claude-sonnet-5 (Anthropic), task: "
                                                    "websiteGeneration, heavy: true, fast-edit: false"))
                     .isEmpty());

    // Without the cloud setting, or without local models and providers.
    in.autoUsesCloudAPIs = false;
    // The provider is still configured here; the setting alone keeps the prompt local.
    EXPECT_EQ(AutoModelChoice::selectAutoModel(in, QStringLiteral("add a pricing table"), false, false),
              ResolvedAIModel::local(coder));
    EXPECT_FALSE(AutoModelChoice::selectAutoModel(inputs({}), QStringLiteral("add a pricing table"), false, false));
}

TEST(AutoModelChoice, LargeModelWarning)
{
    const LocalAIModel big = ollama(QStringLiteral("qwen3-coder:30b"));
    auto in = inputs({big}, 32, 10);
    // Nothing has been selected by hand yet, so there is nothing to warn about, even though this
    // model wouldn't fit in the 10 GiB available.
    EXPECT_FALSE(AutoModelChoice::largeModelWarningText(in, QStringLiteral("x")));

    in.selectedModelID = big.id;
    // The 28 comes from the catalogue row; the size formula would give 24.5 for 30b.
    EXPECT_EQ(AutoModelChoice::largeModelWarningText(in, QStringLiteral("x")),
              QStringLiteral("qwen3-coder:30b may use roughly 28 GB while active. This computer has 32 GB total and "
                             "about 10 GB readily available. Auto can choose a safer installed model, or you can "
                             "continue if you accept possible slowdown and memory pressure."));
    in.loadedLocalModelID = big.id;
    // Once the model is loaded the warning goes away, although the readings haven't changed.
    EXPECT_FALSE(AutoModelChoice::largeModelWarningText(in, QStringLiteral("x")));

    // Without a catalogue row: warned only when available memory is short.
    const LocalAIModel mystery = ollama(QStringLiteral("mystery"), QStringLiteral("13b"));
    auto roomy = inputs({mystery}, 32, 20);
    roomy.selectedModelID = mystery.id;
    EXPECT_FALSE(AutoModelChoice::largeModelWarningText(roomy, QStringLiteral("x")));
    auto tight = inputs({mystery}, 32, 5.5);
    tight.selectedModelID = mystery.id;
    // Figures are rounded to whole numbers in the text: the need of 12.6 reads as 13 and the
    // available 5.5 as 6.
    EXPECT_TRUE(AutoModelChoice::largeModelWarningText(tight, QStringLiteral("x"))->startsWith(
        QStringLiteral("mystery may use roughly 13 GB while active. This computer has 32 GB total and about 6 GB")));
    // No size at all: no warning.
    auto unknown = inputs({ollama(QStringLiteral("mystery"))}, 8, 0.1);
    unknown.selectedModelID = QStringLiteral("ollama:mystery");
    EXPECT_FALSE(AutoModelChoice::largeModelWarningText(unknown, QStringLiteral("x")));
}
