// The script check of the model-output guards, on the JavaScriptCore engine:
// it knows current JavaScript (modules, private class members, static blocks,
// top-level await) and parses without running anything. The engine and the
// libraries under it are loaded at the first check, not with the program:
// the window's first frame needs none of them.
#include "workspace/ModelOutputGuards.h"

#include "platform/AppLog.h"

#include <jsc/jsc.h>

#include <dlfcn.h>
#include <memory>

namespace ModelOutputGuards {

namespace {

// The engine's few functions, from its library.
struct Engine
{
    decltype(&jsc_context_new) contextNew = nullptr;
    decltype(&jsc_context_check_syntax) checkSyntax = nullptr;
    decltype(&jsc_exception_to_string) exceptionText = nullptr;
    decltype(&jsc_exception_get_line_number) exceptionLine = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_free) free = nullptr;
};

// Loaded once, on whichever thread checks first; none when it can't be.
const Engine *engine()
{
    static const std::optional<Engine> loaded = []() -> std::optional<Engine> {
        void *library = ::dlopen(TAMVEL_JAVASCRIPTCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qCWarning(logProjectIO, "Scripts can't be checked: %s", ::dlerror());
            return std::nullopt;
        }
        const auto symbol = [library](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            return function != nullptr;
        };
        Engine found;
        if (symbol(found.contextNew, "jsc_context_new") && symbol(found.checkSyntax, "jsc_context_check_syntax")
            && symbol(found.exceptionText, "jsc_exception_to_string")
            && symbol(found.exceptionLine, "jsc_exception_get_line_number") && symbol(found.unref, "g_object_unref")
            && symbol(found.free, "g_free"))
            return found;
        qCWarning(logProjectIO, "Scripts can't be checked: the engine's library lacks a function");
        return std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}

template<typename T>
struct GObjectUnref
{
    void operator()(T *object) const { engine()->unref(object); }
};
template<typename T>
using GObjectPointer = std::unique_ptr<T, GObjectUnref<T>>;

struct ParseFailure
{
    QString description;
    unsigned line = 0;
    bool reachedEnd = false; // the text ended where more was expected
};

std::optional<ParseFailure> parse(JSCContext *context, const QByteArray &utf8, JSCCheckSyntaxMode mode)
{
    JSCException *raw = nullptr;
    const JSCCheckSyntaxResult result
        = engine()->checkSyntax(context, utf8.constData(), utf8.size(), mode, nullptr, 1, &raw);
    GObjectPointer<JSCException> exception(raw);
    if (result == JSC_CHECK_SYNTAX_RESULT_SUCCESS)
        return std::nullopt;
    ParseFailure failure;
    failure.reachedEnd = result == JSC_CHECK_SYNTAX_RESULT_RECOVERABLE_ERROR
                         || result == JSC_CHECK_SYNTAX_RESULT_UNTERMINATED_LITERAL_ERROR;
    if (exception) {
        char *text = engine()->exceptionText(exception.get());
        failure.description = QString::fromUtf8(text);
        engine()->free(text);
        failure.line = engine()->exceptionLine(exception.get());
    }
    return failure;
}

// The goal that read further is the one the file was written for, so its
// words describe the fault: a module cut short fails as a script at its first
// import, and as a module only where it was cut.
const ParseFailure &furtherOf(const ParseFailure &module, const ParseFailure &script)
{
    if (module.line != script.line)
        return module.line > script.line ? module : script;
    return script.reachedEnd && !module.reachedEnd ? script : module;
}

// The engine stops at "<" where a value should start; markup is the one
// thing a script author puts there: an element ("<div", "<App") or a
// fragment ("<>").
bool opensElement(QStringView line)
{
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const QChar next = line.at(i + 1);
        if (line.at(i) == u'<' && (next.isLetter() || next == u'>'))
            return true;
    }
    return false;
}

QStringView lineOf(const QString &text, unsigned number)
{
    if (number == 0)
        return {};
    qsizetype start = 0;
    for (unsigned line = 1; line < number; ++line) {
        start = text.indexOf(u'\n', start);
        if (start < 0)
            return {};
        ++start;
    }
    const qsizetype end = text.indexOf(u'\n', start);
    return QStringView(text).mid(start, end < 0 ? -1 : end - start);
}

} // namespace

ScriptGoal scriptGoalForPath(const QString &path)
{
    return path.endsWith(QLatin1String(".mjs"), Qt::CaseInsensitive)
            || path.endsWith(QLatin1String(".module.js"), Qt::CaseInsensitive)
        ? ScriptGoal::module
        : ScriptGoal::either;
}

Result<void, JavaScriptSyntaxError> javaScriptSyntaxError(const QString &script, ScriptGoal goal)
{
    if (!engine())
        return {};
    // A fresh engine per check, on whatever thread calls: nothing is shared.
    GObjectPointer<JSCContext> context(engine()->contextNew());
    if (!context)
        return {};
    const QByteArray utf8 = script.toUtf8();
    // Otherwise a file becomes a module by its import and export declarations
    // or by the page that loads it, which the guard cannot see: a text that is
    // valid under either goal passes. Most scripts are valid modules too, so
    // the module goal goes first and one parse decides.
    const std::optional<ParseFailure> asModule = parse(context.get(), utf8, JSC_CHECK_SYNTAX_MODE_MODULE);
    if (!asModule)
        return {};
    std::optional<ParseFailure> asScript;
    if (goal == ScriptGoal::either) {
        asScript = parse(context.get(), utf8, JSC_CHECK_SYNTAX_MODE_SCRIPT);
        if (!asScript)
            return {};
    }
    const ParseFailure &failure = asScript ? furtherOf(*asModule, *asScript) : *asModule;
    if (failure.description.isEmpty())
        return {};
    JavaScriptSyntaxError error;
    error.description = failure.line == 0
                            ? failure.description
                            : failure.description + QStringLiteral(" on line ") + QString::number(failure.line);
    error.holdsJsx = failure.description.contains(QLatin1String("Unexpected token '<'"))
                     && opensElement(lineOf(script, failure.line));
    return Unexpected(std::move(error));
}

Guarded checkJavaScriptSyntax(const QString &script)
{
    auto parsed = javaScriptSyntaxError(script);
    if (!parsed)
        return Unexpected(std::move(parsed).error().description);
    return {};
}

} // namespace ModelOutputGuards
