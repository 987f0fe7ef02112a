#include "AppLaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace AppLaunch {

namespace {

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Children of pid as the kernel lists them.
QList<int> childrenOf(int pid)
{
    QList<int> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray text = readProcFile(tasks.filePath(task) + QStringLiteral("/children"));
        for (const QByteArray &child : text.split(' '))
            if (!child.trimmed().isEmpty())
                children << child.trimmed().toInt();
    }
    return children;
}

// Fields 14 to 17 of /proc/<pid>/stat, after the parenthesised command, from
// `first` on: the process's own user and system time (its ended threads
// included), then that of the children it has waited for.
double cpuTicks(int pid, int first)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // fields[0] is field 3 (state): utime is field 14, cstime field 17.
    double ticks = 0;
    for (int field = first - 3; field <= 14 && field < fields.size(); ++field)
        ticks += fields[field].toDouble();
    return ticks;
}

double smapsField(const QByteArray &rollup, const char *name)
{
    const QRegularExpression pattern(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(name)),
                                     QRegularExpression::MultilineOption);
    const auto match = pattern.match(QString::fromLatin1(rollup));
    return match.hasMatch() ? match.captured(1).toDouble() * 1024 : 0;
}

} // namespace

double processCpuSeconds(int pid)
{
    const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
    // The process's own clock counts in nanoseconds, not in ticks of 10 ms:
    // an idle process's second of work is a few of those.
    clockid_t clock;
    timespec own {};
    if (pid > 0 && ::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &own) == 0)
        return double(own.tv_sec) + own.tv_nsec / 1e9 + cpuTicks(pid, 16) * tick;
    return cpuTicks(pid, 14) * tick;
}

int countOption(int argc, char **argv, const char *option, int fallback)
{
    const QByteArray prefix = QByteArray("--") + option + '=';
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith(prefix))
            return std::max(1, QByteArray(argv[i]).mid(prefix.size()).toInt());
    return fallback;
}

bool onBenchDisplay()
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    std::printf("needs an X display: scripts/bench runs it on Xvfb\n");
    return false;
}

QString helperPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/") + name;
}

LaunchedApp::LaunchedApp(const QString &program, const QStringList &arguments, const QStringList &settings)
{
    const QDir home(m_home.path());
    home.mkpath(QStringLiteral(".config/Tamvel"));
    home.mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(home.filePath(QStringLiteral(".config/Tamvel/Tamvel.ini")));
    if (ini.open(QIODevice::WriteOnly)) {
        // The run never leaves this computer.
        QStringList lines{QStringLiteral("[General]"), QStringLiteral("TamvelServiceBaseURL=http://127.0.0.1:9/")};
        lines << settings;
        ini.write(lines.join(u'\n').toUtf8() + '\n');
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // The helpers live a folder deeper than the program: the code editor's
    // page is found where the build puts it.
    if (!environment.contains(QStringLiteral("TAMVEL_RESOURCES_DIR")))
        environment.insert(QStringLiteral("TAMVEL_RESOURCES_DIR"),
                           QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tamvel")));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_started = std::chrono::steady_clock::now();
    m_process.start();
}

LaunchedApp::~LaunchedApp()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const std::set<int> tree = processTree();
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The web engine's helpers end with their parent; any that linger go now.
    QThread::msleep(200);
    for (int pid : tree)
        if (pid != int(m_process.processId()) && QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
            ::kill(pid, SIGKILL);
}

void LaunchedApp::readOutput()
{
    m_stderr += QString::fromUtf8(m_process.readAllStandardError());
}

bool LaunchedApp::waitForLine(const QString &marker, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_stderr.contains(marker)) {
        if (m_process.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline)
            return false;
        m_process.waitForReadyRead(100);
        readOutput();
    }
    return true;
}

std::optional<double> LaunchedApp::waitForFirstFrame(int timeoutMs)
{
    static const QRegularExpression line(QStringLiteral("painted its first frame \\(monotonic clock ([0-9.]+) s\\)"));
    if (!waitForLine(QStringLiteral("painted its first frame"), timeoutMs))
        return std::nullopt;
    // The whole line may still be on its way.
    QRegularExpressionMatch match;
    for (int i = 0; i < 50 && !(match = line.match(m_stderr)).hasMatch(); ++i) {
        m_process.waitForReadyRead(20);
        readOutput();
    }
    if (!match.hasMatch())
        return std::nullopt;
    const double paintedAt = match.captured(1).toDouble();
    const double startedAt = std::chrono::duration<double>(m_started.time_since_epoch()).count();
    return paintedAt - startedAt;
}

void LaunchedApp::collectOutput(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (m_process.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline) {
        m_process.waitForReadyRead(50);
        readOutput();
    }
}

void LaunchedApp::send(const QByteArray &bytes)
{
    m_process.write(bytes);
    m_process.waitForBytesWritten(5000);
}

void LaunchedApp::idle(int milliseconds)
{
    QThread::msleep(milliseconds);
}

std::set<int> LaunchedApp::processTree() const
{
    std::set<int> tree;
    const int root = int(m_process.processId());
    if (root <= 0)
        return tree;
    QList<int> pending{root};
    while (!pending.isEmpty()) {
        const int pid = pending.takeLast();
        if (tree.insert(pid).second)
            pending << childrenOf(pid);
    }
    return tree;
}

LaunchedApp::Memory LaunchedApp::memory() const
{
    Memory total;
    for (int pid : processTree()) {
        const QByteArray rollup = readProcFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        const double rss = smapsField(rollup, "Rss");
        const double pss = smapsField(rollup, "Pss");
        total.rssBytes += rss;
        total.pssBytes += pss > 0 ? pss : rss;
        ++total.processes;
        if (pid == int(m_process.processId()))
            total.programPssBytes = pss > 0 ? pss : rss;
    }
    return total;
}

double LaunchedApp::cpuSeconds() const
{
    double seconds = 0;
    for (int pid : processTree())
        seconds += processCpuSeconds(pid);
    return seconds;
}

QString LaunchedApp::homeFolder() const
{
    return m_home.path();
}

} // namespace AppLaunch
