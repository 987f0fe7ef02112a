// The preview's marks against html5lib's tree-construction documents, in the
// preview's own engine (scripting on; a content policy loads nothing and runs
// none of the documents' scripts): the marked copy of each document builds the
// DOM its unmarked text builds, every marked element carries the number of a
// start tag of its own name, every element the text's start tags make is
// marked, and no mark lands in text. Each element holds the text the source
// reading says the parser gives it (moved into clones, fostered, in the
// implied body), is found again by its mark, and no mark is carried by more
// elements than the reading says the parser makes of its tag.
#include "agent/AgentTargetRules.h"
#include "markup/PageText.h"
#include "markup/SourceElements.h"
#include "preview/PreviewInlining.h"
#include "preview/PreviewReferenceChecks.h"
#include "preview/PreviewWrapperDocuments.h"
#include "properties/PropertiesStylesheetLocator.h"
#include "workspace/ElementLocator.h"
#include "support/PageScript.h"
#include "support/LastResort.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <gtest/gtest.h>

namespace {

struct Document
{
    QString file;
    int number = 0; // among the file's tests, from 0
    QString text;
};

// The "#data" of every test that is not a fragment test.
QList<Document> suiteDocuments()
{
    QList<Document> documents;
    const QDir folder(qEnvironmentVariable("TAMVEL_SOURCE_DIR") + QStringLiteral("/tests/html5lib"));
    for (const QString &name : folder.entryList({QStringLiteral("*.dat")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        int number = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i) != u"#data")
                continue;
            ++number;
            QStringList data;
            qsizetype j = i + 1;
            while (j < lines.size() && lines.at(j) != u"#errors")
                data.append(lines.at(j++));
            bool fragment = false;
            for (qsizetype k = j; k < lines.size() && lines.at(k) != u"#data"; ++k)
                fragment = fragment || lines.at(k) == u"#document-fragment";
            if (!fragment)
                documents.append({name, number, data.join(u'\n')});
            i = j;
        }
    }
    return documents;
}

// Builds each document in an iframe and writes it down as a tree: a line a
// node, attributes sorted, the marks left out of it and listed on their own.
const char *harness = R"JS(
window.__tamvelSuite = { results: [], done: false };
(function () {
  var MARK = 'data-tamvel-source';
  // Which of the identical tags sharing a mark: the order of its "-<k>" attributes.
  function which(order) {
    var n = 0;
    for (var j = 0; j < order.length; j++) {
      var smaller = 0, unit = 1;
      for (var k = j + 1; k < order.length; k++) { if (order[k] < order[j]) { smaller++; } }
      for (var f = 2; f <= order.length - 1 - j; f++) { unit *= f; }
      n += smaller * unit;
    }
    return n;
  }
  function tree(node, depth, out, marks, unmarked) {
    for (var child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 1) {
        var ns = child.namespaceURI === 'http://www.w3.org/2000/svg' ? 'svg ' :
                 child.namespaceURI === 'http://www.w3.org/1998/Math/MathML' ? 'math ' : '';
        var attributes = [], order = [];
        for (var i = 0; i < child.attributes.length; i++) {
          var a = child.attributes[i];
          if (a.name.indexOf(MARK + '-') === 0) { order.push(parseInt(a.name.slice(MARK.length + 1), 10)); continue; }
          if (a.name === MARK) { continue; }
          attributes.push(a.name + '="' + a.value + '"');
        }
        attributes.sort();
        out.push(depth + '<' + ns + child.localName + '>' + (attributes.length ? ' ' + attributes.join(' ') : ''));
        if (child.hasAttribute(MARK)) {
          var value = child.getAttribute(MARK);
          // With what the marks script notes of it: its own text, id and classes.
          var own = '';
          for (var n = child.firstChild; n; n = n.nextSibling) { if (n.nodeType === 3) { own += n.nodeValue; } }
          marks.push([child.localName.toLowerCase(), value.charAt(8) === '*' ? value + ':' + which(order) : value,
                      child.localName === 'template' ? '' : own.trim(), child.getAttribute('id') || '',
                      child.getAttribute('class') || '']);
        } else {
          unmarked.push(child.localName.toLowerCase());
        }
        if (!ns && child.localName === 'template' && child.content) {
          out.push(depth + '  content');
          tree(child.content, depth + '    ', out, marks, unmarked);
        }
        tree(child, depth + '  ', out, marks, unmarked);
      } else if (child.nodeType === 3) {
        out.push(depth + '"' + child.data + '"');
      } else if (child.nodeType === 8) {
        out.push(depth + '<!-- ' + child.data + ' -->');
      } else if (child.nodeType === 10) {
        out.push(depth + '<!DOCTYPE ' + child.name + ' "' + child.publicId + '" "' + child.systemId + '">');
      }
    }
  }
  // The tree without blank text and without the probe link, texts trimmed.
  var PROBE = 'tamvel-probe.css';
  function plain(node, depth, out) {
    for (var child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 1) {
        if (child.localName === 'link' && child.getAttribute('href') === PROBE) { continue; }
        out.push(depth + '<' + (child.namespaceURI || '') + ' ' + child.localName + '>');
        if (child.localName === 'template' && child.content) { plain(child.content, depth + '  ', out); }
        plain(child, depth + '  ', out);
      } else if (child.nodeType === 3 && child.data.trim()) {
        out.push(depth + '"' + child.data.trim() + '"');
      }
    }
  }
  function read(doc) {
    var out = [], marks = [], unmarked = [], bare = [];
    tree(doc, '', out, marks, unmarked);
    plain(doc, '', bare);
    var probe = doc.querySelector('link[href="' + PROBE + '"]');
    return { tree: out.join('\n'), marks: marks, unmarked: unmarked, title: doc.title, compat: doc.compatMode,
             plain: bare.join('\n'), probeInHead: !!probe && probe.parentNode === doc.head };
  }
  // Scripting matters to the parser only for noscript: other documents are
  // parsed without a frame, which is quicker; those with one are written
  // into a frame's document, whose parser has scripting on.
  var parser = new DOMParser();
  var frame = document.createElement('iframe');
  document.body.appendChild(frame);
  function build(text) {
    if (!/noscript/i.test(text)) {
      return Promise.resolve(read(parser.parseFromString(text, 'text/html')));
    }
    var doc = frame.contentDocument;
    doc.open();
    doc.write(text);
    doc.close();
    return Promise.resolve(read(doc));
  }
  window.__tamvelSuite.build = build;
  window.__tamvelSuite.run = function (pairs) {
    window.__tamvelSuite.done = false;
    Promise.all(pairs.map(function (pair) {
      return Promise.all([build(pair[0]), build(pair[1])]);
    })).then(function (results) {
      // Trees only where they differ: the rest need not cross over.
      window.__tamvelSuite.results = results.map(function (both) {
        if (both[0].tree === both[1].tree) {
          both[0].tree = both[1].tree = '';
        }
        return both;
      });
      window.__tamvelSuite.done = true;
    });
  };
})();
true;
)JS";

QVariant evaluate(QWebEnginePage &page, const QString &script)
{
    return runPageScript(&page, script, QWebEngineScript::ApplicationWorld, 60000);
}

struct Html5libMarks : ::testing::Test
{
    QWebEnginePage page;

    void SetUp() override
    {
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        // Nothing loads and no script of a document runs; scripting stays on
        // for the parser.
        page.setHtml(QStringLiteral("<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
                                    "content=\"default-src 'none'\"></head><body></body></html>"),
                     QUrl(QStringLiteral("about:blank")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, kLastResortWaitMs));
        ASSERT_TRUE(evaluate(page, QString::fromUtf8(harness)).toBool());
        // A document's script does not run, and noscript holds text as with scripting on.
        const QVariantList probe = build({{QStringLiteral("<noscript><p>x</p></noscript><script>document.title = 'ran'</script>"),
                                           QString()}});
        ASSERT_EQ(probe.size(), 1);
        const QVariantMap built = probe.at(0).toList().value(0).toMap();
        ASSERT_NE(built.value(QStringLiteral("title")).toString(), QStringLiteral("ran"));
        ASSERT_TRUE(built.value(QStringLiteral("tree")).toString().contains(QStringLiteral("\"<p>x</p>\"")))
            << built.value(QStringLiteral("tree")).toString().toStdString();
    }

    // Each pair built as [unmarked, marked].
    QVariantList build(const QList<std::pair<QString, QString>> &pairs)
    {
        QJsonArray list;
        for (const auto &[plain, marked] : pairs)
            list.append(QJsonArray{plain, marked});
        evaluate(page, QStringLiteral("window.__tamvelSuite.run(")
                           + QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) + u')');
        EXPECT_TRUE(QTest::qWaitFor([&] { return evaluate(page, QStringLiteral("window.__tamvelSuite.done")).toBool(); },
                                    kLastResortWaitMs));
        return evaluate(page, QStringLiteral("window.__tamvelSuite.results")).toList();
    }
};

// The key of this run's loads.
SourceElements::LoadMarks loadOf(const QString &text)
{
    return {QByteArray("the suite's load"), SourceElements::stamp(text)};
}

// The document as a load of the preview carries it: its marks filled.
QString markedForALoad(const QString &text)
{
    const QString placeholder = QStringLiteral("s0u1i2t3e4p5l6a7");
    QByteArray bytes = SourceElements::marked(text, placeholder).toUtf8();
    SourceElements::fillMarks(bytes, placeholder.toLatin1(), loadOf(text));
    return QString::fromUtf8(bytes);
}

// Elements the tree builder makes with no start tag of their own; a p and a
// br of the end tags "</p>" and "</br>" too.
bool isImplied(const QString &name, const QString &text)
{
    static const QStringList always{QStringLiteral("html"), QStringLiteral("head"), QStringLiteral("body"),
                                    QStringLiteral("tbody"), QStringLiteral("tr"), QStringLiteral("colgroup")};
    return always.contains(name) || ((name == u"p" || name == u"br") && text.contains(QStringLiteral("</") + name, Qt::CaseInsensitive));
}

} // namespace

TEST_F(Html5libMarks, TheMarkedCopyBuildsTheSameDomWithEachElementItsOwnNumber)
{
    const QList<Document> documents = suiteDocuments();
    ASSERT_GT(documents.size(), 1500);
    int failures = 0;
    qsizetype elements = 0;
    qsizetype textsRead = 0;
    qsizetype found = 0;
    constexpr qsizetype batch = 100;
    for (qsizetype from = 0; from < documents.size(); from += batch) {
        QList<std::pair<QString, QString>> pairs;
        for (qsizetype i = from; i < std::min(documents.size(), from + batch); ++i)
            pairs.append({documents.at(i).text, markedForALoad(documents.at(i).text)});
        const QVariantList results = build(pairs);
        ASSERT_EQ(results.size(), pairs.size());
        for (qsizetype i = 0; i < results.size(); ++i) {
            const Document &document = documents.at(from + i);
            const std::string where = QStringLiteral("%1 #%2").arg(document.file).arg(document.number).toStdString();
            const QVariantList both = results.at(i).toList();
            const QVariantMap plain = both.value(0).toMap();
            const QVariantMap marked = both.value(1).toMap();
            bool fine = plain.value(QStringLiteral("tree")) == marked.value(QStringLiteral("tree"));
            EXPECT_EQ(plain.value(QStringLiteral("tree")).toString().toStdString(),
                      marked.value(QStringLiteral("tree")).toString().toStdString())
                << where << "\n" << document.text.toStdString();
            const QList<SourceElements::Token> tags = SourceElements::startTags(document.text);
            const QList<QStringList> made = SourceElements::madeOf(document.text);
            QHash<QString, qsizetype> carriers; // by mark value
            for (const QVariant &entry : marked.value(QStringLiteral("marks")).toList()) {
                const QStringList mark = entry.toStringList();
                SourceElements::Mark read = SourceElements::readMark(mark.value(1), loadOf(document.text));
                const auto ordinal = SourceElements::ordinalOf(document.text, read);
                const QString own = ordinal && *ordinal < tags.size() ? tags.at(*ordinal).name : QString();
                const bool named = own == mark.value(0) || (own == u"image" && mark.value(0) == u"img");
                fine = fine && named;
                EXPECT_TRUE(named) << where << ": a " << mark.value(0).toStdString() << " marked "
                                   << mark.value(1).toStdString() << " ("
                                   << own.toStdString() << ")\n"
                                   << document.text.toStdString();
                if (!named)
                    continue;
                ++carriers[mark.value(1).left(SourceElements::markBodySize + SourceElements::markCodeSize)];
                // The text the parser gave it is one the source reading gives its tag's elements.
                ++elements;
                const QStringList texts = made.value(*ordinal);
                const bool textRead = std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) {
                    return PageText::collapsed(text) == PageText::collapsed(mark.value(2));
                });
                textsRead += textRead ? 1 : 0;
                EXPECT_TRUE(textRead) << where << ": the " << mark.value(0).toStdString() << " #" << *ordinal
                                      << " holds \"" << mark.value(2).toStdString() << "\"; the reading gives \""
                                      << texts.join(u'|').toStdString() << "\"\n" << document.text.toStdString();
                // And the locator finds it again by its mark, text checked.
                ReportedElement reported;
                reported.tag = mark.value(0);
                reported.elementID = mark.value(3);
                reported.className = mark.value(4);
                reported.text = mark.value(2);
                read.made = SourceElements::Mark::Made{mark.value(3), mark.value(4), mark.value(2)};
                reported.sourceMark = read;
                const auto place = ElementLocator::locate(reported, document.text);
                // The one html and body take a later tag's attributes too: the id is another tag's then.
                const bool merged = (reported.tag == u"html" || reported.tag == u"body")
                    && std::count_if(tags.cbegin(), tags.cend(), [&](const SourceElements::Token &tag) {
                           return tag.name == reported.tag;
                       }) > 1;
                const bool located = merged || (place && place->start == tags.at(*ordinal).start);
                found += located ? 1 : 0;
                EXPECT_TRUE(located) << where << ": the " << mark.value(0).toStdString() << " #" << *ordinal
                                     << " isn't found again\n" << document.text.toStdString();
            }
            // No mark carried more often than the reading says the parser makes it.
            for (auto it = carriers.cbegin(); it != carriers.cend(); ++it) {
                const SourceElements::Mark read = SourceElements::readMark(it.key(), loadOf(document.text));
                const qsizetype allowed = it.key().mid(9, 2).toInt(nullptr, 16);
                const bool within = allowed == 0 || it.value() <= allowed;
                fine = fine && within;
                EXPECT_TRUE(within) << where << ": mark " << it.key().toStdString() << " (#" << read.ordinal << ") on "
                                    << it.value() << " elements, " << allowed << " allowed\n"
                                    << document.text.toStdString();
            }
            for (const QString &name : marked.value(QStringLiteral("unmarked")).toStringList()) {
                const bool implied = isImplied(name, document.text);
                fine = fine && implied;
                EXPECT_TRUE(implied) << where << ": an unmarked " << name.toStdString() << "\n"
                                     << document.text.toStdString();
            }
            failures += fine ? 0 : 1;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << documents.size() << " documents";
    EXPECT_EQ(textsRead, elements) << "texts read as the parser puts them";
    EXPECT_EQ(found, elements) << "elements found again by their marks";
}

// A stylesheet link put where the source reading says the parser ends the
// head is the head's, the rest of the document as it was: not in a script's
// or a textarea's text, not before the doctype (the mode stays the page's).
TEST_F(Html5libMarks, ALinkWhereTheHeadEndsIsTheHeadsAndChangesNothingElse)
{
    const QList<Document> documents = suiteDocuments();
    int failures = 0;
    constexpr qsizetype batch = 100;
    for (qsizetype from = 0; from < documents.size(); from += batch) {
        QList<std::pair<QString, QString>> pairs;
        for (qsizetype i = from; i < std::min(documents.size(), from + batch); ++i) {
            const QString &text = documents.at(i).text;
            const PageText::HeadEnd end = PageText::headEnd(text);
            pairs.append({text, QString(text).insert(end.at, QStringLiteral("<link rel=\"stylesheet\" href=\"tamvel-probe.css\">\n"))});
        }
        const QVariantList results = build(pairs);
        ASSERT_EQ(results.size(), pairs.size());
        for (qsizetype i = 0; i < results.size(); ++i) {
            const Document &document = documents.at(from + i);
            const QVariantMap without = results.at(i).toList().value(0).toMap();
            const QVariantMap with = results.at(i).toList().value(1).toMap();
            const bool fine = with.value(QStringLiteral("probeInHead")).toBool()
                && with.value(QStringLiteral("compat")) == without.value(QStringLiteral("compat"))
                && with.value(QStringLiteral("plain")) == without.value(QStringLiteral("plain"));
            failures += fine ? 0 : 1;
            EXPECT_TRUE(fine) << document.file.toStdString() << " #" << document.number << ": in the head "
                              << with.value(QStringLiteral("probeInHead")).toBool() << ", "
                              << with.value(QStringLiteral("compat")).toString().toStdString() << " for "
                              << without.value(QStringLiteral("compat")).toString().toStdString() << "\n"
                              << pairs.at(i).second.toStdString() << "\n"
                              << without.value(QStringLiteral("plain")).toString().toStdString() << "\n--\n"
                              << with.value(QStringLiteral("plain")).toString().toStdString();
        }
    }
    EXPECT_EQ(failures, 0) << "of " << documents.size() << " documents";
}

namespace {

// Reads each document as the suite's harness does, and says where the
// elements carrying a marker (in an attribute, or a script's or a style's
// text) stand: "head" (the head's child), "body" (an HTML element inside
// the body), "template" (in a template's content) or "elsewhere". The tree
// without them is given too.
const char *probeHarness = R"JS(
(function () {
  var parser = new DOMParser();
  var frame = document.createElement('iframe');
  document.body.appendChild(frame);
  function isProbe(element, marker) {
    for (var i = 0; i < element.attributes.length; i++) {
      if (element.attributes[i].value.indexOf(marker) >= 0) { return true; }
    }
    return (element.localName === 'script' || element.localName === 'style') &&
      element.textContent.indexOf(marker) >= 0;
  }
  // Texts on either side of a probe read as one, as they did without it.
  function walk(node, depth, out, marker, probes, inTemplate) {
    var text = '';
    var flush = function () {
      if (text.trim()) { out.push(depth + '"' + text.trim() + '"'); }
      text = '';
    };
    for (var child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 1) {
        if (isProbe(child, marker)) { probes.push({ element: child, inTemplate: inTemplate }); continue; }
        flush();
        out.push(depth + '<' + (child.namespaceURI || '') + ' ' + child.localName + '>');
        if (child.localName === 'template' && child.content) {
          walk(child.content, depth + '  ', out, marker, probes, true);
        }
        walk(child, depth + '  ', out, marker, probes, inTemplate);
      } else if (child.nodeType === 3) {
        text += child.data;
      }
    }
    flush();
  }
  function read(doc, marker) {
    var out = [], probes = [];
    walk(doc, '', out, marker, probes, false);
    var where = probes.map(function (probe) {
      var element = probe.element;
      if (probe.inTemplate) { return 'template'; }
      if (element.parentNode === doc.head) { return 'head'; }
      if (doc.body && doc.body.contains(element) && element.namespaceURI === 'http://www.w3.org/1999/xhtml') {
        return 'body';
      }
      return 'elsewhere';
    });
    return { plain: out.join('\n'), compat: doc.compatMode, where: where.join(',') };
  }
  function parsed(text, marker) {
    if (!/noscript/i.test(text)) { return read(parser.parseFromString(text, 'text/html'), marker); }
    var doc = frame.contentDocument;
    doc.open();
    doc.write(text);
    doc.close();
    return read(doc, marker);
  }
  // Each item [before, after, marker]: both read.
  window.__tamvelProbes = function (items) {
    return items.map(function (item) { return [parsed(item[0], item[2]), parsed(item[1], item[2])]; });
  };
})();
true;
)JS";

// Pages whose scripts, templates and comments hold the end tags as text.
QList<Document> endTagsAsText()
{
    const QStringList pages{
        // A print window written by a script of the body: the last "</head>" is the script's.
        QStringLiteral("<!doctype html><html><head><title>Shop</title></head><body><p>Order</p>\n<script>\n"
                       "function print() { var w = window.open(); w.document.write('<html><head><style>p{}</style>"
                       "</head><body>' + document.body.innerHTML + '</body></html>'); }\n</script>\n</body></html>"),
        // The same in the head, before the head's own end tag.
        QStringLiteral("<!DOCTYPE html>\n<head>\n<script>var shell = \"<head></head><body></body>\";</script>\n"
                       "</head>\n<body>\n<p>x</p>\n</body>"),
        // No end tags of its own: the parser ends the head at the body's first text.
        QStringLiteral("<!doctype html><meta charset=utf-8><script>document.write('</head><body>')</script>"
                       "<title>t</title>Hello<script>var end = '</body></html>';</script>"),
        // A template and a comment that hold them.
        QStringLiteral("<!doctype html><html><head><template></head><body></template><!-- </head> -->"
                       "<link rel=icon href=i.png></head><body><div><!-- </body> --><p>x</div>"
                       "<template></body></template></body></html>"),
        // A script after the page's end writes them; a textarea and a title show them.
        QStringLiteral("<!doctype html><html><head><title></head></title></head><body><textarea></body></textarea>"
                       "</body></html><script>document.write('</body>')</script>"),
    };
    QList<Document> documents;
    for (qsizetype i = 0; i < pages.size(); ++i)
        documents.append({QStringLiteral("end tags as text"), int(i), pages.at(i)});
    return documents;
}

} // namespace

// Every insertion the app makes into a page's text is placed by the parser's
// reading (PageText::headEnd and bodyEnd): the preview's stylesheets,
// scripts and reference badges, the panel's stylesheet link (which Visual
// Edit's style writes use too), and the agent's links to shared files (which
// its runs for the chat, Visual Edit and the quick edit make). Over every
// html5lib document and pages that write end tags as text, each lands in the
// parsed head or body, once, and the rest of the document (script texts
// included) is as it was; a writer that finds no place writes nothing.
TEST_F(Html5libMarks, EveryInsertionLandsWhereTheParserPutsTheHeadAndBodyAndTouchesNothingElse)
{
    ASSERT_TRUE(evaluate(page, QString::fromUtf8(probeHarness)).toBool());
    const QString marker = QStringLiteral("tamvel-probe");
    struct Written
    {
        QString before; // what the page is read as without the insertion
        std::optional<QString> after;
    };
    struct Writer
    {
        const char *name;
        const char *where;
        std::function<Written(const QString &)> write;
    };
    using namespace CanvasPreviewBuilder;
    const auto previewFile = [](const QString &path, TarnProjectLanguage language, const QString &content) {
        return PreviewFile{{QUuid::createUuid(), path, path, language, content}, content};
    };
    const auto previewAdding = [&](const PreviewFile &added) {
        return [=](const QString &text) {
            const PreviewFile shown = previewFile(QStringLiteral("index.html"), TarnProjectLanguage::html, text);
            const InlinedPage page = inlineStylesheetsAndScripts(shown, {shown, added}, {});
            const QString before = wrapInFullDocument(text);
            return Written{before, page.addedPaths.isEmpty() ? std::nullopt : std::optional(page.html)};
        };
    };
    const QList<Writer> writers{
        {"the preview's stylesheet", "head",
         previewAdding(previewFile(QStringLiteral("tamvel-probe.css"), TarnProjectLanguage::css, QStringLiteral("p{}")))},
        {"the preview's script", "body",
         previewAdding(previewFile(QStringLiteral("tamvel-probe.js"), TarnProjectLanguage::javascript,
                                   QStringLiteral("var shown = 1;")))},
        {"the preview's reference badges", "body",
         [](const QString &text) {
             const QString badged = buildReferenceBadgeScript(
                 text, {{QStringLiteral("tamvel-probe-badge"), PreviewReferenceIssueKind::imageMissing, QStringLiteral("a.png"), {}}});
             return Written{text, badged == text ? std::nullopt : std::optional(badged)};
         }},
        {"the panel's stylesheet link", "head",
         [](const QString &text) {
             const auto operation = PropertiesStylesheetLocator::stylesheetLinkOperation(
                 QStringLiteral("tamvel-probe.css"), text, QStringLiteral("index.html"));
             return Written{text, operation ? std::optional(operation->content) : std::nullopt};
         }},
        {"the agent's stylesheet link", "head",
         [](const QString &text) {
             return Written{text, StructuredCodeAgent::withHeadElement(
                                      QStringLiteral("<link rel=\"stylesheet\" href=\"tamvel-probe.css\">"), text)};
         }},
        {"the agent's script", "body",
         [](const QString &text) {
             const QString written =
                 StructuredCodeAgent::withBodyElement(QStringLiteral("<script src=\"tamvel-probe.js\"></script>"), text);
             return Written{text, written == text ? std::nullopt : std::optional(written)};
         }},
    };

    const QList<Document> documents = suiteDocuments() + endTagsAsText();
    int failures = 0;
    int placed = 0;
    constexpr qsizetype batch = 50;
    for (qsizetype from = 0; from < documents.size(); from += batch) {
        QJsonArray items;
        QList<std::pair<qsizetype, const Writer *>> asked;
        for (qsizetype i = from; i < std::min(documents.size(), from + batch); ++i) {
            for (const Writer &writer : writers) {
                const Written written = writer.write(documents.at(i).text);
                if (!written.after)
                    continue;
                items.append(QJsonArray{written.before, *written.after, marker});
                asked.append({i, &writer});
            }
        }
        const QVariantList results = evaluate(page, QStringLiteral("window.__tamvelProbes(")
                                                        + QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact))
                                                        + u')')
                                         .toList();
        ASSERT_EQ(results.size(), asked.size());
        for (qsizetype k = 0; k < results.size(); ++k) {
            const Document &document = documents.at(asked.at(k).first);
            const Writer &writer = *asked.at(k).second;
            const QVariantMap without = results.at(k).toList().value(0).toMap();
            const QVariantMap with = results.at(k).toList().value(1).toMap();
            const bool fine = with.value(QStringLiteral("where")).toString() == QLatin1String(writer.where)
                && with.value(QStringLiteral("compat")) == without.value(QStringLiteral("compat"))
                && with.value(QStringLiteral("plain")) == without.value(QStringLiteral("plain"));
            ++placed;
            failures += fine ? 0 : 1;
            EXPECT_TRUE(fine) << writer.name << ", " << document.file.toStdString() << " #" << document.number
                              << ": in " << with.value(QStringLiteral("where")).toString().toStdString() << "\n"
                              << items.at(k).toArray().at(1).toString().toStdString() << "\n--\n"
                              << without.value(QStringLiteral("plain")).toString().toStdString() << "\n--\n"
                              << with.value(QStringLiteral("plain")).toString().toStdString();
        }
    }
    EXPECT_EQ(failures, 0) << "of " << placed << " insertions";
    // Each writer found a place in most documents: the table is not empty by accident.
    EXPECT_GT(placed, documents.size() * 4);
}
