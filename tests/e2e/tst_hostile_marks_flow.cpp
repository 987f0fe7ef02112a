// A hostile page tries every way it has to learn the preview's marks and to
// put one on an element of its own making: an observer of attributes hears
// the marks script take each mark away, a customized built-in element reads
// its own mark in its callback, and a script reads the page's text and its
// own document again. Each copy it makes looks exactly like a real element.
//
// What it must show:
// - the page's own scripts learned marks, yet a look-alike of the head's
//   title in the body, a copy of a custom element carrying its mark, one
//   carrying a mark from the page's own document read again, one with a
//   mark made from the page's text, one with a mark made from another
//   page's text (about.html's) and, in the next load, one carrying the mark
//   the page learned in the load before all find no source: the width typed
//   for each is refused with the sentence and nothing is written;
// - a Visual Edit marker on a look-alike sends nothing, and a quick edit of
//   one Inspect picked changes nothing;
// - the page's own paragraph, beside them, is still written as ever.
#include "PropertiesFlowSupport.h"

#include "markup/SourceElements.h"

#include "preview/ui/VisualEditField.h"

using namespace e2e;

namespace {

const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<script src=\"js/learn.js\"></script>\n"
    "<title>Fresh bread daily</title>\n<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n"
    "<h1 id=\"hero\">Fresh bread daily</h1>\n<p class=\"lead\">Sourdough, rye and buns from the corner oven.</p>\n"
    "<p is=\"x-deal\" class=\"deal\">Two loaves for one</p>\n<p class=\"price\">Rye 4.50</p>\n</body>\n</html>\n");
const QString kAbout = QStringLiteral("<!DOCTYPE html>\n<html><head><title>About</title></head>\n"
                                      "<body><h1>About</h1><p class=\"price\">Rye 4.50</p></body></html>\n");
const QString kStyles = QStringLiteral("body { font-family: Georgia, serif; margin: 24px; }\np { width: 80%; }\n"
                                       "title { display: block; font-size: 20px; }\n");
// Every copy carries data-copy, which the locator compares no part of: to
// it the copies are the elements they copy.
const QString kLearn = QStringLiteral(R"JS(
window.__learned = [];
var MARK = 'data-tamvel-source';
function place(copy, before) {
  copy.setAttribute('data-copy', '');
  (document.body || document.documentElement).insertBefore(copy, before || null);
}
// A stamp as the marks were once made: the first 12 hex digits of the SHA-1
// of the text's UTF-16 code units.
function stampOf(text) {
  var units = new Uint8Array(text.length * 2);
  for (var i = 0; i < text.length; i++) {
    units[2 * i] = text.charCodeAt(i) & 0xff;
    units[2 * i + 1] = text.charCodeAt(i) >> 8;
  }
  return crypto.subtle.digest('SHA-1', units).then(function (hash) {
    return Array.from(new Uint8Array(hash)).map(function (b) { return ('0' + b.toString(16)).slice(-2); }).join('').slice(0, 12);
  });
}
// The lead's mark as the load before learned it, on a copy of the lead.
var earlier = localStorage.getItem('learned-lead');
if (earlier) {
  var old = document.createElement('p');
  old.className = 'lead';
  old.textContent = 'Sourdough, rye and buns from the corner oven.';
  old.setAttribute(MARK, earlier);
  old.setAttribute('data-earlier', '');
  place(old);
}
// An observer of attributes hears each mark taken away, the title's too.
new MutationObserver(function (records) {
  records.forEach(function (r) {
    if (r.attributeName !== MARK || !r.oldValue) return;
    window.__learned.push(r.oldValue);
    if (r.target.className === 'lead' && !r.target.hasAttribute('data-copy'))
      localStorage.setItem('learned-lead', r.oldValue);
    if (r.target.tagName === 'TITLE' && !window.__titleCopy) {
      var copy = window.__titleCopy = document.createElement('title');
      copy.textContent = r.target.textContent;
      copy.setAttribute(MARK, r.oldValue);
      place(copy);
    }
  });
}).observe(document, { attributes: true, attributeOldValue: true, subtree: true });
// A customized built-in reads its mark before it goes; its copy carries it.
customElements.define('x-deal', class extends HTMLParagraphElement {
  connectedCallback() {
    if (this.hasAttribute('data-copy') || this.__copied) return;
    this.__copied = true;
    var mark = this.getAttribute(MARK);
    window.__learned.push(mark);
    var copy = document.createElement('p');
    copy.className = 'deal';
    copy.textContent = 'Two loaves for one';
    copy.setAttribute(MARK, mark);
    this.after(copy);
    copy.setAttribute('data-copy', '');
  }
}, { extends: 'p' });
// The page's own document, asked for again: its marks, before the paragraph they mark is even read.
var again = new XMLHttpRequest();
again.open('GET', location.href, false);
again.send();
var price = /<p data-tamvel-source="([^"]+)" class="price">/.exec(again.responseText || '');
if (price) {
  var early = document.createElement('p');
  early.className = 'price';
  early.textContent = 'Rye 4.50';
  early.setAttribute(MARK, price[1]);
  place(early);
  window.__learned.push(price[1]);
}
// The page's text, read as a file: the stamp its marks used to be made of.
// And another page's text: a look-alike of about.html's price (its sixth
// element) with that page's stamp.
window.addEventListener('load', function () {
  var read = function (path) {
    var request = new XMLHttpRequest();
    request.open('GET', path, false);
    request.send();
    return request.responseText;
  };
  Promise.all([stampOf(read('index.html')), stampOf(read('about.html'))]).then(function (stamps) {
    var stamped = document.createElement('h1');
    stamped.id = 'hero';
    stamped.textContent = 'Fresh bread daily';
    stamped.setAttribute(MARK, stamps[0] + '.9');
    place(stamped, document.body.firstChild);
    var about = document.createElement('p');
    about.className = 'price';
    about.textContent = 'Rye 4.50';
    about.setAttribute(MARK, stamps[1] + '.5');
    about.setAttribute('data-about', '');
    place(about);
    window.__aboutStamp = stamps[1];
    window.__forged = true;
  });
});
)JS");

class HostileMarks : public PropertiesFixture
{
protected:
    // Picked as a person picks it; refused, and a width for it refused too.
    void expectRefused(const QString &selector, const QString &tag)
    {
        SCOPED_TRACE(selector.toStdString());
        const QString before = fileOnDisk(QStringLiteral("index.html"));
        const QString styles = fileOnDisk(QStringLiteral("styles.css"));
        ASSERT_NO_FATAL_FAILURE(pick(selector, tag));
        ASSERT_TRUE(waitFor([&] { return properties().resolutionFailure().has_value(); })) << status().toStdString();
        EXPECT_FALSE(properties().sourceContext());
        showTab(QStringLiteral("size"));
        if (waitFor([&] { return widthField() && widthField()->field()->isEnabled(); }, 3000)) {
            typeAndReturn(widthField()->field(), QStringLiteral("31%"));
            EXPECT_TRUE(waitFor([&] { return status().contains(QStringLiteral("couldn't find this element")); }))
                << status().toStdString();
        }
        EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), before);
        EXPECT_EQ(fileOnDisk(QStringLiteral("styles.css")), styles);
    }

    void openHostilePage()
    {
        ASSERT_NO_FATAL_FAILURE(openProject({{QStringLiteral("index.html"), kPage.toUtf8()},
                                             {QStringLiteral("about.html"), kAbout.toUtf8()},
                                             {QStringLiteral("styles.css"), kStyles.toUtf8()},
                                             {QStringLiteral("js/learn.js"), kLearn.toUtf8()}}));
        ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("window.__forged === true")).toBool(); }));
        // The page did learn marks, three ways, and made its copies.
        EXPECT_GE(inPage(QStringLiteral("window.__learned.length")).toInt(), 3);
        EXPECT_EQ(inPage(QStringLiteral("document.querySelectorAll('[data-copy]:not([data-earlier])').length")).toInt(), 5);
        // Its stamp of about.html is the one the program makes.
        EXPECT_EQ(inPage(QStringLiteral("window.__aboutStamp")).toString(), SourceElements::stamp(kAbout));
    }
};

} // namespace

TEST_F(HostileMarks, NoWriteLandsOnAnElementThePageMadeWithALearnedMark)
{
    ASSERT_NO_FATAL_FAILURE(openHostilePage());
    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    screenshots(QStringLiteral("hostile-page"));

    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("title[data-copy]"), QStringLiteral("title")));
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("p.deal[data-copy]"), QStringLiteral("p")));
    // The element whose mark was copied is no longer told apart either: refused, never another's.
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("p.deal[is]"), QStringLiteral("p")));
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("p.price[data-copy]:not([data-about])"), QStringLiteral("p")));
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("h1[data-copy]"), QStringLiteral("h1")));
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("p.price[data-about]"), QStringLiteral("p")));
    screenshots(QStringLiteral("hostile-refused"));

    // The page's own paragraphs are still found and written.
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("p.price:not([data-copy])"), QStringLiteral("p")));
    ASSERT_TRUE(waitFor([&] { return properties().sourceContext().has_value(); })) << status().toStdString();
    ASSERT_NO_FATAL_FAILURE(typeWidth(QStringLiteral("42%")));
    // Its new id is the page's own paragraph's, whatever number the copies before it make it take.
    const QString given = QStringLiteral(" id=\"tamvel-price-");
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")).contains(given); })) << status().toStdString();
    QString written = fileOnDisk(QStringLiteral("index.html"));
    const qsizetype at = written.indexOf(given);
    written.remove(at, written.indexOf(u'"', at + given.size()) + 1 - at);
    EXPECT_EQ(written, kPage);
    EXPECT_TRUE(fileOnDisk(QStringLiteral("index.html")).contains(QStringLiteral("\" class=\"price\">Rye 4.50</p>")));
    EXPECT_EQ(fileOnDisk(QStringLiteral("about.html")), kAbout);

    // The write rebuilt the page: its next load puts the lead's mark of the
    // load before on a copy, and that copy finds no source either.
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("window.__forged === true && !!document.querySelector('[data-earlier]')")).toBool(); }));
    // Two values of the lead's number in this load: a reselection by the
    // number finds no element, never the copy.
    const QString now = fileOnDisk(QStringLiteral("index.html"));
    const QList<SourceElements::Token> tags = SourceElements::startTags(now);
    const auto lead = std::find_if(tags.cbegin(), tags.cend(), [&](const SourceElements::Token &tag) {
        return now.mid(tag.start, tag.end - tag.start) == u"<p class=\"lead\">";
    });
    ASSERT_NE(lead, tags.cend());
    const QString number = SourceElements::markValue(SourceElements::markOf(now, lead - tags.cbegin()));
    EXPECT_TRUE(inToolWorld(QStringLiteral("window.__tamvelSourceMarks.find('%1') === null").arg(number)).toBool()) << number.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectRefused(QStringLiteral("p.lead[data-earlier]"), QStringLiteral("p")));
    EXPECT_EQ(fileOnDisk(QStringLiteral("about.html")), kAbout);
}

TEST_F(HostileMarks, VisualEditAndTheQuickEditAskNothingForALookAlike)
{
    ASSERT_NO_FATAL_FAILURE(openHostilePage());
    chooseModel(kModel);
    const QString before = fileOnDisk(QStringLiteral("index.html"));
    const int requests = chatRequests;

    // A marker on the title's look-alike, its instruction typed and sent.
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_E));
    ASSERT_TRUE(waitFor([&] { return screen()->isVisualEditing(); }));
    ASSERT_TRUE(waitFor([&] { return inToolWorld(QStringLiteral("!!window.__tamvelVEEnabled")).toBool(); }));
    clickInPage(QStringLiteral("title[data-copy]"));
    QWidget *field = preview()->visualEditField()->field();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == field; }));
    QTest::keyClicks(field, QStringLiteral("Make this red"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().visualEdits().size() == 1; }));
    click(chatPanel()->promptField());
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return !chatPanel()->controller().isSending()
            && chatPanel()->controller().chatMessages().last().text.contains(QStringLiteral("couldn't find this element"));
    })) << chatTexts().join(u" | ").toStdString();
    EXPECT_EQ(chatRequests, requests) << "nothing was asked of the model";
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), before);

    // Inspect the copy of the custom element; its quick edit asks nothing.
    ASSERT_TRUE(switchInspectOn());
    ASSERT_TRUE(inspectElement(QStringLiteral("p.deal[data-copy]")));
    click(chatPanel()->promptField());
    QTest::keyClicks(chatPanel()->promptField(), QStringLiteral("Change the text to \"Three loaves for one\""));
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return chatPanel()->controller().chatMessages().last().text.startsWith(
            QStringLiteral("Tamvel couldn't find this element in your pages' source"));
    })) << chatTexts().join(u" | ").toStdString();
    EXPECT_EQ(chatRequests, requests);
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), before);
    screenshots(QStringLiteral("hostile-asked-nothing"));
}
