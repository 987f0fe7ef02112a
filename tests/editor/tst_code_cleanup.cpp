// The Clean Up Code formatters: layout rules, and that nothing a file means
// is changed on the way (strings, comments, url() values, number texts, key
// order, token boundaries, rendered text). tst_code_cleanup_meaning checks
// the same by parsing both texts.
#include "editor/CodeCleanup.h"
#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

namespace {

using namespace CodeCleanup;

struct Case
{
    const char *name;
    QString input;
    QString expected;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

QString lines(std::initializer_list<const char *> list)
{
    QString out;
    for (const char *line : list)
        out += QString::fromUtf8(line) + u'\n';
    return out;
}

class CssCases : public ::testing::TestWithParam<Case> {};
TEST_P(CssCases, Formats)
{
    EXPECT_EQ(formatCSS(GetParam().input), GetParam().expected);
    EXPECT_EQ(formatCSS(GetParam().expected), GetParam().expected) << "formatting twice changes nothing";
}
INSTANTIATE_TEST_SUITE_P(Css, CssCases, ::testing::Values(
    Case{"rules", QStringLiteral("a{color:red}b{x:y}"), lines({"a {", "  color:red;", "}", "", "b {", "  x:y;", "}"})},
    Case{"selectorList", QStringLiteral("h1, h2{margin:0}"), lines({"h1,", "h2 {", "  margin:0;", "}"})},
    Case{"commentInBlock", QStringLiteral("a{b:c;/* note */d:e}"), lines({"a {", "  b:c;", "  /* note */", "  d:e;", "}"})},
    Case{"empty", QString(), QString()},
    Case{"nested", QStringLiteral("@media (max-width:600px){a{b:c}}"),
         lines({"@media (max-width:600px) {", "", "  a {", "    b:c;", "  }", "}"})},
    Case{"urlWithSlashes", QStringLiteral("a{background:url(http://x.org/a.png) no-repeat}"),
         lines({"a {", "  background:url(http://x.org/a.png) no-repeat;", "}"})},
    Case{"dataUri", QStringLiteral("a{background:url(data:image/png;base64,AAA=);color:red}"),
         lines({"a {", "  background:url(data:image/png;base64,AAA=);", "  color:red;", "}"})},
    Case{"quotedUrl", QStringLiteral("i{src:url('//cdn.x/f.woff?a;b')}"), lines({"i {", "  src:url('//cdn.x/f.woff?a;b');", "}"})},
    Case{"stringWithBraces", QStringLiteral("a::after{content:\"}{;/*\"}"), lines({"a::after {", "  content:\"}{;/*\";", "}"})},
    Case{"commaInsidePseudo", QStringLiteral(":is(h1,h2) a{b:c}"), lines({":is(h1,h2) a {", "  b:c;", "}"})},
    Case{"commentInSelectorList", QStringLiteral("a, /* legacy */ b { color: red }"),
         lines({"a,", "/* legacy */ b {", "  color: red;", "}"})},
    Case{"commentInValue", QStringLiteral(".x { margin: 0 /* top */ 4px; }"), lines({".x {", "  margin: 0 /* top */ 4px;", "}"})},
    Case{"separatorsInCommentInValue", QStringLiteral("a{b:c /* d; e, {f} */ g;h:i}"),
         lines({"a {", "  b:c /* d; e, {f} */ g;", "  h:i;", "}"})},
    Case{"commentBetweenStatementsOwnLine", QStringLiteral("/* top */a{/* first */b:c;/* after */}"),
         lines({"/* top */", "", "a {", "  /* first */", "  b:c;", "  /* after */", "}"})},
    Case{"blankCustomPropertyKeepsItsSpace", QStringLiteral(".a{--x: ;--y:red}"), lines({".a {", "  --x: ;", "  --y:red;", "}"})},
    Case{"blankCustomPropertyLastInBlock", QStringLiteral(".btn{--bs-btn-font-family:  }"),
         lines({".btn {", "  --bs-btn-font-family:  ;", "}"})},
    Case{"emptyCustomPropertyStaysEmpty", QStringLiteral(".a{--x:;}"), lines({".a {", "  --x:;", "}"})},
    Case{"customPropertyValueTrailingSpaceDropped", QStringLiteral(".a{ --x: 1px 2px ;}"), lines({".a {", "  --x: 1px 2px;", "}"})},
    Case{"blankOrdinaryValueTrimmed", QStringLiteral(".a{color: ;}"), lines({".a {", "  color:;", "}"})}));

TEST(Css, UnterminatedCommentIsKeptAsText)
{
    EXPECT_EQ(formatCSS(QStringLiteral("a{b:c;/* open")), lines({"a {", "  b:c;", "  /* open;"}));
}

class JsonCases : public ::testing::TestWithParam<Case> {};
TEST_P(JsonCases, Formats)
{
    EXPECT_EQ(formatJSON(GetParam().input), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Json, JsonCases, ::testing::Values(
    Case{"keysInWrittenOrder", QStringLiteral("{\"b\":1,\"a\":[true]}"), lines({"{", "  \"b\": 1,", "  \"a\": [", "    true", "  ]", "}"})},
    Case{"exportsResolveAsWritten", QStringLiteral("{\"exports\":{\"node\":\"./node.js\",\"default\":\"./default.js\"}}"),
         lines({"{", "  \"exports\": {", "    \"node\": \"./node.js\",", "    \"default\": \"./default.js\"", "  }", "}"})},
    Case{"repeatedKeysKeepTheirOrder", QStringLiteral("{\"a\":1,\"a\":2}"), lines({"{", "  \"a\": 1,", "  \"a\": 2", "}"})},
    Case{"empty", QString(), QStringLiteral("\n")},
    Case{"numbersAsWritten", QStringLiteral("{\"id\":12345678901234567890123,\"f\":1.50,\"e\":-2E+10}"),
         lines({"{", "  \"id\": 12345678901234567890123,", "  \"f\": 1.50,", "  \"e\": -2E+10", "}"})},
    Case{"stringsAsWritten", QStringLiteral("[\"a\\/b\", \"\\u00e9 x\"]"), lines({"[", "  \"a\\/b\",", "  \"\\u00e9 x\"", "]"})},
    Case{"emptyContainers", QStringLiteral("{\"a\":{},\"b\":[]}"), lines({"{", "  \"a\": {},", "  \"b\": []", "}"})},
    Case{"fallbackTrailingComma", QStringLiteral("{\"a\":1,}"), lines({"{", "  \"a\": 1,", "  ", "}"})},
    Case{"fallbackEmptyObjectFragment", QStringLiteral("{} x"), lines({"{", "  ", "}x"})},
    Case{"fallbackEscapedBackslash", QStringLiteral("[\"a\\\\\", \"b c\",]"), lines({"[", "  \"a\\\\\",", "  \"b c\",", "  ", "]"})},
    Case{"fallbackWordsStayApart", QStringLiteral("[true false, 1 2]"), lines({"[", "  true false,", "  1 2", "]"})},
    Case{"commentsKeepTheirLines",
         QStringLiteral("{\n// output\n      \"compilerOptions\": {\n    \"target\": \"es2016\", /* version */\n\n/* \"strict\": true, */\n  \"outDir\": \"./dist\"\n}\n}\n"),
         lines({"{", "  // output", "  \"compilerOptions\": {", "    \"target\": \"es2016\", /* version */", "", "    /* \"strict\": true, */",
                "    \"outDir\": \"./dist\"", "  }", "}"})},
    Case{"commentLinesAndLineEndsAsWritten",
         QStringLiteral("{\r\n  /* a\r\n     b */\r\n\"x\": \"//\" // c }\r\n}"),
         QStringLiteral("{\r\n  /* a\r\n     b */\r\n  \"x\": \"//\" // c }\r\n}\n")}));

class ScriptCases : public ::testing::TestWithParam<Case> {};
TEST_P(ScriptCases, Formats)
{
    EXPECT_EQ(reindentBracketedCode(GetParam().input), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Script, ScriptCases, ::testing::Values(
    Case{"minifiedBlock", QStringLiteral("if (a) { b(); }"), lines({"if (a) {", "  b();", "}"})},
    Case{"empty", QString(), QStringLiteral("\n")},
    Case{"elseKeepsLevel", QStringLiteral("if(a){\nb()\n} else {\nc()\n}\n"), lines({"if(a){", "  b()", "} else {", "  c()", "}"})},
    Case{"blankLinesDropped", QStringLiteral("a();\n\n\nb();\nc();\nd();"), lines({"a();", "b();", "c();", "d();"})},
    Case{"bracketsInStrings", QStringLiteral("x = \"{\";\ny = '(';\nz = 1;\nw = 2;"), lines({"x = \"{\";", "y = '(';", "z = 1;", "w = 2;"})},
    Case{"lineCommentKeepsItsSemicolons", QStringLiteral("a(); // one; two { three\nb();"), lines({"a();", "// one; two { three", "b();"})},
    Case{"forHeadNotSplit", QStringLiteral("for(let i=0;i<3;i++){f(i);}"), lines({"for(let i=0;i<3;i++){", "  f(i);", "}"})},
    Case{"regexIntact", QStringLiteral("s=s.replace(/[{;}]/g,\"\");t();"), lines({"s=s.replace(/[{;}]/g,\"\");", "t();"})},
    Case{"templateLiteralLinesKept", QStringLiteral("function f() {\nconst s = `a {\n\n    b;  \n`;\nreturn s;\n}"),
         QStringLiteral("function f() {\n  const s = `a {\n\n    b;  \n`;\n  return s;\n}\n")},
    Case{"minifiedTemplate", QStringLiteral("const a=`x;{${b}};y`;c();"), lines({"const a=`x;{${b}};y`;", "c();"})},
    Case{"divisionAfterIncrement", QStringLiteral("var c=i++/2;var s=\"x/y;z{w}\";"), lines({"var c=i++/2;", "var s=\"x/y;z{w}\";"})},
    Case{"divisionAfterDecrement", QStringLiteral("d=j--/3;t='a/b;{}';"), lines({"d=j--/3;", "t='a/b;{}';"})},
    Case{"divisionAfterCall", QStringLiteral("v=h()/2;w=';/';"), lines({"v=h()/2;", "w=';/';"})},
    Case{"regexAfterIfCondition", QStringLiteral("if(s)/a;b{/.test(s)&&f();g();"), lines({"if(s)/a;b{/.test(s)&&f();", "g();"})},
    Case{"regexAfterWhileAndFor", QStringLiteral("while(x)/[;}]/.test(y)&&z();for(;;)/;/.exec(q);"),
         lines({"while(x)/[;}]/.test(y)&&z();", "for(;;)/;/.exec(q);"})},
    Case{"unaryPlusThenRegex", QStringLiteral("n=a+ +/;/.test(s);m();"), lines({"n=a+ +/;/.test(s);", "m();"})},
    Case{"blockCommentAsWritten", QStringLiteral("/*!\n * Licence\n *\n\n *   terms\n */\nfunction f() {\nreturn 1;\n}"),
         lines({"/*!", " * Licence", " *", "", " *   terms", " */", "function f() {", "  return 1;", "}"})},
    Case{"commentMovesWithItsFirstLine", QStringLiteral("if (a) {\n    /**\n     * one\n\n     */\n    b(); /* two\n       three */\n}"),
         lines({"if (a) {", "  /**", "   * one", "", "   */", "  b(); /* two", "     three */", "}"})}));

class HtmlCases : public ::testing::TestWithParam<Case> {};
TEST_P(HtmlCases, Formats)
{
    EXPECT_EQ(formatHTML(GetParam().input), GetParam().expected);
    // What Clean Up wrote, cleaned up again, stays as it is.
    EXPECT_EQ(formatHTML(GetParam().expected), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Html, HtmlCases, ::testing::Values(
    Case{"list", QStringLiteral("<ul><li>a</li><li>b</li></ul>"),
         lines({"<ul>", "  <li>", "    a", "  </li>", "  <li>", "    b", "  </li>", "</ul>"})},
    Case{"voidAndSelfClosing", QStringLiteral("<div><br><img src=\"a.png\" alt=x><input/><div/><p>t</p><hr/></div>"),
         lines({"<div>", "  <br><img src=\"a.png\" alt=x><input/>", "  <div/>", "  <p>", "    t", "  </p>", "  <hr/>", "</div>"})},
    Case{"doctypeAtColumnZero", QStringLiteral("<html><!DOCTYPE html><body></body></html>"),
         lines({"<html>", "<!DOCTYPE html>", "  <body>", "  </body>", "</html>"})},
    Case{"scriptReindented", QStringLiteral("<body><script>\n      if (a) {\n        b();\n      }\n\n</SCRIPT></body>"),
         lines({"<body>", "  <script>", "    if (a) {", "      b();", "    }", "  </SCRIPT>", "</body>"})},
    Case{"scriptCommentKeepsItsLines", QStringLiteral("<div><script>\n        /*\n         * a\n\n         */\n        go();\n</script></div>"),
         lines({"<div>", "  <script>", "    /*", "     * a", "", "     */", "    go();", "  </script>", "</div>"})},
    Case{"scriptTemplateKept", QStringLiteral("<script>\n  const t = `\n  <b>\n\n  </b>`;\n</script>"),
         QStringLiteral("<script>\n  const t = `\n  <b>\n\n  </b>`;\n</script>\n")},
    Case{"preKeepsItsWhitespace", QStringLiteral("<div><pre>  a\n    b\n</pre></div>"),
         lines({"<div>", "  <pre>  a\n    b\n</pre>", "</div>"})},
    Case{"greaterThanInAttribute", QStringLiteral("<a title=\"x > y\" href='b'>t</a>"), lines({"<a title=\"x > y\" href='b'>t</a>"})},
    Case{"inlineContentStaysTogether", QStringLiteral("<p>Read the <a href=\"/docs\">docs</a>.</p>"),
         lines({"<p>", "  Read the <a href=\"/docs\">docs</a>.", "</p>"})},
    Case{"spaceBetweenInlineElementsKept", QStringLiteral("<li>\n  <b>a</b> <i>b</i><em>c</em>\n</li>"),
         lines({"<li>", "  <b>a</b> <i>b</i><em>c</em>", "</li>"})},
    Case{"inlineRunAfterBlock", QStringLiteral("<div><p>a</p>b <my-icon></my-icon>!</div>"),
         lines({"<div>", "  <p>", "    a", "  </p>", "  b <my-icon></my-icon>!", "</div>"})},
    Case{"inlineElementHoldingBlock", QStringLiteral("<a href=\"/\"><div>x</div></a>"),
         lines({"<a href=\"/\">", "  <div>", "    x", "  </div>", "</a>"})},
    Case{"preAttributesOnNewLine", QStringLiteral("<div><pre\n  class=\"code\">  a\n    b</pre></div>"),
         lines({"<div>", "  <pre\n  class=\"code\">  a\n    b</pre>", "</div>"})},
    Case{"textareaAttributesOnNewLine", QStringLiteral("<form><textarea\tname=x\n>  keep\n  this</textarea></form>"),
         lines({"<form>", "  <textarea\tname=x\n>  keep\n  this</textarea>", "</form>"})},
    Case{"scriptAttributesOnNewLine", QStringLiteral("<body><script\n  defer>\nif (a < b) { c(\"<p>\"); }\n</script></body>"),
         lines({"<body>", "  <script\n    defer>", "    if (a < b) { c(\"<p>\"); }", "  </script>", "</body>"})},
    Case{"rawTextEndNeedsWholeName", QStringLiteral("<pre>a</prefix>b</pre>"), lines({"<pre>a</prefix>b</pre>"})},
    Case{"unclosedTag", QStringLiteral("<p>a</p><b class"), lines({"<p>", "  a", "</p>", "<b class"})},
    Case{"comment", QStringLiteral("<div><!-- <p> --></div>"), lines({"<div>", "  <!-- <p> -->", "</div>"})},
    // A run's own lines, and a tag's attribute lines, at their levels, not
    // at the source's indentation (four spaces a level there).
    Case{"inlineRunLinesAtTheirLevels", QStringLiteral(
         "<div class=\"menu\">\n"
         "        <a class=\"item\" href=\"#\">\n"
         "            <i class=\"fas\"></i>\n"
         "            Profile\n"
         "        </a>\n"
         "        <a class=\"item\"\n"
         "            href=\"#\" title=\"two\n  lines\">Settings</a>\n"
         "        <div class=\"divider\"></div>\n"
         "        <a class=\"item\" href=\"#\">Logout</a>\n"
         "</div>"),
         lines({"<div class=\"menu\">", "  <a class=\"item\" href=\"#\">", "    <i class=\"fas\"></i>", "    Profile",
                "  </a>", "  <a class=\"item\"", "    href=\"#\" title=\"two\n  lines\">Settings</a>",
                "  <div class=\"divider\">", "  </div>", "  <a class=\"item\" href=\"#\">Logout</a>", "</div>"})},
    Case{"blockTagOverLines", QStringLiteral("<ul>\n            <li class=\"a\"\n                    id=\"b\">x</li></ul>"),
         lines({"<ul>", "  <li class=\"a\"", "    id=\"b\">", "    x", "  </li>", "</ul>"})},
    Case{"empty", QString(), QStringLiteral("\n")}));

TEST(CleanUp, LanguagesWithAFormatter)
{
    EXPECT_TRUE(formatForLanguage(TarnProjectLanguage::react, QStringLiteral("a{b}")));
    EXPECT_FALSE(formatForLanguage(TarnProjectLanguage::markdown, QStringLiteral("# x")));
    EXPECT_FALSE(hasFormatter(TarnProjectLanguage::python));
}

// Whitespace outside strings may change; every other character must survive
// in order. A real-world shaped page, stylesheet and script.
QString withoutLayout(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

TEST(CleanUp, RealWorldFilesKeepTheirContent)
{
    const QString css = QStringLiteral(
        "@import url(\"https://fonts.googleapis.com/css2?family=Inter:wght@400;700&display=swap\");"
        ":root{--accent:#afbbf2}body{font:16px/1.5 Inter,sans-serif;background:url(data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg'></svg>)}"
        ".btn:hover,.btn:focus{color:var(--accent)}@media (max-width:600px){.nav{display:none}}"
        "a[href^='http://']::after{content:\" ↗ {\"}");
    EXPECT_EQ(formatCSS(css),
              lines({"@import url(\"https://fonts.googleapis.com/css2?family=Inter:wght@400;700&display=swap\");:root {",
                     "  --accent:#afbbf2;", "}", "", "body {", "  font:16px/1.5 Inter,sans-serif;",
                     "  background:url(data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg'></svg>);", "}", "",
                     ".btn:hover,", ".btn:focus {", "  color:var(--accent);", "}", "", "@media (max-width:600px) {", "",
                     "  .nav {", "    display:none;", "  }", "}", "", "a[href^='http://']::after {", "  content:\" ↗ {\";", "}"}));

    const QString js = QStringLiteral(
        "document.addEventListener('DOMContentLoaded',()=>{const url='http://x.org/a;b';"
        "// toggle menu; keep {braces}\nconst re=/\\/\\*[^]*?\\*\\//g;const html=`<li class=\"${c}\">${n};</li>`;"
        "if(x>1){y=x/2;}else{y=0;}});");
    const QString formatted = reindentBracketedCode(js);
    EXPECT_EQ(withoutLayout(formatted), withoutLayout(js));
    EXPECT_TRUE(formatted.contains(QStringLiteral("// toggle menu; keep {braces}\n")));
    EXPECT_TRUE(formatted.contains(QStringLiteral("'http://x.org/a;b'")));
    EXPECT_TRUE(formatted.contains(QStringLiteral("`<li class=\"${c}\">${n};</li>`")));
    EXPECT_TRUE(formatted.contains(QStringLiteral("/\\/\\*[^]*?\\*\\//g;")));

    const QString json = QStringLiteral("{\"z\":{\"big\":9007199254740993123,\"neg\":-0.0},\"a\":\"http://x/\\\"q\\\"\"}");
    EXPECT_EQ(formatJSON(json), lines({"{", "  \"z\": {", "    \"big\": 9007199254740993123,", "    \"neg\": -0.0", "  },",
                                       "  \"a\": \"http://x/\\\"q\\\"\"", "}"}));
}

} // namespace
