/*
 * Turns a whole model reply into file operations, rejections, plan titles and display text.
 * parseCompleteReply runs the text through ReplyGrammar, which calls WholeReplyReader back for
 * each text line and block. File and edit blocks are accepted as they end, and so are untagged
 * blocks with a path in the text before them; the remaining untagged blocks wait until result(),
 * when nameUntaggedCodeBlocks knows which paths the reply has used. Every write passes through
 * accept, which checks it and records it in the shared snapshot, so later blocks see what earlier
 * ones wrote.
 */
#include "chat/CompleteReplyParser.h"
#include "workspace/ProjectPaths.h"

#include "markup/PageText.h"

#include "chat/EditHunks.h"
#include "chat/ReplyFormat.h"
#include "chat/ReplyGrammar.h"
#include "platform/PlainNames.h"
#include "platform/TextUtil.h"

#include <QRegularExpression>

namespace CompleteReplyParser {

namespace {

const QString kUnsavedCodeNote = QStringLiteral(
    "\n\nTamvel received some code without file names attached, so part of it couldn't be saved automatically. Try "
    "asking again, or split the request into smaller pieces.");

// Looks only at the last path component, so a dot in a folder name doesn't count. "js/app.min.JS"
// gives "js"; a name whose only dot is the first character, such as ".htaccess", gives an empty
// string.
QString extensionOf(const QString &path)
{
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

QList<TarnProjectFile> snapshotFiles(const ProjectFileSnapshotPtr &snapshot)
{
    return snapshot ? snapshot->files() : QList<TarnProjectFile>{};
}

} // namespace

// Keeps a block from being written to a file of another kind. An empty or unlisted language can't
// contradict the path and is accepted. The comparisons are case-sensitive and expect a lower-case
// language.
bool extensionMatchesLanguage(const QString &language, const QString &path)
{
    const QString e = extensionOf(path);
    if (language.isEmpty())
        return true;
    if (language.contains(QLatin1String("html")))
        return e == QLatin1String("html") || e == QLatin1String("htm");
    if (language == QLatin1String("css") || language == QLatin1String("scss") || language == QLatin1String("sass"))
        return e == QLatin1String("css");
    if (language == QLatin1String("js") || language == QLatin1String("mjs") || language.contains(QLatin1String("javascript")))
        return e == QLatin1String("js") || e == QLatin1String("mjs");
    if (language == QLatin1String("json"))
        return e == QLatin1String("json");
    return true;
}

// The nearest non-blank line above the block decides alone; earlier lines are not tried when it
// fails. With language css, "Here is css/site.css:" gives "css/site.css", while a line naming two
// files gives nothing, since either could be meant.
std::optional<QString> inferPathFromPrecedingText(const QStringList &pendingLines, const QString &language)
{
    static const QRegularExpression pathPattern(
        QStringLiteral("([A-Za-z0-9_\\-./]+\\.(?:html?|css|js|mjs|json|svg|txt|md))"),
        QRegularExpression::CaseInsensitiveOption);
    for (qsizetype i = pendingLines.size() - 1; i >= 0; --i) {
        const QString &line = pendingLines.at(i);
        if (TextUtil::trimmedWhitespaceAndNewlines(line).isEmpty())
            continue;
        QStringList matches;
        auto it = pathPattern.globalMatch(line);
        while (it.hasNext())
            matches.append(it.next().captured(1));
        if (matches.size() != 1)
            return std::nullopt;
        const auto path = ReplyFormat::cleanFencePath(matches.first());
        if (!path || !extensionMatchesLanguage(language, *path))
            return std::nullopt;
        return path;
    }
    return std::nullopt;
}

// Gives a file only when the project holds exactly one of that language. With two stylesheets the
// choice would be a guess, so the result is nullopt, as it is for languages other than HTML, CSS
// and JavaScript.
std::optional<TarnProjectFile> matchProjectFileForLanguage(const QString &language, const QList<TarnProjectFile> &files)
{
    std::optional<TarnProjectLanguage> wanted;
    if (language.contains(QLatin1String("html")))
        wanted = TarnProjectLanguage::html;
    else if (language == QLatin1String("css") || language == QLatin1String("scss") || language == QLatin1String("sass"))
        wanted = TarnProjectLanguage::css;
    else if (language == QLatin1String("js") || language == QLatin1String("mjs") || language.contains(QLatin1String("javascript")))
        wanted = TarnProjectLanguage::javascript;
    if (!wanted)
        return std::nullopt;
    std::optional<TarnProjectFile> found;
    for (const TarnProjectFile &file : files) {
        if (file.language != *wanted)
            continue;
        if (found)
            return std::nullopt;
        found = file;
    }
    return found;
}

bool isHTMLCodeBlock(const QString &language, const QString &code)
{
    return language.contains(QLatin1String("html")) || PageText::holdsDocumentStart(code);
}

// usedPaths must hold lower-cased paths, because names that differ only in case count as the same.
// If "styles.css" is taken the next try is "styles-2.css", then "styles-3.css"; the extension
// stays last so that the file keeps its type.
QString uniqueFileName(const QString &name, const QSet<QString> &usedPaths)
{
    if (!usedPaths.contains(name.toLower()))
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(extension);
        if (!usedPaths.contains(candidate.toLower()))
            return candidate;
    }
}

// HTML is tested first because a document start in the code outweighs the label. The look at the
// first character comes after the known labels, so it decides only for blocks whose language none
// of them matched.
QString defaultFileNameForBlock(const QString &language, const QString &code, const QSet<QString> &usedPaths)
{
    QString name;
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(code);
    if (isHTMLCodeBlock(language, code))
        name = QStringLiteral("index.html");
    else if (language == QLatin1String("css") || language == QLatin1String("scss") || language == QLatin1String("sass")
             || language == QLatin1String("less"))
        name = QStringLiteral("styles.css");
    else if (language == QLatin1String("javascript") || language == QLatin1String("js"))
        name = QStringLiteral("script.js");
    else if (language == QLatin1String("json"))
        name = QStringLiteral("data.json");
    else if (trimmed.startsWith(u'{') || trimmed.startsWith(u'['))
        name = QStringLiteral("data.json");
    else
        name = QStringLiteral("script.js");
    return uniqueFileName(name, usedPaths);
}

// Can return an empty string, for instance for a title without Latin letters or digits, and the
// caller must then supply a name. "Our Team & Jobs" loses the "&", and skipping the empty part
// between the two spaces gives "our-team-jobs".
QString slugFromTitle(const QString &title)
{
    const QString lower = TextUtil::trimmedWhitespaceAndNewlines(title).toLower();
    if (lower.contains(QLatin1String("home")))
        return QStringLiteral("index");
    QString kept;
    for (QChar c : lower) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ' || c == u'-')
            kept.append(c);
    }
    return kept.split(u' ', Qt::SkipEmptyParts).join(u'-');
}

QString htmlFileNameForBlock(const QString &code, int index, const QSet<QString> &usedPaths)
{
    QString stem;
    if (const auto title = PageText::titleText(code))
        stem = slugFromTitle(*title);
    // index counts from 0 and the file name from 1: the first untitled page becomes "index.html",
    // the third "page-3.html".
    if (stem.isEmpty())
        stem = index == 0 ? QStringLiteral("index") : QStringLiteral("page-%1").arg(index + 1);
    return uniqueFileName(stem + QStringLiteral(".html"), usedPaths);
}

// Returns fewer operations than blocks when some can't be named, and the caller relies on that
// count to tell the person. It writes nothing itself.
AIFileOperations nameUntaggedCodeBlocks(const QList<UntaggedBlock> &blocks, const AIFileOperations &operations,
                                        const ProjectFileSnapshotPtr &snapshot)
{
    if (blocks.isEmpty())
        return {};
    QSet<QString> usedPaths;
    for (const AIFileOperation &operation : operations)
        usedPaths.insert(operation.path.toLower());
    const QList<TarnProjectFile> files = snapshotFiles(snapshot);

    AIFileOperations produced;
    QList<UntaggedBlock> unnamed;
    for (const UntaggedBlock &block : blocks) {
        const auto file = matchProjectFileForLanguage(block.language, files);
        // A project file is given to one block at most. If "styles.css" is the only stylesheet and
        // two CSS blocks arrive, the first takes it and the second stays unnamed; should it be the
        // only one left, it becomes "styles-2.css".
        if (file && !usedPaths.contains(file->path.toLower())) {
            usedPaths.insert(file->path.toLower());
            produced.append({file->path, block.code, std::nullopt});
        } else {
            unnamed.append(block);
        }
    }
    if (unnamed.isEmpty())
        return produced;
    if (unnamed.size() == 1) {
        const UntaggedBlock &block = unnamed.first();
        produced.append({defaultFileNameForBlock(block.language, block.code, usedPaths), block.code, std::nullopt});
        return produced;
    }
    // Several unnamed blocks get names only when all of them are HTML, where titles can tell pages
    // apart. A single block of another kind leaves the whole group unnamed.
    for (const UntaggedBlock &block : unnamed) {
        if (!isHTMLCodeBlock(block.language, block.code))
            return produced;
    }
    for (qsizetype i = 0; i < unnamed.size(); ++i) {
        const QString name = htmlFileNameForBlock(unnamed.at(i).code, int(i), usedPaths);
        // Recorded at once so that the next page can't get the same name: two pages titled "Team"
        // become "team.html" and "team-2.html".
        usedPaths.insert(name.toLower());
        produced.append({name, unnamed.at(i).code, std::nullopt});
    }
    return produced;
}

QString summarizeFileOperations(const AIFileOperations &operations)
{
    if (operations.isEmpty())
        return QStringLiteral("I didn't have anything to add to that.");
    QStringList lines;
    for (const AIFileOperation &operation : operations)
        lines.append(QStringLiteral("• ") + PlainNames::plain(operation.path));
    return QStringLiteral("Updated:\n") + lines.join(u'\n');
}

namespace {

// What the grammar finds in the whole reply, turned into operations,
// rejections and the text for the person.
class WholeReplyReader : public ReplyGrammar::Listener
{
public:
    // Snapshot and check are kept as references, so both must outlive the reader.
    WholeReplyReader(const ProjectFileSnapshotPtr &snapshot, const RejectionCheck &check)
        : m_snapshot(snapshot)
        , m_check(check)
    {
    }

    // Call it once, after the grammar has reported the end: it accepts the waiting blocks, and a
    // second call would accept them again.
    ParsedReply result()
    {
        flush();
        const AIFileOperations named = nameUntaggedCodeBlocks(m_untagged, m_operations, m_snapshot);
        for (const AIFileOperation &operation : named)
            accept(operation.path, operation.content);

        // Built after the waiting blocks were accepted, so that a reply without any prose lists
        // those files too.
        QString displayText = TextUtil::trimmedWhitespaceAndNewlines(m_paragraphs.join(u'\n'));
        if (displayText.isEmpty())
            displayText = summarizeFileOperations(m_operations);
        // Three waiting blocks with one named give 1 < 3, so the note is added. A block cut off
        // before its closing fence never joined the list and is remembered by the flag instead.
        if (m_cutOffUntagged || named.size() < m_untagged.size())
            displayText += kUnsavedCodeNote;

        ParsedReply parsed;
        parsed.result = ChatSendResult{displayText, m_operations, std::nullopt, m_planTitles};
        parsed.blockingRejections = m_rejections;
        return parsed;
    }

private:
    void textLine(const QString &line) override { m_pending.append(line); }

    void blockOpened(const ReplyGrammar::Block &block) override
    {
        // Has to run before flush, which empties the pending lines the path is looked for in.
        // Since each opened block flushes, only text after the previous block can name this one.
        if (block.kind == ReplyGrammar::State::untagged)
            m_inferredPath = inferPathFromPrecedingText(m_pending, block.language);
        flush();
    }

    // Closed blocks alone are used. An unclosed file or edit becomes a rejection, because its
    // missing end would otherwise be lost from the person's file; an unclosed plan is dropped
    // silently. A later closed plan replaces an earlier one.
    void blockEnded(const ReplyGrammar::Block &block) override
    {
        switch (block.kind) {
        case ReplyGrammar::State::plan:
            if (block.closed)
                m_planTitles = ReplyFormat::parsePlanTitles(block.lines.join(u'\n'));
            return;
        case ReplyGrammar::State::file:
            if (!block.closed) {
                m_rejections.append(block.path + QStringLiteral(
                    " ended before its closing code fence, so Tamvel discarded the incomplete file instead of writing a "
                    "truncated version."));
                return;
            }
            accept(block.path, ReplyFormat::cutAtInnerFence(block.lines.join(u'\n')));
            return;
        case ReplyGrammar::State::edit:
            if (!block.closed) {
                m_rejections.append(block.path + QStringLiteral(
                    " ended before its closing code fence, so Tamvel discarded the incomplete edit."));
                return;
            }
            applyEdit(block);
            return;
        case ReplyGrammar::State::untagged:
            takeUntagged(block);
            return;
        case ReplyGrammar::State::text:
            return;
        }
    }

    void applyEdit(const ReplyGrammar::Block &block)
    {
        const auto hunks = EditHunks::parseEditBlockHunks(ReplyFormat::cutAtInnerFence(block.lines.join(u'\n')));
        // The snapshot already contains the writes accepted earlier in this reply, so a second
        // edit of the same file applies on top of the first. Without a snapshot there is no
        // current text to edit.
        const auto current = m_snapshot ? m_snapshot->snapshotContentForPath(block.path) : std::nullopt;
        const QString target = targetPathFor(block.path);
        const EditHunkOutcome outcome = EditHunks::applyEditHunks(hunks, current);
        if (!outcome.applied())
            m_rejections.append(target + u' ' + outcome.reason + u'.');
        else
            accept(target, *outcome.text);
    }

    void takeUntagged(const ReplyGrammar::Block &block)
    {
        // Taken and cleared before the early returns, so that a path found for this block can't
        // stick to another.
        const std::optional<QString> inferred = std::exchange(m_inferredPath, std::nullopt);
        if (!block.closed) {
            m_cutOffUntagged = true;
            return;
        }
        const QString code = ReplyFormat::cutAtInnerFence(block.lines.join(u'\n'));
        if (TextUtil::trimmedWhitespaceAndNewlines(code).isEmpty())
            return;
        // A block with an inferred path is accepted at once, in reply order; the others wait until
        // the reply's own paths are known.
        if (inferred)
            accept(*inferred, code);
        else
            m_untagged.append({block.language, code});
    }

    void flush()
    {
        if (!m_pending.isEmpty()) {
            m_paragraphs.append(m_pending.join(u'\n'));
            m_pending.clear();
        }
    }

    // When the snapshot finds a file for the path, that file's own path replaces the spelling used
    // in the reply; otherwise the path is kept as it came.
    QString targetPathFor(const QString &path) const
    {
        if (m_snapshot) {
            if (const TarnProjectFile *file = m_snapshot->fileForWrite(path))
                return file->path;
        }
        return path;
    }

    // The path is resolved first, so the check judges the file that would really be written. A
    // refused operation adds its error to the rejections and leaves the snapshot untouched, so
    // later edits don't build on it. An empty check lets the operation pass.
    void accept(const QString &path, const QString &content)
    {
        const AIFileOperation operation{targetPathFor(path), content, std::nullopt};
        if (m_check) {
            if (const auto checked = m_check(operation); !checked) {
                m_rejections.append(checked.error());
                return;
            }
        }
        // Changes the snapshot the caller passed in, not a private copy: after parsing it holds
        // this reply's accepted writes.
        if (m_snapshot)
            m_snapshot->applyWrite(operation.path, operation.content);
        m_operations.append(operation);
    }

    const ProjectFileSnapshotPtr &m_snapshot;
    const RejectionCheck &m_check;
    QStringList m_pending;
    QStringList m_paragraphs;
    AIFileOperations m_operations;
    QStringList m_rejections;
    QList<UntaggedBlock> m_untagged;
    QStringList m_planTitles;
    std::optional<QString> m_inferredPath;
    bool m_cutOffUntagged = false;
};

} // namespace

// The order matters: the last line without a line feed is fed by hand, then the grammar is told of
// the end, and only then is the result read, so that any callback still to come reaches the reader
// first.
ParsedReply parseCompleteReply(const QString &replyText, const ProjectFileSnapshotPtr &snapshot,
                               const RejectionCheck &check)
{
    WholeReplyReader reader(snapshot, check);
    ReplyGrammar grammar(reader, ReplyGrammar::TaggedCloser::readAgain, true);
    grammar.feed(replyText);
    // Every piece between line feeds is a line, an empty last one too.
    grammar.handleLine(grammar.takeRest());
    grammar.endOfReply();
    return reader.result();
}

} // namespace CompleteReplyParser
