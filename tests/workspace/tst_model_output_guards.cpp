// Guards on model output: each refusal with its exact sentence, and the
// boundaries where a write just passes.
#include "workspace/ModelOutputGuards.h"

#include <gtest/gtest.h>

using namespace ModelOutputGuards;

namespace {

// A guard's refusal as a value to compare: none when it accepts.
std::optional<QString> refusalOf(const Guarded &guarded)
{
    return guarded ? std::nullopt : std::optional(guarded.error());
}
std::optional<QString> writeRefusal(const QString &path, const QString &newText, const std::optional<QString> &current,
                                    const QString &request)
{
    return refusalOf(guardAIFileWrite(path, newText, current, request));
}
template <typename Files> std::optional<QString> duplicateRefusal(const QString &path, const Files &files)
{
    return refusalOf(guardDuplicateNewFile(path, files));
}
std::optional<QString> syntaxRefusal(const QString &script)
{
    return refusalOf(checkJavaScriptSyntax(script));
}

QString lines(int count, const QString &prefix)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("%1 line number %2").arg(prefix).arg(i);
    return list.join(u'\n');
}

struct RefusalCase
{
    const char *name;
    QString path;
    QString newText;
    std::optional<QString> current;
    QString expected; // a part of the sentence, or the whole
};

} // namespace

TEST(ModelOutputGuards, RefusesWithTheSentenceOfTheFirstFailingRule)
{
    const QString page = QStringLiteral("<!doctype html><html><body><p>Hi</p></body></html>");
    const QList<RefusalCase> cases = {
        {"parent step", QStringLiteral("../index.html"), page, std::nullopt,
         QStringLiteral("../index.html is not a safe relative project path, so Tamvel rejected it instead of writing outside the selected project.")},
        {"file URL", QStringLiteral("file:///etc/passwd"), page, std::nullopt,
         QStringLiteral("file:///etc/passwd is not a safe relative project path, so Tamvel rejected it instead of writing outside the selected project.")},
        {"web URL", QStringLiteral("http://example.com/x.html"), page, std::nullopt,
         QStringLiteral("http://example.com/x.html is not a safe relative project path, so Tamvel rejected it instead of writing outside the selected project.")},
        {"drive path", QStringLiteral("C:\\Windows\\win.ini"), page, std::nullopt,
         QStringLiteral("C:\\Windows\\win.ini is not a safe relative project path, so Tamvel rejected it instead of writing outside the selected project.")},
        {"placeholder comment", QStringLiteral("about.html"),
         QStringLiteral("<html><body><!-- rest of the page --></body></html>"), std::nullopt,
         QStringLiteral("about.html came back with a placeholder (\"rest of the page\u2026\") instead of the file's real, full contents, so Tamvel kept your existing about.html untouched instead of overwriting it with that placeholder. Try the request again, possibly with a smaller or more capable model.")},
        {"placeholder words run together", QStringLiteral("app.css"), QStringLiteral("/* existingcode */ a{}"), std::nullopt,
         QStringLiteral("(\"existingcode\u2026\")")},
        {"placeholder any case", QStringLiteral("notes.md"), QStringLiteral("Keep the Existing  Code here"), std::nullopt,
         QStringLiteral("(\"Existing  Code\u2026\")")},
        {"blank text", QStringLiteral("a.txt"), QStringLiteral("  \n\t \n"), std::nullopt,
         QStringLiteral("a.txt came back empty, so Tamvel rejected it.")},
        {"fenced markdown", QStringLiteral("README.md"), QStringLiteral("# Title\n```js\nx()\n```\n"), std::nullopt,
         QStringLiteral("README.md contained Markdown code fences instead of clean file content, so Tamvel rejected it.")},
        {"document without closing tags", QStringLiteral("index.HTML"), QStringLiteral("<!DOCTYPE html><html><body><p>cut"),
         std::nullopt, QStringLiteral("index.HTML came back without complete closing HTML structure, so Tamvel rejected it as truncated.")},
        {"fragment drops what the file closed", QStringLiteral("part.html"), QStringLiteral("<main>new</main>"),
         QStringLiteral("<main>old</main></body>"),
         QStringLiteral("part.html came back without the closing HTML structure that exists in the current file, so Tamvel rejected it as truncated and kept the original file untouched.")},
        {"an empty region over the page's head", QStringLiteral("index.html"),
         QStringLiteral("\n<meta charset=\"utf-8\">\n</head>\n<body><p>Hi</p></body>\n</html>\n"),
         QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body><p>Hi</p></body>\n</html>\n"),
         QStringLiteral("index.html came back without the doctype that opens the current file, so Tamvel rejected it as damaged and kept the original file untouched.")},
        {"the head's start tag gone, a header left", QStringLiteral("index.html"),
         QStringLiteral("<!DOCTYPE html><html><title>T</title></head><body><header>H</header></body></html>"),
         QStringLiteral("<!DOCTYPE html><html><head><title>T</title></head><body><header>H</header></body></html>"),
         QStringLiteral("without the <head> start tag that opens the current file")},
        {"the body's start tag gone", QStringLiteral("index.html"),
         QStringLiteral("<html><head></head><p>Hi</p></body></html>"),
         QStringLiteral("<html><head></head><body><p>Hi</p></body></html>"), QStringLiteral("without the <body> start tag")},
        {"the body's start tag gone, its name left in a script", QStringLiteral("index.html"),
         QStringLiteral("<html><head><script>const s = \"<body>\";</script></head><p>Hi</p></body></html>"),
         QStringLiteral("<html><head></head><body><p>Hi</p></body></html>"), QStringLiteral("without the <body> start tag")},
        {"top-level return in a script", QStringLiteral("app.js"), QStringLiteral("init();\nreturn 1;"), std::nullopt,
         QStringLiteral("app.js came back with invalid JavaScript (SyntaxError: Return statements are only valid inside "
                        "functions. on line 2), so Tamvel rejected it as incomplete and kept the original file untouched.")},
        {"closing brace first", QStringLiteral("site.css"), QStringLiteral("} a { color: red; {"), std::nullopt,
         QStringLiteral("site.css came back with unbalanced braces, so Tamvel rejected it as incomplete and kept the original file untouched.")},
        {"line comment is no comment in css", QStringLiteral("site.css"), QStringLiteral("{ // }\n}"), std::nullopt,
         QStringLiteral("unbalanced braces")},
        {"page spliced into a stylesheet", QStringLiteral("css/styles.css"), page + QStringLiteral("\nbody { margin: 0; }"),
         QStringLiteral("body { margin: 0; }"),
         QStringLiteral("css/styles.css came back with HTML markup in it, which does not belong in a stylesheet, so Tamvel rejected it and kept the original file untouched.")},
        {"markup without a document in a stylesheet", QStringLiteral("a.css"), QStringLiteral("<div class=\"card\">\n.card { padding: 0; }"),
         std::nullopt, QStringLiteral("does not belong in a stylesheet")},
        {"page lines in a script", QStringLiteral("js/app.js"), QStringLiteral("init();\n<body>\n<p>x</p>\n</body>"),
         QStringLiteral("init();"), QStringLiteral("js/app.js came back with HTML markup in it, which does not belong in a script")},
        {"page lines in a module file", QStringLiteral("js/app.MJS"), QStringLiteral("init();\n<body>\n</body>"), std::nullopt,
         QStringLiteral("js/app.MJS came back with HTML markup in it, which does not belong in a script")},
        {"module file cut short", QStringLiteral("js/app.mjs"), QStringLiteral("export function f() {\n  return 1;\n"), std::nullopt,
         QStringLiteral("js/app.mjs came back with invalid JavaScript (SyntaxError: Unexpected end of script on line 3), so Tamvel rejected it as incomplete and kept the original file untouched.")},
        {"node file cut short", QStringLiteral("server.cjs"), QStringLiteral("module.exports = {\n  port: 8080,\n"),
         std::nullopt, QStringLiteral("server.cjs came back with invalid JavaScript (")},
        {"placeholder the file did not hold", QStringLiteral("js/three.js"),
         QStringLiteral("// the matrix remains unchanged\nf();\n// rest of the code\n"),
         QStringLiteral("// the matrix remains unchanged\nf();\n"), QStringLiteral("(\"rest of the code\u2026\")")},
        {"placeholder once more than the file held", QStringLiteral("js/three.js"),
         QStringLiteral("// Remains unchanged\nf();\n// remains  unchanged\n"), QStringLiteral("// remains unchanged\nf();\n"),
         QStringLiteral("(\"remains  unchanged\u2026\")")},
        {"a fenced block more than the file held", QStringLiteral("README.md"),
         QStringLiteral("# Menu\n```sh\nnpm start\n```\n```js\nx()\n```\n"), QStringLiteral("# Menu\n```sh\nnpm start\n```\n"),
         QStringLiteral("README.md contained Markdown code fences instead of clean file content, so Tamvel rejected it.")},
    };
    for (const RefusalCase &c : cases) {
        const std::optional<QString> message = writeRefusal(c.path, c.newText, c.current, QString());
        ASSERT_TRUE(message.has_value()) << c.name;
        EXPECT_TRUE(message->contains(c.expected)) << c.name << ": " << message->toStdString();
    }
}

TEST(ModelOutputGuards, AcceptsWhatTheRulesAllow)
{
    struct Case
    {
        const char *name;
        QString path;
        QString newText;
        std::optional<QString> current;
    };
    const QList<Case> cases = {
        {"fragment without html start tag", QStringLiteral("part.html"), QStringLiteral("<section>hi</section>"), std::nullopt},
        {"a fragment that names a <body> only in a comment", QStringLiteral("part.html"),
         QStringLiteral("<section>new</section>"), QStringLiteral("<!-- goes in <body> --><section>old</section>")},
        {"a page that opens the same, in other case", QStringLiteral("index.html"),
         QStringLiteral("<!doctype html><HTML><HEAD></HEAD><BODY>new</BODY></HTML>"),
         QStringLiteral("<!DOCTYPE html><html><head></head><body>old</body></html>")},
        {"jsx is never compiled as script", QStringLiteral("App.jsx"), QStringLiteral("export default () => <div/>;"), std::nullopt},
        {"line comment hides a brace in ts", QStringLiteral("a.ts"), QStringLiteral("{ // }\n}"), std::nullopt},
        {"quoted and commented braces", QStringLiteral("a.tsx"), QStringLiteral("const s = '}'; /* } */ f({})"), std::nullopt},
        {"already unbalanced file", QStringLiteral("b.tsx"), QStringLiteral("{{"), QStringLiteral("}")},
        {"small file may shrink", QStringLiteral("c.txt"), QStringLiteral("x"), QString(300, u'a')},
        {"markup in a stylesheet comment or string", QStringLiteral("a.css"),
         QStringLiteral("/* <div class=\"card\"> */ .card::before { content: \"<\"; }"), std::nullopt},
        {"markup strings in a script", QStringLiteral("a.js"),
         QStringLiteral("el.innerHTML = '<div class=\"card\"><p>Hi</p></div>';"), std::nullopt},
        {"a script that already held page lines", QStringLiteral("b.js"), QStringLiteral("const t = `\n<body>\n`; f();"),
         QStringLiteral("const t = `\n<body>\n`;")},
        {"a library's own placeholder words, in any case", QStringLiteral("js/three.js"),
         QStringLiteral("// The Matrix REMAINS UNCHANGED here\nf(2);\n"), QStringLiteral("// the matrix remains unchanged here\nf(1);\n")},
        {"a readme's own code blocks", QStringLiteral("README.md"),
         QStringLiteral("# Menu\n```sh\nnpm run build\n```\nNew line.\n"), QStringLiteral("# Menu\n```sh\nnpm start\n```\n")},
        {"a complete module file", QStringLiteral("js/app.mjs"),
         QStringLiteral("import { a } from './a.mjs';\nexport const b = await a();\n"), std::nullopt},
        {"a complete node file", QStringLiteral("server.cjs"),
         QStringLiteral("const http = require('http');\nmodule.exports = http.createServer();\n"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(writeRefusal(c.path, c.newText, c.current, QString()), std::nullopt) << c.name;
}

// Real files of current JavaScript pass; each cut short is refused with the
// engine's words about where it ends, not about its first import.
TEST(ModelOutputGuards, ModernScriptsPassAndTheirTruncationsAreRefused)
{
    struct Case
    {
        const char *name;
        QString text;
        QString cutAfter; // a reply cut short ends here, inside a block
    };
    const QList<Case> cases = {
        {"module with imports and exports", QStringLiteral(R"(import { formatPrice, currency as defaultCurrency } from './format.js';
import * as storage from './storage.js';
export { cartTotal as total } from './totals.js';

export const TAX_RATE = 0.2;

export function addItem(cart, item, quantity = 1) {
  const existing = cart.items.find((entry) => entry.id === item.id);
  if (existing) {
    existing.quantity += quantity;
  } else {
    cart.items.push({ ...item, quantity });
  }
  storage.save('cart', cart);
  return cart;
}

export default async function loadCart() {
  const { items = [] } = storage.load('cart') ?? {};
  const locale = await import('./locale.js');
  return { items, label: formatPrice(0, locale.default ?? defaultCurrency), base: import.meta.url };
}
)"), QStringLiteral("existing.quantity += quantity;")},
        {"top-level await in a module loaded by its page", QStringLiteral(R"(const response = await fetch('/data/menu.json');
const menu = await response.json();
const list = document.querySelector('#menu');
for await (const chunk of menu.sections ?? []) {
  const item = document.createElement('li');
  item.textContent = `${chunk.title} (${chunk.items?.length ?? 0})`;
  list.append(item);
}
document.body.dataset.ready ??= 'true';
)"), QStringLiteral("const item = document.createElement('li');")},
        {"private class members", QStringLiteral(R"(class Carousel {
  #index = 0;
  #slides;
  static #count = 0;

  constructor(root) {
    this.#slides = [...root.querySelectorAll('.slide')];
    Carousel.#count++;
  }

  get current() {
    return this.#slides.at(this.#index);
  }

  #show(i) {
    this.#index = (i + this.#slides.length) % this.#slides.length;
    this.#slides.forEach((slide, n) => slide.classList.toggle('active', n === this.#index));
  }

  next() { this.#show(this.#index + 1); }

  static isCarousel(value) {
    return #slides in value;
  }
}
window.carousel = new Carousel(document.querySelector('.carousel'));
)"), QStringLiteral("n === this.#index));")},
        {"static block", QStringLiteral(R"(class Theme {
  static palette = new Map();
  static #fallback;
  static {
    for (const [name, value] of Object.entries({ light: '#ffffff', dark: '#111111' })) {
      Theme.palette.set(name, value);
    }
    Theme.#fallback = Theme.palette.get('light') ?? '#ffffff';
  }
  static colour(name) {
    return Theme.palette.get(name) ?? Theme.#fallback;
  }
  static async *names() {
    yield* Theme.palette.keys();
  }
}
const big = 1_000_000n;
const match = /(?<year>\d{4})-(?<month>\d{2})/d.exec('2025-06');
document.documentElement.style.setProperty('--bg', Theme.colour(match?.groups.year > big ? 'dark' : 'light'));
)"), QStringLiteral("Theme.palette.set(name, value);")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(syntaxRefusal(c.text), std::nullopt) << c.name;
        EXPECT_EQ(writeRefusal(QStringLiteral("js/site.js"), c.text, std::nullopt, QString()), std::nullopt) << c.name;

        ASSERT_TRUE(c.text.contains(c.cutAfter)) << c.name;
        const QString cut = c.text.left(c.text.indexOf(c.cutAfter) + c.cutAfter.size());
        const int lastLine = int(cut.count(u'\n')) + 1;
        const std::optional<QString> refusal = writeRefusal(QStringLiteral("js/site.js"), cut, c.text, QString());
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_TRUE(refusal->startsWith(QStringLiteral("js/site.js came back with invalid JavaScript (SyntaxError: ")))
            << c.name << ": " << refusal->toStdString();
        EXPECT_TRUE(refusal->contains(QStringLiteral(" on line %1)").arg(lastLine))) << c.name << ": " << refusal->toStdString();
    }
}

// A browser runs no JSX: a script holding it is refused with words that say
// so; a script cut short where a comparison was going is not called JSX.
TEST(ModelOutputGuards, JsxInAScriptIsNamedAsSuch)
{
    const QString component = QStringLiteral("import React from 'react';\nexport default function App() {\n  return (\n"
                                             "    <main className=\"menu\">Hi</main>\n  );\n}\n");
    EXPECT_EQ(writeRefusal(QStringLiteral("js/App.js"), component, std::nullopt, QString()),
              QStringLiteral("js/App.js came back with invalid JavaScript (SyntaxError: Unexpected token '<' on line 4), so "
                             "Tamvel rejected it as incomplete and kept the original file untouched. It holds JSX, markup "
                             "written inside the script, which a browser can't run without a build step."));
    const std::optional<QString> fragment
        = writeRefusal(QStringLiteral("list.mjs"), QStringLiteral("render(<>\n  <Item />\n</>, root);\n"), std::nullopt, QString());
    ASSERT_TRUE(fragment);
    EXPECT_TRUE(fragment->endsWith(QStringLiteral("It holds JSX, markup written inside the script, which a browser can't run without a build step.")));
    for (const QString &notJsx : {QStringLiteral("if (a <b) {\n"), QStringLiteral("const x = <5;\n")}) {
        const std::optional<QString> refusal = writeRefusal(QStringLiteral("a.js"), notJsx, std::nullopt, QString());
        ASSERT_TRUE(refusal) << notJsx.toStdString();
        EXPECT_FALSE(refusal->contains(QStringLiteral("JSX"))) << refusal->toStdString();
    }
}

// A page may load a file as a classic script, so what only sloppy scripts
// allow still passes; a file with imports is a module and is held to it.
TEST(ModelOutputGuards, ScriptsAreCheckedUnderTheGoalTheyWereWrittenFor)
{
    EXPECT_EQ(syntaxRefusal(QStringLiteral("var legacy = 010;\nwith (Math) { legacy += max(1, 2); }\n")), std::nullopt);
    const std::optional<QString> strictModule
        = syntaxRefusal(QStringLiteral("import { a } from './a.js';\n\nwith (a) { b(); }\n"));
    ASSERT_TRUE(strictModule);
    EXPECT_TRUE(strictModule->endsWith(QStringLiteral(" on line 3"))) << strictModule->toStdString();
    const std::optional<QString> cutScript = syntaxRefusal(QStringLiteral("var legacy = 010;\nfunction f() {\n"));
    ASSERT_TRUE(cutScript);
    EXPECT_TRUE(cutScript->endsWith(QStringLiteral(" on line 3"))) << cutScript->toStdString();
}

// A file named as a module is one, whatever loads it: what only a classic
// script allows is refused there, with the module's own words for it.
TEST(ModelOutputGuards, FilesNamedAsModulesAreJudgedAsModulesOnly)
{
    const QStringList classicOnly = {QStringLiteral("function a() {\n--> an HTML-like comment\n}\n"), QStringLiteral("var eval;\n"),
                                     QStringLiteral("with (Math) { max(1, 2); }\n"),
                                     QStringLiteral("var legacy = 010;\n")};
    for (const QString &text : classicOnly) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(writeRefusal(QStringLiteral("js/old.js"), text, std::nullopt, QString()), std::nullopt);
        EXPECT_EQ(writeRefusal(QStringLiteral("js/old.cjs"), text, std::nullopt, QString()), std::nullopt);
        for (const QString &path : {QStringLiteral("js/banner.mjs"), QStringLiteral("js/Cart.Module.JS")}) {
            const std::optional<QString> refusal = writeRefusal(path, text, std::nullopt, QString());
            ASSERT_TRUE(refusal) << path.toStdString();
            EXPECT_TRUE(refusal->startsWith(path + QStringLiteral(" came back with invalid JavaScript (SyntaxError: ")))
                << refusal->toStdString();
        }
    }
    // Read as a script, this fails further on, at its export; as the module it is, at its first line.
    const QString strictFirst = QStringLiteral("with (settings) { render(); }\nexport const ready = true;\n");
    const std::optional<QString> either = syntaxRefusal(strictFirst);
    ASSERT_TRUE(either);
    EXPECT_TRUE(either->contains(QStringLiteral("export"))) << either->toStdString();
    const std::optional<QString> module = writeRefusal(QStringLiteral("banner.mjs"), strictFirst, std::nullopt, QString());
    ASSERT_TRUE(module);
    EXPECT_FALSE(module->contains(QStringLiteral("export"))) << module->toStdString();
    EXPECT_TRUE(module->contains(QStringLiteral(" on line 1)"))) << module->toStdString();
    EXPECT_EQ(ModelOutputGuards::scriptGoalForPath(QStringLiteral("js/module.js")), ModelOutputGuards::ScriptGoal::either)
        << "a file named module.js is named, not marked, so";
}

TEST(ModelOutputGuards, ShrinkRefusesBelowAThirdOfAFileOfAtLeast301Characters)
{
    const QString current = QString(301, u'a');
    EXPECT_EQ(writeRefusal(QStringLiteral("a.txt"), QString(100, u'a'), current, QString()), std::nullopt);
    const auto message = writeRefusal(QStringLiteral("a.txt"), QString(99, u'a'), current, QStringLiteral("scrap it"));
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, QStringLiteral("a.txt came back dramatically shorter than what was already there (99 characters vs 301 before), which usually means content was accidentally dropped rather than intentionally removed, so Tamvel kept your existing a.txt untouched instead of overwriting it. If you did want that much removed, ask again more explicitly and Tamvel will apply it."));
    // A carriage return and line feed count as one character: 201 here, not 301.
    EXPECT_EQ(writeRefusal(QStringLiteral("a.txt"), QStringLiteral("x"), QStringLiteral("a\r\n").repeated(100) + u'a', QString()),
              std::nullopt);
}

TEST(ModelOutputGuards, UnrelatedRewriteNeedsThirtyPercentOfTheLinesOrAnExplicitRequest)
{
    const QString current = lines(12, QStringLiteral("old"));
    auto rewrite = [&](int survivors, int total, const QString &request) {
        const QString base = lines(total, QStringLiteral("old"));
        QStringList next = lines(survivors, QStringLiteral("old")).split(u'\n');
        next << lines(total, QStringLiteral("new")).split(u'\n');
        return writeRefusal(QStringLiteral("p.txt"), next.join(u'\n'), base, request);
    };
    const auto quarter = rewrite(3, 12, QString());
    ASSERT_TRUE(quarter);
    EXPECT_EQ(*quarter, QStringLiteral("p.txt came back sharing almost nothing with the current file (only 25% of its existing lines survived), which means the model produced an unrelated rewrite instead of the requested change, so Tamvel kept your existing p.txt untouched. If you actually want this file rebuilt from scratch, say so explicitly (for example \"redesign this page\" or \"start over\") and Tamvel will allow it."));
    EXPECT_FALSE(rewrite(4, 12, QString())) << "a third survives";
    const auto fewOfForty = rewrite(5, 40, QString());
    ASSERT_TRUE(fewOfForty);
    EXPECT_TRUE(fewOfForty->contains(QStringLiteral("only 13% of"))) << fewOfForty->toStdString();
    EXPECT_FALSE(rewrite(0, 11, QString())) << "eleven significant lines are never tested";
    EXPECT_FALSE(rewrite(0, 12, QStringLiteral("Make it look like a scrapbook"))) << "the request asks for a rebuild";
    EXPECT_EQ(significantLines(QStringLiteral("  abcd \t\nabc\n\t  x  y\n")), (QStringList{QStringLiteral("abcd"), QStringLiteral("x  y")}));
}

TEST(ModelOutputGuards, DuplicateNewFileNamesTheFirstExistingFile)
{
    QList<TarnProjectFile> files;
    for (const char *path : {"pages/about.html", "old/about.html", "index.html"}) {
        TarnProjectFile file;
        file.id = QUuid::createUuid();
        file.path = QString::fromLatin1(path);
        file.name = file.path.section(u'/', -1);
        files << file;
    }
    const auto message = duplicateRefusal(QStringLiteral("About.html"), files);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, QStringLiteral("Tamvel's model tried to write About.html, a new file with the same name as pages/about.html which already exists in the project. To avoid splitting your site into disconnected copies, Tamvel did not create About.html and left pages/about.html untouched. Ask again and mention the exact file (\"pages/about.html\") if you want that one edited."));
    EXPECT_FALSE(duplicateRefusal(QStringLiteral("contact.html"), files));
    EXPECT_FALSE(duplicateRefusal(QStringLiteral("PAGES/About.html"), files)) << "a write lands on pages/about.html: no new file";
    EXPECT_FALSE(duplicateRefusal(QStringLiteral("/etc/about.html"), files)) << "unsafe paths are the write guard's";
    // A new folder's own index page, or a theme's stylesheet beside the root one, is a new file.
    EXPECT_FALSE(duplicateRefusal(QStringLiteral("blog/index.html"), files));
    EXPECT_FALSE(duplicateRefusal(QStringLiteral("old/pages/about.html"), files));

    // Two spellings of one path on a case-sensitive disk: a third is refused, naming the first.
    QList<TarnProjectFile> cased = files;
    for (const char *path : {"Shop.html", "shop.html"}) {
        TarnProjectFile file;
        file.id = QUuid::createUuid();
        file.name = file.path = QString::fromLatin1(path);
        cased << file;
    }
    const auto third = duplicateRefusal(QStringLiteral("SHOP.html"), cased);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->contains(QStringLiteral("same name as Shop.html"))) << third->toStdString();
    // The snapshot's table answers as the list does, also for files a write made.
    ProjectFileSnapshot snapshot(cased, {});
    EXPECT_EQ(duplicateRefusal(QStringLiteral("SHOP.html"), snapshot), third);
    EXPECT_EQ(duplicateRefusal(QStringLiteral("About.html"), snapshot), message);
    snapshot.applyWrite(QStringLiteral("new/about.html"), QStringLiteral("x"));
    EXPECT_FALSE(duplicateRefusal(QStringLiteral("new/about.html"), snapshot)) << "it exists now";
    EXPECT_FALSE(duplicateRefusal(QStringLiteral("blog/index.html"), snapshot));
}

TEST(ModelOutputGuards, NamesThatReadAsOthersAndTextWithNulAreRefused)
{
    const struct
    {
        QString path;
        QString text;
        const char *sentence; // empty: accepted
    } cases[] = {
        {QStringLiteral("invoice\u202Elmth.js"), QStringLiteral("let a = 1;"),
         "invoice[U+202E]lmth.js holds control, direction-changing or invisible characters (shown as [U+…]), which would make the file's name read as another, so Tamvel rejected it."},
        {QStringLiteral("about\u200B.html"), QStringLiteral("<p>x</p>"),
         "about[U+200B].html holds control, direction-changing or invisible characters (shown as [U+…]), which would make the file's name read as another, so Tamvel rejected it."},
        {QStringLiteral("pages\u2215evil.html"), QStringLiteral("<p>x</p>"),
         "pages[U+2215]evil.html holds control, direction-changing or invisible characters (shown as [U+…]), which would make the file's name read as another, so Tamvel rejected it."},
        {QStringLiteral("a\tb.css"), QStringLiteral("a{}"),
         "a[U+0009]b.css holds control, direction-changing or invisible characters (shown as [U+…]), which would make the file's name read as another, so Tamvel rejected it."},
        {QStringLiteral("index.html"), QStringLiteral("<p>one\0two</p>"),
         "index.html came back with a NUL character (U+0000) in it, which no page, stylesheet or script holds, so Tamvel rejected it."},
        {QStringLiteral("données/été.html"), QStringLiteral("<p>ok</p>"), ""},
        {QStringLiteral("עברית/דף.html"), QStringLiteral("<p>\u202Bquoted\u202C</p>"), ""},
    };
    for (const auto &c : cases) {
        const std::optional<QString> message = writeRefusal(c.path, c.text, std::nullopt, QString());
        if (*c.sentence)
            EXPECT_EQ(message, QString::fromUtf8(c.sentence)) << c.path.toStdString();
        else
            EXPECT_EQ(message, std::nullopt) << c.path.toStdString() << ": " << message.value_or(QString()).toStdString();
    }
}

TEST(ModelOutputGuards, BracesScanQuotesCommentsAndEscapes)
{
    EXPECT_TRUE(bracesAreBalanced(QString(), true));
    EXPECT_TRUE(bracesAreBalanced(QStringLiteral("a { b: \"\\\"}\"; }"), false));
    EXPECT_FALSE(bracesAreBalanced(QStringLiteral("a { b: \"open"), false)) << "open quote";
    EXPECT_FALSE(bracesAreBalanced(QStringLiteral("a { } /* open"), false)) << "open block comment";
    EXPECT_TRUE(bracesAreBalanced(QStringLiteral("a { } // open }"), true)) << "open line comment";
    EXPECT_TRUE(bracesAreBalanced(QStringLiteral("`multi\nline }`"), true)) << "a line end does not close a quote";
}
