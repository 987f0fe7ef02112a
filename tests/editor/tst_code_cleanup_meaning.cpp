// Clean Up Code changes layout only: each text and its formatted form are
// read by parsers that do not share the formatters' code (the browser engine
// for HTML and CSS, the script engine for JavaScript, a JSON reader) and must
// mean the same. Small inputs that once broke, then files in the manner of
// real projects from cleanup-samples.
#include "editor/CodeCleanup.h"
#include "support/PageScript.h"
#include "support/QStringPrinting.h"
#include "support/LastResort.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace {

using namespace CodeCleanup;

QString sampleFile(const char *name)
{
    QFile file(qEnvironmentVariable("TAMVEL_SOURCE_DIR") + QStringLiteral("/tests/editor/cleanup-samples/")
               + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// A small input written here, or a file read when the test runs.
struct Sample
{
    const char *name;
    QString inlineText;
    const char *file = nullptr;
    QString text() const { return file ? sampleFile(file) : inlineText; }
};

void PrintTo(const Sample &sample, std::ostream *os)
{
    *os << sample.name;
}

// ---- JSON: every key, value and comment in the same order, and equal values.

QStringList jsonTokens(const QString &text)
{
    QStringList tokens;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        qsizetype j = i + 1;
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'"') {
            while (j < n && text.at(j) != u'"')
                j += text.at(j) == u'\\' ? 2 : 1;
            j = std::min(j + 1, n);
        } else if (c == u'/' && j < n && text.at(j) == u'/') {
            j = text.indexOf(u'\n', i);
            j = j < 0 ? n : j;
        } else if (c == u'/' && j < n && text.at(j) == u'*') {
            j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
        } else if (!QStringView(u"{}[],:").contains(c)) {
            while (j < n && !text.at(j).isSpace() && !QStringView(u"{}[],:\"/").contains(text.at(j)))
                ++j;
        }
        tokens << text.mid(i, j - i).trimmed();
        i = j;
    }
    return tokens;
}

QJsonDocument parsedWithoutComments(const QString &text)
{
    QStringList kept;
    for (const QString &token : jsonTokens(text))
        if (!token.startsWith(u'/'))
            kept << token;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(kept.join(u' ').toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document;
}

class JsonMeaning : public ::testing::TestWithParam<Sample> {};
TEST_P(JsonMeaning, SameMembersInTheSameOrder)
{
    const QString original = GetParam().text();
    const QString formatted = formatJSON(original);
    EXPECT_EQ(jsonTokens(formatted), jsonTokens(original)) << formatted.toStdString();
    EXPECT_EQ(parsedWithoutComments(formatted), parsedWithoutComments(original));
}
INSTANTIATE_TEST_SUITE_P(Cleanup, JsonMeaning, ::testing::Values(
    Sample{"exportsConditionOrder", QStringLiteral(R"({"exports":{"node":"./node.js","default":"./default.js"}})")},
    Sample{"typesFirst", QStringLiteral(R"({"exports":{".":{"types":"./index.d.ts","require":"./index.cjs","import":"./index.js"}}})")},
    Sample{"lineCommentEndsAtItsLine", QStringLiteral("{\n  \"compilerOptions\": {\n    // \"lib\": [],\n    \"strict\": true\n  }\n}\n")},
    Sample{"commentsOnOneLine", QStringLiteral(R"({"a": 1, /* b */ "c": [2, 3] /* d */})")},
    Sample{"packageManifest", {}, "package.json"},
    Sample{"compilerSettingsWithComments", {}, "tsconfig.json"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- JavaScript: the script engine accepts both, the tokens are the same,
// and small programs compute the same values.

// Regular expression or division is settled by the token before "/", as the
// language does it.
QStringList scriptTokens(const QString &text)
{
    static const QSet<QString> regexAfterWord{QStringLiteral("return"), QStringLiteral("typeof"), QStringLiteral("case"),   QStringLiteral("do"),   QStringLiteral("else"),
                                              QStringLiteral("in"),     QStringLiteral("of"),     QStringLiteral("new"),    QStringLiteral("delete"), QStringLiteral("void"),
                                              QStringLiteral("throw"),  QStringLiteral("yield"),  QStringLiteral("await"),  QStringLiteral("instanceof")};
    static const QSet<QString> conditionWords{QStringLiteral("if"), QStringLiteral("while"), QStringLiteral("for"), QStringLiteral("with")};
    enum class Kind { nothing, word, value, punctuator, conditionEnd };
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'\\'; };

    QStringList tokens;
    QList<bool> parens; // whether each open "(" began a condition
    Kind last = Kind::nothing;
    QString lastText;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
        qsizetype j = i + 1;
        Kind kind = Kind::punctuator;
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'/' && (next == u'/' || next == u'*')) {
            j = next == u'/' ? text.indexOf(u'\n', i) : text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + (next == u'*' ? 2 : 0);
            // A comment's lines may move, but none is lost, blank ones included.
            QStringList commentLines = text.mid(i, j - i).split(u'\n');
            for (QString &line : commentLines)
                line = line.trimmed();
            tokens << commentLines.join(u'\n');
            i = j;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            while (j < n && text.at(j) != c && text.at(j) != u'\n')
                j += text.at(j) == u'\\' ? 2 : 1;
            j = std::min(j + 1, n);
            kind = Kind::value;
        } else if (c == u'`') {
            int open = 0;
            for (; j < n; ++j) {
                const QChar d = text.at(j);
                if (d == u'\\')
                    ++j;
                else if (open == 0 && d == u'`')
                    break;
                else if (d == u'$' && j + 1 < n && text.at(j + 1) == u'{')
                    ++open, ++j;
                else if (open > 0 && (d == u'{' || d == u'}'))
                    open += d == u'{' ? 1 : -1;
            }
            j = std::min(j + 1, n);
            kind = Kind::value;
        } else if (c == u'/') {
            const bool valueEnded = last == Kind::word ? !regexAfterWord.contains(lastText)
                                    : last == Kind::value
                                        || (last == Kind::punctuator
                                            && (lastText == u")" || lastText == u"]" || lastText.endsWith(u"++")
                                                || lastText.endsWith(u"--")));
            if (!valueEnded) {
                bool inClass = false;
                for (; j < n && text.at(j) != u'\n'; ++j) {
                    const QChar d = text.at(j);
                    if (d == u'\\')
                        ++j;
                    else if (d == u'[' || d == u']')
                        inClass = d == u'[';
                    else if (d == u'/' && !inClass)
                        break;
                }
                for (++j; j < n && text.at(j).isLetter();)
                    ++j;
                kind = Kind::value;
            }
        } else if (isWordChar(c)) {
            while (j < n && isWordChar(text.at(j)))
                ++j;
            kind = Kind::word;
        } else if (!QStringView(u"()[]{};,:").contains(c)) {
            while (j < n && QStringView(u"+-*%=&|^!~<>?.").contains(text.at(j)))
                ++j;
        }
        const QString token = text.mid(i, j - i);
        if (token == u"(")
            parens.append(last == Kind::word && conditionWords.contains(lastText));
        if (token == u")" && !parens.isEmpty() && parens.takeLast())
            kind = Kind::conditionEnd;
        tokens << token;
        last = kind;
        lastText = token;
        i = j;
    }
    return tokens;
}

QString scriptSyntaxError(const QString &script)
{
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("source"), script);
    const QJSValue result = engine.evaluate(QStringLiteral("new Function(source)"));
    return result.isError() ? result.toString() : QString();
}

void expectSameScript(const QString &original, const QString &formatted)
{
    ASSERT_EQ(scriptSyntaxError(original), QString());
    EXPECT_EQ(scriptSyntaxError(formatted), QString()) << formatted.toStdString();
    EXPECT_EQ(scriptTokens(formatted), scriptTokens(original)) << formatted.toStdString();
}

struct Program
{
    const char *name;
    QString inlineCode;
    QString result; // an expression over what the code left behind
    const char *file = nullptr;
    QString code() const { return file ? sampleFile(file) : inlineCode; }
};

void PrintTo(const Program &program, std::ostream *os)
{
    *os << program.name;
}

QString run(const QString &code, const QString &result)
{
    QJSEngine engine;
    const QJSValue ran = engine.evaluate(code);
    if (ran.isError())
        return ran.toString();
    return engine.evaluate(result).toString();
}

class ScriptMeaning : public ::testing::TestWithParam<Program> {};
TEST_P(ScriptMeaning, SameTokensAndValues)
{
    const Program &program = GetParam();
    const QString original = program.code();
    const QString formatted = reindentBracketedCode(original);
    expectSameScript(original, formatted);
    EXPECT_EQ(run(formatted, program.result), run(original, program.result)) << formatted.toStdString();
}
INSTANTIATE_TEST_SUITE_P(Cleanup, ScriptMeaning, ::testing::Values(
    Program{"divisionAfterIncrement", QStringLiteral(R"(var i=4;var c=i++/2;var s="x/y;z{w}";)"), QStringLiteral("[i,c,s].join('|')")},
    Program{"divisionAfterDecrement", QStringLiteral(R"(var j=9,d=j--/3;var t='a/b;{}';)"), QStringLiteral("[j,d,t].join('|')")},
    Program{"divisionAfterCall", QStringLiteral(R"(function h(){return 8}var v=h()/2/2;var z=';/';)"), QStringLiteral("v+z")},
    Program{"regexAfterIf", QStringLiteral(R"(var s='ab',r=0;if(s)/a;b|b{/.test(s)&&(r=1);var u='}{';)"), QStringLiteral("r+u")},
    Program{"regexAfterWhile", QStringLiteral(R"(var w=['x;','y'],n=0;while(w.length)/;/.test(w.pop())&&n++;)"), QStringLiteral("n")},
    Program{"regexAfterFor", QStringLiteral(R"(var k=0;for(var q=0;q<2;q++)/;}/.test(';}')&&k++;)"), QStringLiteral("k")},
    Program{"licenceWithBlankLines", QStringLiteral("/*!\n * Licence\n *\n\n * Terms\n */\nvar L={a:1};\n"), QStringLiteral("L.a")},
    Program{"minifiedModule", {}, QStringLiteral("JSON.stringify(this.Mini.run(['a', 'b', 'c']))"), "widget.min.js"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScriptMeaning, ReadableLibrary)
{
    const QString original = sampleFile("widget.js");
    expectSameScript(original, reindentBracketedCode(original));
}

// ---- HTML and CSS: as the browser engine reads them.

class BrowserMeaning : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { page = new QWebEnginePage; }
    static void TearDownTestSuite()
    {
        delete page;
        page = nullptr;
    }

    // Pages load from an empty folder, so their links and images fetch nothing.
    bool load(const QString &html)
    {
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        page->setHtml(html, QUrl::fromLocalFile(folder.path() + u'/'));
        return loaded.wait(kLastResortWaitMs) && loaded.first().first().toBool();
    }

    QString js(const QString &script) { return runPageScript(page, script).toString(); }

    static QString jsString(const QString &text)
    {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    }

    // The rules as the engine serialises them: comments gone, every
    // selector and declaration where it applies.
    QString cssRules(const QString &css)
    {
        return js(QStringLiteral("(function (css) { var s = document.createElement('style'); s.textContent = css;"
                                 " document.head.appendChild(s);"
                                 " var rules = Array.from(s.sheet.cssRules).map(function (r) { return r.cssText; });"
                                 " s.remove(); return JSON.stringify(rules); })(%1)")
                      .arg(jsString(css)));
    }

    // The element tree (text with its white space collapsed, exact inside
    // pre and textarea, scripts and styles by their non-blank lines) and the
    // text as rendered.
    QString documentMeaning(const QString &html)
    {
        if (!load(html))
            return QStringLiteral("(did not load)");
        return js(QStringLiteral(R"((function () {
  function lines(t) { return t.split('\n').map(function (l) { return l.trim(); }).filter(Boolean).join('\n'); }
  function walk(node, exact) {
    if (node.nodeType === 3) {
      if (exact) return '#' + node.data;
      var t = node.data.replace(/\s+/g, ' ').trim();
      return t ? '#' + t : null;
    }
    if (node.nodeType === 8) return '!' + node.data;
    if (node.nodeType !== 1) return null;
    var name = node.localName;
    var attrs = Array.from(node.attributes).map(function (a) { return a.name + '=' + a.value; });
    if (name === 'script' || name === 'style') return [name, attrs, lines(node.textContent)];
    var keep = exact || name === 'pre' || name === 'textarea';
    return [name, attrs, Array.from(node.childNodes).map(function (c) { return walk(c, keep); })
                                .filter(function (k) { return k !== null; })];
  }
  return JSON.stringify({ tree: walk(document.documentElement, false), text: document.body.innerText });
})())"));
    }

    static inline QWebEnginePage *page = nullptr;
    QTemporaryDir folder;
};

class HtmlMeaning : public BrowserMeaning, public ::testing::WithParamInterface<Sample> {};
TEST_P(HtmlMeaning, SameTreeAndRenderedText)
{
    const QString original = GetParam().text();
    const QString formatted = formatHTML(original);
    const QString before = documentMeaning(original);
    ASSERT_TRUE(before.startsWith(QStringLiteral("{\"tree\""))) << before.toStdString();
    EXPECT_EQ(documentMeaning(formatted), before) << formatted.toStdString();
}
INSTANTIATE_TEST_SUITE_P(Cleanup, HtmlMeaning, ::testing::Values(
    Sample{"linkInSentence", QStringLiteral(R"(<p>Read the <a href="/docs">docs</a>.</p>)")},
    Sample{"inlineElementsSideBySide", QStringLiteral("<ul><li><b>a</b> <i>b</i><em>c</em><img src=x.png alt=\"\"><span>d</span></li></ul>")},
    Sample{"preAttributesOnNewLine", QStringLiteral("<div><pre\n  class=\"code\">  a\n    b\n</pre></div>")},
    Sample{"textareaAttributesOnNewLine", QStringLiteral("<form><textarea\n  name=\"t\">  a\n\n    b</textarea></form>")},
    Sample{"scriptAttributesOnNewLine",
           QStringLiteral("<div><script\n  type=\"text/plain\">var s = \"<b>x</b>\";\n  if (a < b) { go(); }</script></div>")},
    Sample{"indentedDropdown", QStringLiteral(
        "<div class=\"menu\">\n        <a class=\"item\" href=\"#\">\n            <i class=\"fas\"></i>\n"
        "            Profile\n        </a>\n        <a class=\"item\"\n            href=\"#\" title=\"two\n  lines\">"
        "Settings</a>\n        <div class=\"divider\"></div>\n        <span>a\n\n   b</span><textarea>\n  x\n    y</textarea>\n</div>")},
    Sample{"sitePage", {}, "page.html"}),
    [](const auto &info) { return std::string(info.param.name); });

class CssMeaning : public BrowserMeaning, public ::testing::WithParamInterface<Sample> {};
TEST_P(CssMeaning, SameRules)
{
    ASSERT_TRUE(load(QStringLiteral("<!DOCTYPE html><html><head></head><body></body></html>")));
    const QString original = GetParam().text();
    const QString formatted = formatCSS(original);
    const QString before = cssRules(original);
    ASSERT_TRUE(before.startsWith(QStringLiteral("[\""))) << before.toStdString();
    EXPECT_EQ(cssRules(formatted), before) << formatted.toStdString();
}
INSTANTIATE_TEST_SUITE_P(Cleanup, CssMeaning, ::testing::Values(
    Sample{"commentInSelectorList", QStringLiteral("a, /* legacy */ b { color: red }")},
    Sample{"commentInValue", QStringLiteral(".x { margin: 0 /* top */ 4px; }")},
    Sample{"separatorsInsideComment", QStringLiteral("a{margin:0 /* a; b, {c} */ 1px;color:red}")},
    Sample{"blankCustomProperty", QStringLiteral(".btn{--bs-btn-font-family: ;--bs-btn-padding-x:.75rem;font-family:var(--bs-btn-font-family, serif)}")},
    Sample{"siteStylesheet", {}, "site.css"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
