#include "models/PromptClassification.h"

#include "platform/TextUtil.h"

#include <QRegularExpression>

#include <cmath>

namespace PromptPhrases {

const QStringList &website()
{
    static const QStringList phrases = {
        QStringLiteral("create a website"), QStringLiteral("create me a website"), QStringLiteral("build a website"),
        QStringLiteral("build me a website"), QStringLiteral("generate a website"), QStringLiteral("make a website"),
        QStringLiteral("new website"), QStringLiteral("landing page"), QStringLiteral("portfolio site"),
        QStringLiteral("portfolio website"), QStringLiteral("from scratch"), QStringLiteral("multi-page"),
        QStringLiteral("multipage"), QStringLiteral("entire website"), QStringLiteral("whole website"),
        QStringLiteral("need a website"), QStringLiteral("want a website"), QStringLiteral("design a website"),
        QStringLiteral("website for my"), QStringLiteral("site for my"), QStringLiteral("online store"),
        QStringLiteral("online shop"), QStringLiteral("e-commerce"), QStringLiteral("ecommerce"),
        QStringLiteral("web shop"), QStringLiteral("webshop"), QStringLiteral("storefront"),
        QStringLiteral("web app"), QStringLiteral("webpage for"), QStringLiteral("web page for"),
    };
    return phrases;
}

const QStringList &design()
{
    static const QStringList phrases = {
        QStringLiteral("design"), QStringLiteral("ui"), QStringLiteral("layout"), QStringLiteral("style"),
        QStringLiteral("styling"), QStringLiteral("color"), QStringLiteral("colour"), QStringLiteral("theme"),
        QStringLiteral("dark mode"), QStringLiteral("light mode"), QStringLiteral("typography"),
        QStringLiteral("font"), QStringLiteral("spacing"), QStringLiteral("responsive"), QStringLiteral("animation"),
        QStringLiteral("hover"), QStringLiteral("hero"), QStringLiteral("bento"), QStringLiteral("image"),
        QStringLiteral("visual"), QStringLiteral("polish"), QStringLiteral("modern"), QStringLiteral("professional"),
        QStringLiteral("apple-inspired"), QStringLiteral("apple inspired"), QStringLiteral("move the"),
        QStringLiteral("position"), QStringLiteral("alignment"), QStringLiteral("navbar"),
        QStringLiteral("navigation"), QStringLiteral("button"),
    };
    return phrases;
}

const QStringList &code()
{
    static const QStringList phrases = {
        QStringLiteral("fix"), QStringLiteral("bug"), QStringLiteral("error"), QStringLiteral("broken"),
        QStringLiteral("debug"), QStringLiteral("refactor"), QStringLiteral("function"), QStringLiteral("logic"),
        QStringLiteral("api"), QStringLiteral("endpoint"), QStringLiteral("javascript"), QStringLiteral("typescript"),
        QStringLiteral("swift"), QStringLiteral("html"), QStringLiteral("css"), QStringLiteral("component"),
        QStringLiteral("database"), QStringLiteral("authentication"), QStringLiteral("validation"),
        QStringLiteral("syntax"), QStringLiteral("console"), QStringLiteral("performance"),
        QStringLiteral("accessibility"), QStringLiteral("implement"), QStringLiteral("code"),
    };
    return phrases;
}

const QStringList &heavy()
{
    static const QStringList phrases = {
        QStringLiteral("all pages"), QStringLiteral("every page"), QStringLiteral("across the website"),
        QStringLiteral("across the site"), QStringLiteral("multiple files"), QStringLiteral("multi-file"),
        QStringLiteral("multi-page"), QStringLiteral("multipage"), QStringLiteral("entire website"),
        QStringLiteral("whole website"), QStringLiteral("redesign"), QStringLiteral("rebuild"),
        QStringLiteral("from scratch"), QStringLiteral("full website"), QStringLiteral("complete website"),
        QStringLiteral("3 page"), QStringLiteral("three page"), QStringLiteral("4 page"), QStringLiteral("four page"),
        QStringLiteral("5 page"), QStringLiteral("five page"),
    };
    return phrases;
}

const QStringList &question()
{
    static const QStringList phrases = {
        QStringLiteral("what is"), QStringLiteral("what's"), QStringLiteral("what are"), QStringLiteral("who is"),
        QStringLiteral("who's"), QStringLiteral("how do i"), QStringLiteral("how do you"), QStringLiteral("how does"),
        QStringLiteral("how can i"), QStringLiteral("how would i"), QStringLiteral("why does"),
        QStringLiteral("why is"), QStringLiteral("why do"), QStringLiteral("explain"), QStringLiteral("tell me about"),
        QStringLiteral("is there a way"), QStringLiteral("do you support"), QStringLiteral("what can you do"),
        QStringLiteral("can tamvel"),
    };
    return phrases;
}

} // namespace PromptPhrases

namespace {

bool containsAny(const QString &text, const QStringList &phrases)
{
    for (const QString &phrase : phrases) {
        if (text.contains(phrase))
            return true;
    }
    return false;
}

// Prompts longer than this many user-perceived characters count as heavy.
constexpr qsizetype longPromptCharacters = 900;

double qualitySizeBillions(const LocalAIModel &model)
{
    if (model.parameterSizeLabel) {
        if (const auto size = parseParameterSizeBillions(*model.parameterSizeLabel))
            return *size;
    }
    if (const auto size = parseParameterSizeBillions(model.displayName))
        return *size;
    return model.tier == LocalAIModelTier::capable ? 14.0 : 4.0;
}

} // namespace

QString promptTaskKindName(PromptTaskKind kind)
{
    switch (kind) {
    case PromptTaskKind::question: return QStringLiteral("question");
    case PromptTaskKind::websiteGeneration: return QStringLiteral("websiteGeneration");
    case PromptTaskKind::design: return QStringLiteral("design");
    case PromptTaskKind::code: return QStringLiteral("code");
    case PromptTaskKind::balanced: return QStringLiteral("balanced");
    }
    return {};
}

QString modelStrengthRawValue(ModelStrength strength)
{
    switch (strength) {
    case ModelStrength::code: return QStringLiteral("Code");
    case ModelStrength::design: return QStringLiteral("Design");
    case ModelStrength::balanced: return QStringLiteral("Balanced");
    }
    return {};
}

int keywordHitCount(const QString &lowercasedPrompt, const QStringList &phrases)
{
    int hits = 0;
    for (const QString &phrase : phrases) {
        if (lowercasedPrompt.contains(phrase))
            ++hits;
    }
    return hits;
}

PromptTask classifyPromptTask(const QString &prompt)
{
    const QString p = prompt.toLower();
    const int website = keywordHitCount(p, PromptPhrases::website());
    const int design = keywordHitCount(p, PromptPhrases::design());
    const int code = keywordHitCount(p, PromptPhrases::code());
    const bool asksQuestion = containsAny(p, PromptPhrases::question());
    const bool mentionsHeavy = containsAny(p, PromptPhrases::heavy());

    if (website >= 1)
        return {PromptTaskKind::websiteGeneration, true};

    const bool heavy = mentionsHeavy || TextUtil::graphemeCount(p) > longPromptCharacters;
    if (design >= 1)
        return {code >= 1 ? PromptTaskKind::balanced : PromptTaskKind::design, heavy};
    if (code >= 1)
        return {PromptTaskKind::code, heavy};

    if (asksQuestion || p.endsWith(u'?'))
        return {PromptTaskKind::question, false};
    return {PromptTaskKind::balanced, heavy};
}

ModelStrength classifyModelStrength(const QString &modelName)
{
    const QString n = modelName.toLower();
    static const QStringList codeHints = {QStringLiteral("coder"), QStringLiteral("devstral"),
                                          QStringLiteral("codestral"), QStringLiteral("codegemma")};
    static const QStringList designHints = {QStringLiteral("gemma"), QStringLiteral("llava"),
                                            QStringLiteral("vision")};
    if (containsAny(n, codeHints))
        return ModelStrength::code;
    if (containsAny(n, designHints))
        return ModelStrength::design;
    return ModelStrength::balanced;
}

std::optional<double> parseParameterSizeBillions(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("([0-9]+(\\.[0-9]+)?)b"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

int localModelQualityScore(const LocalAIModel &model)
{
    const double size = qualitySizeBillions(model);
    const double raw = 25.0 + std::trunc(4.0 * size);
    return raw >= 95.0 ? 95 : static_cast<int>(raw);
}

LocalAIModelTier inferLocalModelTier(const QString &modelName, const std::optional<QString> &sizeLabel)
{
    const auto tierForSize = [](double size) {
        return size >= 9.0 ? LocalAIModelTier::capable : LocalAIModelTier::compact;
    };
    if (sizeLabel) {
        if (const auto size = parseParameterSizeBillions(sizeLabel->toLower()))
            return tierForSize(*size);
    }
    const QString name = modelName.toLower();
    if (const auto size = parseParameterSizeBillions(name))
        return tierForSize(*size);
    static const QStringList capableHints = {
        QStringLiteral("coder"), QStringLiteral("code"), QStringLiteral("instruct"), QStringLiteral("70b"),
        QStringLiteral("34b"), QStringLiteral("32b"), QStringLiteral("30b"), QStringLiteral("27b"),
        QStringLiteral("24b"), QStringLiteral("20b"), QStringLiteral("14b"), QStringLiteral("13b"),
    };
    return containsAny(name, capableHints) ? LocalAIModelTier::capable : LocalAIModelTier::compact;
}
