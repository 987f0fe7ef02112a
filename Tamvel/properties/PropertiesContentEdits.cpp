/*
 * Changes the text, icon, attributes and image of the picked element, both in the live page and in
 * the project's source. An edit looks up the element's place in the current page text, builds the
 * new full text and commits it; an empty list of notes means success, and otherwise the first note
 * is the message to show. Because commits and the file dialog suspend, the code afterwards checks
 * that this object still exists, and compares the selection's handle before it updates the
 * element's recorded place.
 */
#include "properties/PropertiesContentEdits.h"

#include "markup/ElementMarkup.h"
#include "properties/IconMarkup.h"
#include "properties/ProjectImageFiles.h"
#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesMarkupWriter.h"
#include "properties/PropertiesPageScript.h"
#include "properties/PropertiesProjectFront.h"
#include "properties/PropertiesStylesheetLocator.h"
#include "properties/PropertiesViewState.h"
#include "properties/PropertyValueChecks.h"
#include "workspace/PageStylesheets.h"

#include <QFileInfo>
#include <QSet>

namespace {

const QString couldNotFind = QStringLiteral("Tamvel couldn't find this element in your source files.");
const QString noProjectFolder = QStringLiteral("Open a project folder before uploading images.");
const QString updatedText = QStringLiteral("Updated text");

bool isGlyph(char32_t scalar) { return IconMarkup::isIconGlyphScalar(scalar); }

QString couldNotLocateIn(const QString &path)
{
    return QStringLiteral("Tamvel couldn't locate this element's markup in ") + path + u'.';
}

// The lambda copies its values because the returned function outlives the references passed in
// here.
std::function<QString(const QString &)> applyingIcon(PropertiesIconKind kind, const QString &value,
                                                    PropertiesIconPosition position, const QString &markup)
{
    return [=](const QString &inner) {
        return PropertiesContentEdits::applyingIconToInnerMarkup(inner, kind, value, position, markup);
    };
}

std::function<QString(const QString &)> replacingText(const QString &text)
{
    return [text](const QString &inner) { return ElementMarkup::replacingDirectText(text, inner); };
}

} // namespace

PropertiesContentEdits::PropertiesContentEdits(PropertiesEditedElement &element, const PropertiesProjectFront &project,
                                               PropertiesViewState &view, PropertiesHost *host)
    : m_element(element)
    , m_project(project)
    , m_view(view)
    , m_host(host)
{
}

// Distinguishes an element whose source changed underneath it from one that was not found at all.
QString PropertiesContentEdits::lostOrNotFound() const
{
    return m_element.resolutionFailure() == PropertiesResolutionFailure::changedInSource
        ? letGoStatus()
        : couldNotFind;
}

std::optional<PropertiesProjectFront::PageText> PropertiesContentEdits::elementPage() const
{
    const std::optional<PickedElement> &context = m_element.sourceContext();
    return context ? m_project.pageText(context->fileID) : std::nullopt;
}

// The parameters are taken by value so that they live in the coroutine's own frame while the
// commit is pending. The operation carries the old page text along with the new one. The element
// is told that a write begins before the commit starts.
QCoro::Task<QStringList> PropertiesContentEdits::writePage(PropertiesProjectFront::PageText page, QString newText,
                                                           QString summary)
{
    m_element.writeBegun();
    AIFileOperations writing;
    writing.append(AIFileOperation{page.file.path, newText, page.text});
    co_return co_await m_project.commit(writing, summary);
}

// Taken before a suspension and compared after it, this tells whether the user has picked another
// element in the meantime.
std::optional<QString> PropertiesContentEdits::editedHandle() const
{
    return m_element.selection() ? std::optional(m_element.selection()->handle) : std::nullopt;
}

// Replaces what stands between the element's start and end tags with the result of rewrite. The
// returned list is empty both after a successful commit and when rewrite changed nothing;
// otherwise it holds the reasons, which the caller has to show.
QCoro::Task<QStringList> PropertiesContentEdits::writeElementInner(QString summary,
                                                                   std::function<QString(const QString &)> rewrite)
{
    // The place is looked up afresh because the text may have changed since the element was
    // picked; the offsets below must match the page text read next.
    m_element.findSourceAgain();
    const std::optional<PropertiesProjectFront::PageText> page = elementPage();
    if (!page)
        co_return QStringList{lostOrNotFound()};
    const std::optional<QString> editing = editedHandle();
    const auto span = PropertiesMarkupWriter::elementSpan(*m_element.sourceContext(), page->text);
    if (!span)
        co_return QStringList{couldNotLocateIn(page->file.path)};
    const qsizetype start = span->innerRange.start;
    const qsizetype length = span->innerRange.end - span->innerRange.start;
    const QString inner = page->text.mid(start, length);
    const QString newInner = rewrite(inner);
    // An unchanged inner text makes no commit, so it leaves no empty change set behind.
    if (newInner == inner)
        co_return QStringList{};
    QString newText = page->text;
    newText.replace(start, length, newInner);
    // The object can be destroyed while the commit is pending. The weak pointer lives in the
    // coroutine frame, so it can be tested without touching any member.
    const std::weak_ptr<int> alive = m_alive;
    const QStringList notes = co_await writePage(*page, newText, summary);
    if (alive.expired())
        co_return notes;
    // Another element picked meanwhile keeps its own place.
    if (notes.isEmpty() && editedHandle() == editing) {
        // The edit lies behind the start of the element, so that start is the same offset in the
        // new text as in the old.
        m_element.sourceWritten(newText, span->fullRange.start);
        m_element.markupWritten();
    }
    co_return notes;
}

// Shows the text in the page at once and writes the source afterwards, so the user does not wait
// for the commit.
QCoro::Task<void> PropertiesContentEdits::setText(QString text)
{
    if (!m_element.selection())
        co_return;
    // Read before the first suspension, since the selection may be another one by the time the old
    // text is needed.
    const QString before = m_element.selection()->text;
    m_element.patchPage(PropertiesPageScript::setTextScript(text));
    const QString summary = QStringLiteral("Changed text on ") + selectionDisplayLabel(*m_element.selection());
    // The handle is compared again before the old text is put back; without that, a refused write
    // could overwrite the text of an element picked later.
    const std::optional<QString> editing = editedHandle();
    const std::weak_ptr<int> alive = m_alive;
    const QStringList notes = co_await writeElementInner(summary, replacingText(text));
    if (alive.expired())
        co_return;
    // A text that was not written does not stay in the page.
    if (!notes.isEmpty() && editedHandle() == editing)
        m_element.patchPage(PropertiesPageScript::setTextScript(before));
    m_view.showStatus(notes.isEmpty() ? updatedText : notes.first());
}

QCoro::Task<void> PropertiesContentEdits::setIcon(PropertiesIconKind kind, QString value, PropertiesIconPosition position)
{
    if (!m_element.selection())
        co_return;
    // The same markup goes to the page and into the source, which keeps the two alike.
    const QString markup = IconMarkup::iconMarkup(kind, value);
    m_element.patchPage(
        PropertiesPageScript::setIconScript(markup, IconMarkup::rawValue(position), IconMarkup::rawValue(kind)));
    const QString word =
        kind == PropertiesIconKind::none ? QStringLiteral("Removed icon") : QStringLiteral("Updated icon");
    const QString summary = word + QStringLiteral(" on ") + selectionDisplayLabel(*m_element.selection());
    const std::weak_ptr<int> alive = m_alive;
    const QStringList notes = co_await writeElementInner(summary, applyingIcon(kind, value, position, markup));
    if (alive.expired())
        co_return;
    m_view.showStatus(notes.isEmpty() ? word : notes.first());
}

// An icon is either a glyph character within the element's direct text or markup beside it. Each
// branch clears the other form before it applies its own, so that switching from one kind to the
// other does not leave two icons.
QString PropertiesContentEdits::applyingIconToInnerMarkup(const QString &inner, PropertiesIconKind kind,
                                                          const QString &value, PropertiesIconPosition position,
                                                          const QString &markup)
{
    using namespace PropertiesMarkupWriter;
    using ElementMarkup::directText;
    using ElementMarkup::replacingDirectText;
    if (kind == PropertiesIconKind::glyph) {
        // Empty markup takes out an icon element first; the glyph is then composed with the text
        // that remains.
        const QString base = settingIconMarkup(QString(), PropertiesIconPosition::leading, inner);
        const QString text = directText(base);
        const QString newText = composingGlyphText(value, position, text, isGlyph);
        return replacingDirectText(newText, base);
    }
    const QString text = directText(inner);
    const QString stripped = removingIconGlyphs(text, isGlyph).trimmed();
    // The text is replaced only if stripping or trimming changed it; otherwise the inner markup
    // passes through untouched.
    const QString base = stripped == text ? inner : replacingDirectText(stripped, inner);
    return settingIconMarkup(markup, position, base);
}

QCoro::Task<void> PropertiesContentEdits::setAttribute(QString name, QString value, bool skipPage)
{
    (void)co_await writeAttribute(name, value, skipPage); // its refusal is shown
}

// Writes one attribute into the element's opening tag and returns the refusal's sentence on
// failure. With skipPage the live page is neither patched nor restored, for callers that have
// already shown something else there. A tag that already has the value counts as success, without
// a commit or a status.
QCoro::Task<Result<void, QString>> PropertiesContentEdits::writeAttribute(QString name, QString value, bool skipPage)
{
    m_element.findSourceAgain();
    if (!m_element.sourceContext()) {
        if (m_element.selection())
            m_view.showStatus(lostOrNotFound());
        co_return Unexpected(lostOrNotFound());
    }
    // The check comes before the page is patched, so a rejected value does not appear there.
    if (const auto checked = PropertyValueChecks::checkAttribute(name, value); !checked) {
        m_view.showStatus(checked.error().sentence);
        co_return Unexpected(checked.error().sentence);
    }
    if (!skipPage)
        m_element.patchPage(PropertiesPageScript::setAttributeScript(name, value));
    // A value that was not written does not stay in the page.
    const QString before = m_element.selection() ? m_element.selection()->attributes.value(name) : QString();
    const std::optional<QString> editing = editedHandle();
    // Uses this object's members through its captures, so it may be called only while the object
    // exists. The old value goes back only into the element that was being edited.
    const auto refused = [&](const QString &sentence) {
        if (!skipPage && editedHandle() == editing)
            m_element.patchPage(PropertiesPageScript::setAttributeScript(name, before));
        return Unexpected(sentence);
    };
    const std::optional<PropertiesProjectFront::PageText> page = elementPage();
    if (!page)
        co_return refused(couldNotFind);
    const auto tag = PropertiesAttributeWriter::openingTagOf(*m_element.sourceContext(), page->text);
    if (!tag) {
        const QString message = QStringLiteral("Tamvel couldn't find this element's tag in ") + page->file.path + u'.';
        m_view.showStatus(message);
        co_return refused(message);
    }
    const QString newTag = ElementMarkup::settingAttribute(name, value, tag->text);
    if (newTag == tag->text)
        co_return {};
    QString newText = page->text;
    // Only the tag's own range is replaced: for {10, 25}, the 15 units from offset 10 give way to
    // the new tag, which may be longer or shorter.
    newText.replace(tag->range.start, tag->range.end - tag->range.start, newTag);
    const QString summary = QStringLiteral("Set ") + name + QStringLiteral(" on ") + tag->tagName;
    const std::weak_ptr<int> alive = m_alive;
    const QStringList notes = co_await writePage(*page, newText, summary);
    // With the object gone, the result comes from the notes alone; neither the page nor the status
    // may be touched.
    if (alive.expired()) {
        if (!notes.isEmpty())
            co_return Unexpected(notes.first());
        co_return {};
    }
    if (!notes.isEmpty()) {
        m_view.showStatus(notes.first());
        co_return refused(notes.first());
    }
    // Another element picked meanwhile keeps its own place.
    if (editedHandle() == editing) {
        // The tag still starts at the same offset, as only text from there on was replaced.
        m_element.sourceWritten(newText, tag->range.start);
        m_element.attributeWritten(name, value);
    }
    m_view.showStatus(QStringLiteral("Set ") + name);
    co_return {};
}

// For "pages/about.html" this is "pages"; for "index.html", which has no slash, it is empty, as it
// is when the page cannot be read.
QString PropertiesContentEdits::selectedPageFolder() const
{
    const std::optional<PropertiesProjectFront::PageText> page = elementPage();
    if (!page)
        return {};
    const qsizetype slash = page->file.path.lastIndexOf(u'/');
    return slash < 0 ? QString() : page->file.path.left(slash);
}

std::optional<QUrl> PropertiesContentEdits::resolveImageURL(const QString &source) const
{
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Web and data addresses are complete in themselves; other sources are taken as relative to
    // the page's folder and must lead to a place inside the project.
    if (trimmed.startsWith(QLatin1String("http")) || trimmed.startsWith(QLatin1String("data:"))) {
        const QUrl url(trimmed);
        if (!url.isValid())
            return std::nullopt;
        return url;
    }
    const QString path = PageStylesheets::resolveRelativePath(trimmed, selectedPageFolder());
    return ProjectImageFiles::projectFileURL(m_project.projectRootURL(), path);
}

// Tells apart two kinds of nothing: an empty string means the tag was read and lacks the attribute
// or has it empty, while no value means the tag could not be read.
std::optional<QString> PropertiesContentEdits::writtenAttribute(const QString &name) const
{
    // Another element's context until the new element's source is found.
    if (!m_element.sourceContext() || !m_element.selection() || !m_element.sourceIsCurrent())
        return std::nullopt;
    const std::optional<PropertiesProjectFront::PageText> page = elementPage();
    if (!page)
        return std::nullopt;
    const auto tag = PropertiesAttributeWriter::openingTagOf(*m_element.sourceContext(), page->text);
    // A different tag name at the recorded place means that another element stands there now, so
    // its attributes must not be reported as this one's.
    if (!tag || tag->tagName != m_element.selection()->tag.toLower())
        return std::nullopt;
    return ElementMarkup::attributeValue(name, tag->text).value_or(QString());
}

QCoro::Task<void> PropertiesContentEdits::setImageSource(QString path)
{
    (void)co_await writeImageSource(path); // its refusal is shown
}

// Points the element at a picture given by its project path. The page shows the picture's data
// directly, while the source gets an address relative to the page.
QCoro::Task<Result<void, QString>> PropertiesContentEdits::writeImageSource(QString path)
{
    const std::optional<PropertiesProjectFront::PageText> page = elementPage();
    if (!page)
        co_return Unexpected(couldNotFind);
    const QString relative = PropertiesStylesheetLocator::relativeHref(page->file, path);
    if (const std::optional<QString> data = ProjectImageFiles::imageDataURL(path, m_project.projectRootURL())) {
        m_element.patchPage(PropertiesPageScript::setAttributeScript(QStringLiteral("src"), *data));
        // Browsers prefer srcset to src, so the old candidates would hide the new picture if they
        // stayed.
        m_element.patchPage(PropertiesPageScript::setAttributeScript(QStringLiteral("srcset"), QString()));
    }
    Result<void, QString> sourceSet;
    const std::weak_ptr<int> alive = m_alive;
    // An element without srcset is left without it, which also saves a second commit.
    if (m_element.selection() && m_element.selection()->attributes.contains(QStringLiteral("srcset"))) {
        sourceSet = co_await writeAttribute(QStringLiteral("srcset"), QString(), false);
        if (alive.expired())
            co_return sourceSet;
    }
    // This write finds the source and reads the page again, so it builds on the text the srcset
    // write left behind. The page is skipped because it already shows the data address, which the
    // relative one would replace.
    Result<void, QString> source = co_await writeAttribute(QStringLiteral("src"), relative, true);
    // A failure of src is reported first; if src succeeded, the result is that of srcset, which is
    // success when it was not written.
    co_return source ? sourceSet : source;
}

// Lets the user choose a picture, copies it into the project and makes it the element's source.
// The project folder and its write access are checked before the dialog opens, so nobody picks a
// file in vain.
QCoro::Task<void> PropertiesContentEdits::uploadImage()
{
    const std::optional<QUrl> root = m_project.projectRootURL();
    if (!root) {
        m_view.showStatus(noProjectFolder);
        co_return;
    }
    // The copy would reach the folder outside the change sets, which refuse a read-only one themselves.
    if (const std::optional<QString> reason = m_project.readOnlyReason()) {
        m_view.showStatus(*reason);
        co_return;
    }
    if (!m_host)
        co_return;
    const std::weak_ptr<int> open = m_alive;
    auto choosing = m_host->chooseImageFile();
    const std::optional<QString> chosen = co_await std::move(choosing);
    // Nothing chosen ends the upload silently.
    if (open.expired() || !chosen)
        co_return;
    if (!QFileInfo(*chosen).isReadable()) {
        m_view.showStatus(QStringLiteral("Tamvel could not read that file."));
        co_return;
    }
    const QString folder = ProjectImageFiles::projectImagesFolder(m_project.projectFiles());
    // Paths are collected in lowercase so that "Images/Logo.PNG" also blocks "images/logo.png",
    // which is the same file on a case-insensitive disk.
    QSet<QString> taken;
    for (const TarnProjectFile &file : m_project.projectFiles())
        taken.insert(file.path.toLower());
    const ProjectImageCopyResult result = ProjectImageFiles::copyImageIntoProject(*chosen, root, folder, taken);
    if (result.error) {
        if (result.error->kind == ProjectImageError::Kind::noProjectFolder)
            m_view.showStatus(noProjectFolder);
        else
            m_view.showStatus(QStringLiteral("Couldn't copy that image: ") + result.error->message);
        co_return;
    }
    // A source write that failed keeps its message: the page shows the new
    // picture, but the files do not have it.
    const std::weak_ptr<int> alive = m_alive;
    // The copy is made first because the page needs its final path, which may differ from the
    // chosen file's name. If this write fails, the copied file stays in the project.
    const Result<void, QString> written = co_await writeImageSource(result.path);
    if (alive.expired())
        co_return;
    // The picture reached the folder outside a change set: the project is read again.
    m_project.reloadFromDisk();
    // Shown last, so it replaces the status that the attribute write has set, such as "Set src".
    if (!written)
        m_view.showStatus(written.error());
    else
        m_view.showStatus(QStringLiteral("Added ") + result.path);
}
