#!/usr/bin/env python3
"""Checks the rules of the house that a compiler can't: wiring by interfaces
and signals, one road to the disk, one place that reads markup text, no
process-wide state that tests set, the app's services passed down, no event
loop inside a change set's work, one clock, and the folders linked in their
documented order.
Prints each breach and exits 1 when there is any."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "Tamvel"
breaches = []

# Views and controllers take their wiring at construction or as signals: no
# public std::function member in their headers.
WIRED = re.compile(r"(Controller|Coordinator|Actions|Menus|Overlay|View|Panel|Sheet|Window|Bar|Toolbar|Handle|Preview)\b")
member = re.compile(r"^\s*std::function<.*>\s+\w+\s*(\{[^}]*\}|=[^;]*)?;\s*(//.*)?$")
for header in sorted(root.rglob("*.h")):
    wired_file = "/ui/" in str(header) or WIRED.search(header.stem)
    if not wired_file:
        continue
    access = []  # stack of (kind, current access, brace depth)
    depth = 0
    pending = None
    for number, line in enumerate(header.read_text(encoding="utf-8").splitlines(), 1):
        stripped = line.strip()
        opening = re.match(r"^(class|struct)\s+(\w+\s+)?\w+[^;]*$", stripped)
        if opening and not stripped.endswith(";"):
            pending = "public" if opening.group(1) == "struct" else "private"
            # A type nested in a private part is private as a whole.
            if access and access[-1][0] != "public":
                pending = "private"
        for char in line:
            if char == "{":
                depth += 1
                if pending:
                    access.append([pending, depth])
                    pending = None
            elif char == "}":
                if access and access[-1][1] == depth:
                    access.pop()
                depth -= 1
        if access:
            label = re.match(r"^(public|private|protected)\s*(slots)?\s*:", stripped)
            if label:
                access[-1][0] = label.group(1)
            elif access[-1][0] == "public" and access[-1][1] == depth and member.match(line):
                breaches.append(f"{header}:{number}: public std::function member: {stripped}")

# One road from an edit to the disk.
for source in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    relative = source.relative_to(root).as_posix()
    if relative.startswith(("workspace/", "properties/")):
        continue
    if "commitPendingChangeSet" in source.read_text(encoding="utf-8"):
        breaches.append(f"{source}: reaches commitPendingChangeSet outside the change sets")

# Regular expressions over markup live in markup/ only. A pattern is taken
# for one over markup when its text names a tag, an attribute or a CSS form.
MARKUP_TEXT = re.compile(r"<[a-zA-Z!/\[]|href|src|class|style|url\\?\(|@import")
# Patterns whose angle brackets are not markup.
NOT_MARKUP = {
    "chat/ReplyFormat.cpp": "placeholders such as <name> in a reply's file path",
}
literal = re.compile(r'QStringLiteral\("((?:[^"\\]|\\.)*)"\)|QLatin1String\("((?:[^"\\]|\\.)*)"\)')
for source in sorted(root.rglob("*.cpp")):
    relative = source.relative_to(root).as_posix()
    if relative.startswith("markup/") or relative in NOT_MARKUP:
        continue
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        if "QRegularExpression" not in line:
            continue
        for match in literal.finditer(line):
            if MARKUP_TEXT.search(match.group(1) or match.group(2) or ""):
                breaches.append(f"{source}:{number}: a regular expression over markup outside markup/: {line.strip()}")

# Markup is read in markup/ only: no other source looks for a tag's "<" or a
# tag written out ("<body", "</head>"), nor walks a stylesheet's braces. What
# looks like it but reads no page or stylesheet is listed with why.
TAG_SCAN = re.compile(r"""\b(?:indexOf|lastIndexOf|contains|startsWith|endsWith|count)\(\s*(?:\w+,\s*)?"""
                      r"""(?:QStringLiteral\(|QLatin1String\(|QLatin1StringView\(|u8?)?"</?[a-zA-Z!]"""
                      r"""|(?:last)?[iI]ndexOf\(\s*(?:u'<'|QLatin1Char\('<'\)|QChar\(u?'<'\))"""
                      r"""|[!=]=\s*(?:u'<'|QLatin1Char\('<'\))""")
BRACE_SCAN = re.compile(r"""[iI]ndexOf\(\s*(?:u'[{}]'|QLatin1Char\('[{}]'\))|[!=]=\s*(?:u'[{}]'|QLatin1Char\('[{}]'\))""")
NOT_MARKUP_SCANS = {
    "chat/ReplyFormat.cpp": "placeholders such as <name> in a reply's file path",
    "editor/CodeCleanupCss.cpp": "Clean Up lays a stylesheet out character by character",
    "editor/CodeCleanupJson.cpp": "JSON, not markup",
    "editor/CodeCleanupScript.cpp": "Clean Up lays a script out character by character",
    "properties/PropertyValueChecks.cpp": "a typed value may hold no brace or \"<\" that would leave its declaration",
    "quickedit/QuickEditSnippetRewrite.cpp": "the element's place opens a tag, which markup then reads",
    "workspace/ModelOutputGuards.cpp": "a written stylesheet or script closes every brace it opens; no rule is read",
    "workspace/ModelOutputGuardsScript.cpp": "markup written inside a script (JSX), not a page's tag",
}
for source in sorted(root.rglob("*.cpp")):
    relative = source.relative_to(root).as_posix()
    if relative.startswith("markup/") or relative in NOT_MARKUP_SCANS:
        continue
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        if TAG_SCAN.search(line):
            breaches.append(f"{source}:{number}: a tag looked for outside markup/: {line.strip()}")
        if BRACE_SCAN.search(line):
            breaches.append(f"{source}:{number}: a stylesheet's braces walked outside markup/: {line.strip()}")
for key in sorted(NOT_MARKUP_SCANS):
    if not (root / key).exists():
        breaches.append(f"{key}: listed as reading no markup but no longer there")

# Nothing a test sets lingers in the process: no seam named for tests, and
# every mutable static of the program's libraries is the program's own (a
# cache or lock it fills, or one of the design's process-wide instances),
# listed here with why, so a new one is a decision, not an accident. What a
# test replaces is passed at construction or read from the test's settings.
SHARED = "the process's one instance, made and changed by the program"
CACHE = "a cache or lock the program fills itself"
PROGRAM_STATICS = {
    "agent/AgentResources.cpp:cache": CACHE,
    "chat/ChatSession.cpp:lock": CACHE,
    "chat/ChatSession.cpp:sequences": CACHE,
    "chat/ChatSession.cpp:counter": CACHE,
    "chat/ProjectContextManifest.cpp:names": CACHE,
    "chat/ui/AttachmentBubbleRow.cpp:cache": CACHE,
    "models/ModelDiscoveryController.cpp:machine": "the stateless real machine",
    "models/OllamaClient.cpp:windows": CACHE,
    "platform/HttpClient.cpp:watcher": "the tests' one look at every outside request as it starts, to shrink its "
                                       "bounds; the program never sets it",
    "platform/HttpConnectivity.cpp:connectivity": SHARED,
    "platform/KeychainStore.cpp:worker": SHARED,
    "platform/MainThreadHangWatchdog.cpp:instance": SHARED,
    "platform/NotificationCenter.cpp:center": SHARED,
    "platform/Settings.cpp:settings": "each thread's handle on the one settings file",
    "platform/WebAuthSession.cpp:waiter": "the one browser sign-in a process waits for",
    "platform/WebAuthSession.cpp:sentence": "why this process's sign-in callbacks can't arrive, set at start-up "
                                            "(the single-instance test still sets and restores it)",
    "platform/ui/FocusRing.cpp:ring": SHARED,
    "platform/ui/FocusRing.cpp:installed": SHARED,
    "platform/ui/SymbolIcon.cpp:loaded": CACHE,
    "platform/ui/SymbolIcon.cpp:icons": CACHE,
    "platform/ui/SymbolIcon.cpp:pixmaps": CACHE,
    "platform/ui/Theme.cpp:patterns": CACHE,
    "platform/ui/WindowRegistry.cpp:registry": SHARED,
    "preview/CanvasPreviewBuilder.cpp:cache": CACHE,
    "preview/LivePreviewController.cpp:pool": "the preview builds' own threads, which give way to the window's",
    "properties/PropertiesImageLoader.cpp:loader": SHARED,
    "properties/ui/PropertiesColorPanel.cpp:shared": SHARED,
    "publish/ProjectZipExporter.cpp:guard": CACHE,
    "publish/git/GitCommandRunner.cpp:lastAnswer": "the identity git gave for the configuration files as they were, asked again when they change",
    "publish/ProjectZipExporter.cpp:locks": CACHE,
    "publish/hosting/HostingProviders.cpp:netlify": "a stateless provider description",
    "publish/hosting/HostingProviders.cpp:vercel": "a stateless provider description",
    "publish/hosting/HostingProviders.cpp:githubPages": "a stateless provider description",
    "publish/hosting/HostingProviders.cpp:cloudflarePages": "a stateless provider description",
    "publish/server/SFTPClient.cpp:threads": SHARED,
    "publish/ui/RenderPreviewExporter.cpp:exports": "the exports running, kept alive until they end",
    "workspace/FileChangeSetCommit.cpp:mutex": CACHE,
    "workspace/OpenDirectory.cpp:pool": SHARED,
}
MUTABLE_STATIC = re.compile(r"^\s*(?:inline\s+)?static\s+(?!const\b|constexpr\b|inline\s+const\b)(?P<rest>.+)$")


def without_templates(text):
    kept, depth = [], 0
    for char in text:
        if char == "<":
            depth += 1
        elif char == ">" and depth:
            depth -= 1
        elif not depth:
            kept.append(char)
    return "".join(kept)


listed = set()
for source in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    relative = source.relative_to(root).as_posix()
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        if re.search(r"\b\w+For(Testing|Tests)\b", line):
            breaches.append(f"{source}:{number}: a seam set by tests: {line.strip()}")
        found = MUTABLE_STATIC.match(line)
        if not found:
            continue
        head = re.split(r"[={;]", without_templates(found.group("rest")))[0]
        if "(" in head:  # a function
            continue
        name = re.findall(r"\w+", head)[-1]
        key = f"{relative}:{name}"
        listed.add(key)
        if key not in PROGRAM_STATICS:
            breaches.append(f"{source}:{number}: a mutable static the program doesn't own alone: {line.strip()}")
for key in sorted(set(PROGRAM_STATICS) - listed):
    breaches.append(f"{key}: listed as the program's own static but no longer there")

# The app's services are made once by TamvelApp and passed down at
# construction: none of their types offers a process-wide instance, no default
# argument reads one, and only TamvelApp (and the hang watchdog, which runs
# before and beside it) makes the system's clock.
PASSED_DOWN = ["Clock", "SystemClock", "ReferenceDate", "ProjectContext", "AccountServiceClient", "TamvelAccountStore",
               "ProductSession", "AccountProductSession", "ModelDiscoveryController", "FigmaAuthSession",
               "HostingTokens", "HostingSiteSettings", "HostingOAuthSession", "HostingStores", "AppServices"]
instance_accessor = re.compile(r"\bstatic\s+(?:const\s+)?(" + "|".join(PASSED_DOWN) + r")\s*[&*]\s*\w+\s*\(")
default_instance = re.compile(r"\w\s*[&*]?\s*\w+\s*=\s*&?\s*[A-Z]\w*::(?:shared|real)\(\)\s*[,)]")
SYSTEM_CLOCK_MAKERS = {"app/ui/TamvelApp.h", "app/ui/TamvelApp.cpp", "platform/MainThreadHangWatchdog.cpp",
                       "platform/Clock.h", "platform/Clock.cpp"}
for source in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    relative = source.relative_to(root).as_posix()
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        if instance_accessor.search(line):
            breaches.append(f"{source}:{number}: a process-wide instance of what TamvelApp passes down: {line.strip()}")
        if source.suffix == ".h" and default_instance.search(line):
            breaches.append(f"{source}:{number}: a default that reads a process-wide instance: {line.strip()}")
        if re.search(r"\bSystemClock\b", line) and relative not in SYSTEM_CLOCK_MAKERS:
            breaches.append(f"{source}:{number}: a clock of its own instead of the one passed down: {line.strip()}")

# A change set's commit, an undo, a redo, a revert and a save are tasks that
# end: their disk work runs on a thread of their own and every question is
# awaited, so nothing in workspace/ or app/ (the window's flows and their
# answers to the workspace's questions), nor any other folder (the flows of a
# publish, a transfer, an agent run, and the panels they ask through), spins
# an event loop of its own: no nested QEventLoop, no modal exec() of any dialog (a box's, a
# dialog's own, a subclass's bare exec()), no blocking question (a
# QuestionBox::ask, a static QMessageBox, any Qt dialog's static getter), no
# blocking wait for a task or a thread, no sleep, no pass of the event loop.
BLOCKING = re.compile(r"\bQEventLoop\b|(?:\.|->)exec\(\s*\)|(?<![\w.>:])exec\(\s*\)"
                      r"|\bQ\w*(?:Dialog|MessageBox)::exec\(|\bQuestionBox::ask\(|\bQCoro::waitFor\("
                      r"|\bprocessEvents\(|\bQMessageBox::(?:information|warning|critical|question|about|aboutQt)\("
                      r"|\bQ\w*Dialog::get\w+\(|(?<!qCoro\()\b\w+(?:\.|->)waitForFinished\(\s*\)"
                      r"|\bQThread::u?m?sleep\(|\bstd::this_thread::sleep_(?:for|until)\(")
# What may block, with why.
MAY_BLOCK = {
    "app/main.cpp": "the program's start and end: its boxes come before the event loop runs, and exec() is that loop",
    "publish/ProjectZipExporter.cpp": "the export's own worker thread waits for its staging threads; the window's "
                                      "thread never runs it",
    "preview/LivePreviewController.cpp": "the builder, as it goes, waits for the one build running (no event loop): "
                                         "the build reads what the controller was made with",
    "chat/ui/TamvelChatPanel.cpp": "the chat panel's sheets and file panels, shown from a click or before a send "
                                   "starts, never inside a running operation",
    "chat/ui/DesignReferenceSheet.cpp": "the design-reference sheet's own file panel, inside that sheet",
}


def blocking_lines(text):
    """The lines that spin an event loop of their own or block on a question, as (number, line)."""
    flagged = []
    for number, line in enumerate(text.splitlines(), 1):
        code = line.split("//", 1)[0]
        if BLOCKING.search(code):
            flagged.append((number, line))
    return flagged


# The rule sees the shapes of the questions it once let through.
BLOCKING_CASES = [
    ("return QuestionBox::ask(question, m_window) == 0;", True),
    ("if (dialog->exec() != QDialog::Accepted || files->selectedFiles().isEmpty())", True),
    ("if (dialog.exec() != QDialog::Accepted)", True),
    ("const QString path = QFileDialog::getOpenFileName(parent, title);", True),
    ("const QString folder = QFileDialog::getExistingDirectory(m_screen->window(), title);", True),
    ("QMessageBox::about(m_mainWindow, title, text);", True),
    ("QMessageBox::warning(this, title, text);", True),
    ("const QString name = QInputDialog::getText(this, title, label);", True),
    ("const QColor colour = QColorDialog::getColor(Qt::white, this);", True),
    ("QuestionBox::ask({QMessageBox::Warning,", True),
    ("const int choice = exec();", True),
    ("return QDialog::exec();", True),
    ("const auto answer = QMessageBox::question(m_window, title, text);", True),
    ("QMessageBox box(QMessageBox::Warning, title, text);\nbox.exec();", True),
    ("QThread::msleep(50);", True),
    ("std::this_thread::sleep_for(std::chrono::milliseconds(50));", True),
    ("QEventLoop loop;", True),
    ("QCoro::waitFor(saving);", True),
    ("QCoreApplication::processEvents();", True),
    ("future.waitForFinished();", True),
    ("const int answer = co_await std::move(answering);", False),
    ("QCoro::Task<int> answering = QuestionBox::answerLater(question, m_window);", False),
    ("co_await qCoro(thread).waitForFinished();", False),
    ("box->open();", False),
    ("const int result = co_await QuestionBox::resultLater(dialog);", False),
    ("m_menu->exec(QCursor::pos());", False),
]
for snippet, expected in BLOCKING_CASES:
    if bool(blocking_lines(snippet)) != expected:
        breaches.append(f"check_house.py: the blocking rule {'misses' if expected else 'flags'}: {snippet!r}")

blocked = set()
for source in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    relative = source.relative_to(root).as_posix()
    flagged = blocking_lines(source.read_text(encoding="utf-8"))
    if flagged:
        blocked.add(relative)
    if relative in MAY_BLOCK:
        continue
    for number, line in flagged:
        breaches.append(f"{source}:{number}: an event loop or a blocking question of its own: {line.strip()}")
for key in sorted(set(MAY_BLOCK) - blocked):
    breaches.append(f"{key}: listed as blocking but no longer does")

# Everything that waits or times takes the one Clock: no logic file waits on
# a timer of its own (QTimer::singleShot with a delay, a QTimer started with
# an interval, a signal awaited with a time limit), keeps a deadline of its
# own (QDeadlineTimer, a std::chrono time point), measures with its own
# stopwatch (QElapsedTimer, a std::chrono clock) or reads the system's time
# (QDateTime::currentDateTime*, also as a default argument). A view may
# animate on its own timers. What still keeps a time of its own is listed
# with why, so a new one is a decision, not an accident.
OWN_TIME = re.compile(r"QTimer::singleShot\((?!\s*0\s*,)|\bQElapsedTimer\b|\bQDeadlineTimer\b|\bQBasicTimer\b"
                      r"|\bstartTimer\(\s*(?!0\s*\))[^)\s]|\bQCoro::sleep(?:For|Until)\((?!\s*std::chrono::milliseconds\(0\)\s*\))"
                      r"|\bwaitForTimeout\("
                      r"|std::chrono::(?:steady|system|high_resolution)_clock|\btime_point\b"
                      r"|\bqCoro\([^;]*,\s*std::chrono::"
                      r"|QDateTime::current(?:DateTime|DateTimeUtc|MSecsSinceEpoch|SecsSinceEpoch)\b")
# A QTimer (member, local or made with new) is a wait of its own once it is
# given an interval; one started with 0 only wakes the event loop.
TIMER_NAME = re.compile(r"\bQTimer\s*\*?\s*(\w+)\s*[;({=]|(\w+)\s*=\s*new\s+QTimer\b")
SYSTEMS_OWN = "the system's clock itself"
PEERS_TIME = "a peer's silence or a request's time-out, kept by the event loop's timers beside the transfer it ends"
STILL_SYSTEM_TIME = {
    "platform/Clock.h": SYSTEMS_OWN,
    "platform/MainThreadHangWatchdog.h": "the type of the watchdog's readings of its clock",
    "platform/AppLog.cpp": "a log line's local time stamp, read by the log's handler on any thread",
    "platform/HttpClient.cpp": PEERS_TIME,
    "platform/SingleInstance.cpp": "the start-up's wait for the running instance's answer, before any clock is made",
    "app/RecentProjects.cpp": "a recent project's opening time, stored in the settings",
    "account/AccountServiceClient.cpp": "the account token's expiry against the computer's time",
    "agent/AgentRunContext.h": "a run's time bound, handed to its requests as their time-outs",
    "extras/GuideAnswerEngines.cpp": "the local model's whole reply bounded as a request's time-out",
    "models/OllamaClient.cpp": "the log's line while a warm-up request runs, in the request's own time",
    "account/ProductChatClient.cpp": PEERS_TIME,
    "publish/hosting/HostingTokens.cpp": "a hosting token's expiry against the computer's time",
    "publish/hosting/HostingBackend.cpp": "a hosting token's expiry against the computer's time",
    "publish/server/FTPClient.h": PEERS_TIME,
    "publish/server/FTPClient.cpp": PEERS_TIME,
    "publish/server/SocketWait.h": PEERS_TIME,
    "publish/server/SFTPClient.cpp": "libssh's calls on the transfer's own thread, bounded in that thread's time",
    "workspace/ProjectFolderWatcher.cpp": "the quiet pause gathers one burst of the kernel's events, in the events' own time",
    "workspace/ProjectSaveFlow.cpp": "a running save's and copy's progress, read from the worker as it works",
    "chat/ChatRecords.h": "a new chat message's date stamp",
    "chat/ChatSessionController.h": "a new chat's date stamp; a failed save's next try",
    "chat/ChatSessionController.cpp": "a saved chat's date stamp; a failed save's next try",
    "chat/ChatSender.h": "a reply's start stamp",
    "chat/ChatSender.cpp": "a reply's start and a chat's date stamps",
    "chat/ChatConversation.cpp": "a chat's date stamp",
    "chat/SavedChatSwitcher.cpp": "a new chat's date stamp",
    "chat/ChatStreamingUpdates.cpp": "a finished task's removal from the plan's list, on the state's own delay",
    "editor/CodeEditorCoordinator.h": "how long the editor page has been quiet",
    "editor/CodeEditorCoordinator.cpp": "how long the editor page has been quiet",
    "models/ProjectModelLockStore.cpp": "a model lock's date stamp",
    "properties/ProjectImageFiles.cpp": "the seconds in an uploaded picture's new name",
    "figma/FigmaOAuth.cpp": "a Figma token's expiry against the computer's time",
}


def timer_names(text):
    return {next(name for name in found.groups() if name) for found in TIMER_NAME.finditer(text)}


def own_time_lines(text, declared=frozenset()):
    """The lines of a logic file that wait or time on their own, as (number, line);
    declared: the QTimer members its folder's headers declare."""
    timers = timer_names(text) | set(declared)
    interval = None
    if timers:
        names = "|".join(sorted(re.escape(name) for name in timers))
        interval = re.compile(r"\b(?:" + names + r")\s*(?:\.|->)\s*(?:setInterval\s*\(|start\s*\(\s*(?!0\s*\))[^)\s])")
    flagged = []
    for number, line in enumerate(text.splitlines(), 1):
        code = line.split("//", 1)[0]
        if OWN_TIME.search(code) or (interval and interval.search(code)):
            flagged.append((number, line))
    return flagged


# The rule sees the shapes of its past breaches, and lets a wake-up be.
OWN_TIME_CASES = [
    ("QTimer m_autosaveTicker;\nm_autosaveTicker.setInterval(1000);", True),
    ("QTimer m_retry;\nvoid f() { m_retry.start(m_retryDelay); }", True),
    ("void Store::retry() { m_retry.start(m_retryDelay); }", True, {"m_retry"}),
    ("struct State { QTimer timer; };\nstate->timer.start(state->limitMs);", True),
    ("auto *poll = new QTimer(this);\npoll->start(250);", True),
    ("const QDeadlineTimer deadline(timeoutMs);", True),
    ("using TimePoint = std::chrono::steady_clock::time_point;", True),
    ("auto ending = qCoro(this, &Store::savesEnded, std::chrono::seconds(10));", True),
    ("QTimer::singleShot(2000, this, [] {});", True),
    ("QTimer::singleShot(m_quietPause, this, [this] { rebuild(); });", True),
    ("m_poll = startTimer(500);", True),
    ("QBasicTimer m_pulse;", True),
    ("co_await QCoro::sleepFor(std::chrono::seconds(2));", True),
    ("co_await QCoro::sleepFor(retryDelay);", True),
    ("co_await qCoro(timer).waitForTimeout();", True),
    ("QTimer woken;\nwoken.start(0);", False),
    ("QTimer::singleShot(0, this, [] {});", False),
    ("co_await QCoro::sleepFor(std::chrono::milliseconds(0));", False),
    ("m_clock.after(std::chrono::seconds(1), this, [] {});", False),
]
for snippet, expected, *declared in OWN_TIME_CASES:
    if bool(own_time_lines(snippet, *declared)) != expected:
        breaches.append(f"check_house.py: the clock rule {'misses' if expected else 'flags'}: {snippet!r}")

timed = set()
for source in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    relative = source.relative_to(root).as_posix()
    if "/ui/" in relative or relative == "platform/Clock.cpp":
        continue
    # A member declared in a header is started in a source beside it.
    members = {name for header in source.parent.glob("*.h")
               for name in timer_names(header.read_text(encoding="utf-8")) if name.startswith("m_")}
    flagged = own_time_lines(source.read_text(encoding="utf-8"), members)
    if flagged:
        timed.add(relative)
    if relative in STILL_SYSTEM_TIME:
        continue
    for number, line in flagged:
        breaches.append(f"{source}:{number}: a time or wait of its own instead of the Clock: {line.strip()}")
for key in sorted(set(STILL_SYSTEM_TIME) - timed):
    breaches.append(f"{key}: listed as keeping a time of its own but no longer does")

# A descriptor is closed by its FileHandle, and a call a signal interrupts is
# retried by retryInterrupted: neither is written out by hand elsewhere.
RAW_CLOSE = re.compile(r"(?<![\w:])::close\(")
HAND_RETRY = re.compile(r"\bEINTR\b")
FILE_HANDLE = {"platform/FileHandle.h", "platform/FileHandle.cpp"}
for source in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    relative = source.relative_to(root).as_posix()
    if relative in FILE_HANDLE:
        continue
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        code = line.split("//", 1)[0]
        if RAW_CLOSE.search(code):
            breaches.append(f"{source}:{number}: a descriptor closed by hand instead of by its FileHandle: {line.strip()}")
        if HAND_RETRY.search(code):
            breaches.append(f"{source}:{number}: an interrupted call retried by hand instead of by retryInterrupted: "
                            f"{line.strip()}")

# QCoro's promise moves from any lvalue handed to co_return, so returning a
# member as it stands empties it: return a copy.
MEMBER_RETURN = re.compile(r"\bco_return\s+(m_\w+|this->\w+|d->\w+)\s*;")
for source in sorted(root.rglob("*.cpp")):
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        if MEMBER_RETURN.search(line):
            breaches.append(f"{source}:{number}: co_return of a member moves it away: {line.strip()}")

# The folders link in the documented order: the top-level list adds them in
# the order the architecture notes list them, each folder's libraries link
# exactly the folders listed for it, all before it, and no source includes a
# header of a folder its own doesn't reach by links.
top = root.parent / "CMakeLists.txt"
folders_set = re.search(r"set\(TAMVEL_FOLDERS ([^)]*)\)", top.read_text(encoding="utf-8"))
order = folders_set.group(1).split() if folders_set else []
notes = (root.parent / "docs" / "ARCHITECTURE.md").read_text(encoding="utf-8")
documented = {}
for item in re.finditer(r"^- `(\w+)` links (.*)$", notes, re.M):
    folder, rest = item.group(1), item.group(2)
    rest = re.sub(r"\(.*", "", rest)
    documented[folder] = None if "every folder" in rest else set(re.findall(r"`(\w+)`", rest))
if list(documented) != order:
    breaches.append(f"{top}: TAMVEL_FOLDERS {order} is not the order docs/ARCHITECTURE.md lists: {list(documented)}")
links = {}
for folder in order:
    listing = root / folder / "CMakeLists.txt"
    text = re.sub(r"#.*", "", listing.read_text(encoding="utf-8")) if listing.exists() else ""
    links[folder] = {name for name in re.findall(r"\btamvel_(\w+?)(?:_ui)?\b", text) if name in order and name != folder}
    later = sorted(name for name in links[folder] if order.index(name) > order.index(folder))
    if later:
        breaches.append(f"{listing}: links {later}, which come after {folder} in TAMVEL_FOLDERS")
    if documented.get(folder) is not None and links[folder] != documented[folder]:
        breaches.append(f"{listing}: links {sorted(links[folder])}, but docs/ARCHITECTURE.md says {sorted(documented[folder])}")


def reached(folder):
    seen, todo = {folder}, [folder]
    while todo:
        for name in links.get(todo.pop(), ()):
            if name not in seen:
                seen.add(name)
                todo.append(name)
    return seen


for folder in order:
    reach = reached(folder)
    if folder in documented and documented[folder] is None and not reach.issuperset(order[: order.index(folder)]):
        breaches.append(f"{folder}: docs/ARCHITECTURE.md says it links every folder, but it doesn't reach "
                        f"{sorted(set(order[: order.index(folder)]) - reach)}")
    for source in sorted(list((root / folder).rglob("*.cpp")) + list((root / folder).rglob("*.h"))):
        for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            include = re.match(r'\s*#\s*include\s+"(\w+)/', line)
            if include and include.group(1) in order and include.group(1) not in reach:
                breaches.append(f"{source}:{number}: includes {include.group(1)}/, which {folder} doesn't link")

for breach in breaches:
    print(breach)
sys.exit(1 if breaches else 0)
