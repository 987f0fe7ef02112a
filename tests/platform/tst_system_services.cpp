/*
 * Checks what the program takes from a Linux system: memory, kernel and storage figures, the
 * on-device model, the owner's password and the return of freed heap memory. Parsers get fixed
 * text with known answers, while live readings are held to relations such as available not
 * exceeding total. Coroutines are awaited with QCoro::waitFor, which keeps the tests synchronous.
 * The injected answer and the password prompt are static state of OwnerAuthentication that
 * outlives a test, so the tests that set them clear them again.
 */
#include "platform/FreedMemory.h"
#include "platform/OnDeviceModel.h"
#include "platform/OwnerAuthentication.h"
#include "platform/SystemInfo.h"

#include "support/WaitUntil.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

// The second field of statm is the resident set in pages: 25600 pages of 4096 bytes give 100. If
// the file can't be read, both counts stay 0 and so does the result.
long residentMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

} // namespace

TEST(SystemInfo, MeminfoFiguresAndInstalledMemory)
{
    const QByteArray text = "MemTotal:       16318460 kB\nMemFree:  1 kB\nMemAvailable:    9175040 kB\nSwapTotal: 0 kB\n";
    const SystemInfo::MemoryFigures figures = SystemInfo::parseMeminfo(text);
    EXPECT_EQ(figures.totalBytes, 16318460ull * 1024);
    EXPECT_EQ(figures.availableBytes, 9175040ull * 1024);
    // A missing line must give no value rather than 0 bytes, so that unknown can be told from
    // exhausted.
    EXPECT_EQ(SystemInfo::parseMeminfo("MemTotal: 1000 kB\n").availableBytes, std::nullopt);
    EXPECT_EQ(SystemInfo::parseMeminfo("garbage\n"), SystemInfo::MemoryFigures{});
    EXPECT_EQ(SystemInfo::readMeminfo(QStringLiteral("/nonexistent/meminfo")), SystemInfo::MemoryFigures{});

    // A 16 GiB machine shows a little less as MemTotal; it still counts as 16.
    EXPECT_EQ(SystemInfo::installedMemoryFromTotal(16318460ull * 1024), 17179869184ull);
    // An exact 16 GiB has to stay put, while the figure above, about 15.56 GiB, is lifted to 16.
    EXPECT_EQ(SystemInfo::installedMemoryFromTotal(17179869184ull), 17179869184ull);
    // Far from a whole GiB (a 2.5 GiB machine) stays as it is.
    EXPECT_EQ(SystemInfo::installedMemoryFromTotal(2684354560ull), 2684354560ull);

    const SystemInfo::MemoryFigures live = SystemInfo::readMeminfo();
    ASSERT_TRUE(live.totalBytes && live.availableBytes);
    EXPECT_LE(*live.availableBytes, *live.totalBytes);
    EXPECT_GE(SystemInfo::physicalMemoryBytes(), *live.totalBytes);
    EXPECT_DOUBLE_EQ(SystemInfo::physicalMemoryGiB(), SystemInfo::physicalMemoryBytes() / 1073741824.0);
    EXPECT_GE(SystemInfo::processorCount(), 1);
}

TEST(SystemInfo, VersionModelAndStorage)
{
    struct Row { const char *release; SystemInfo::SystemVersion version; };
    // Three numeric parts count: a fourth part and any suffix are dropped, and a missing part
    // becomes 0.
    const Row rows[] = {{"6.1.0-18-amd64", {6, 1, 0}}, {"5.15.153.1-microsoft", {5, 15, 153}}, {"6.8", {6, 8, 0}},
                        {"unknown", {0, 0, 0}}};
    for (const Row &row : rows)
        EXPECT_EQ(SystemInfo::parseKernelRelease(QString::fromLatin1(row.release)), row.version) << row.release;
    EXPECT_TRUE(SystemInfo::systemVersionText().startsWith(QStringLiteral("Linux ")));

    QTemporaryDir folder;
    const QString model = folder.filePath(QStringLiteral("product_name"));
    QFile file(model);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the text holds a NUL: 11 characters of name, the line feed, the
    // NUL, "junk" and the literal's own terminator make 18.
    file.write(QByteArray("ThinkBox 14\n\0junk", 18));
    file.close();
    EXPECT_EQ(SystemInfo::deviceModel(model), QStringLiteral("ThinkBox 14"));
    EXPECT_EQ(SystemInfo::deviceModel(folder.filePath(QStringLiteral("absent"))), std::nullopt);

    // None of these folders exists, yet a capacity is expected, so it can be asked for before the
    // storage folder is made.
    const auto storage = SystemInfo::storageCapacity(folder.filePath(QStringLiteral("not/yet/made")));
    ASSERT_TRUE(storage.has_value());
    EXPECT_GT(storage->totalBytes, 0u);
    EXPECT_LE(storage->availableBytes, storage->totalBytes);
    EXPECT_EQ(SystemInfo::documentsStorage().has_value(), true);
}

TEST(OnDeviceModel, SystemModelIsUnavailableWithAReason)
{
    SystemOnDeviceModel system;
    EXPECT_FALSE(system.availability().available);
    EXPECT_FALSE(system.availability().reason.isEmpty());
    EXPECT_EQ(QCoro::waitFor(system.respond({QStringLiteral("i"), QStringLiteral("p"), {}})), std::nullopt);
}

TEST(OwnerAuthentication, InjectedAnswerAndNoPrompt)
{
    OwnerAuthentication::setAnswerForTesting(true);
    EXPECT_TRUE(QCoro::waitFor(OwnerAuthentication::authenticate(QStringLiteral("show the key"))));
    OwnerAuthentication::setAnswerForTesting(false);
    EXPECT_FALSE(QCoro::waitFor(OwnerAuthentication::authenticate(QStringLiteral("show the key"))));
    // With the injection cleared and no prompt to ask, nobody can supply a password, and that must
    // count as a refusal.
    OwnerAuthentication::setAnswerForTesting(std::nullopt);
    OwnerAuthentication::setPasswordPrompt(nullptr);
    EXPECT_FALSE(QCoro::waitFor(OwnerAuthentication::authenticate(QStringLiteral("show the key"))));
}

TEST(OwnerAuthentication, WrongPasswordsAreRefusedByPamAndAskedAgainUpToTheLimit)
{
    // Types a wrong password each time; cancels the second question when asked to.
    struct WrongPassword : OwnerAuthentication::PasswordPrompt
    {
        // Each call records the error text shown with the question; returning nullopt stands for
        // the user cancelling.
        QCoro::Task<std::optional<QString>> askForPassword(QString reason, QString errorText) override
        {
            EXPECT_EQ(reason, QStringLiteral("show the key"));
            errors << errorText;
            if (cancelOnSecond && errors.size() == 2)
                co_return std::nullopt;
            co_return QStringLiteral("certainly-not-the-password");
        }
        QStringList errors;
        bool cancelOnSecond = false;
    } prompt;
    QStringList &errors = prompt.errors;
    bool &cancelOnSecond = prompt.cancelOnSecond;
    OwnerAuthentication::setPasswordPrompt(&prompt);
    EXPECT_FALSE(QCoro::waitFor(OwnerAuthentication::authenticate(QStringLiteral("show the key"))));
    EXPECT_EQ(errors, (QStringList{QString(), QStringLiteral("Incorrect password. Try again."),
                                   QStringLiteral("Incorrect password. Try again.")}));

    // The prompt cancels when the list holds exactly 2 entries. With the three earlier ones left
    // in, it would never cancel.
    errors.clear();
    cancelOnSecond = true;
    EXPECT_FALSE(QCoro::waitFor(OwnerAuthentication::authenticate(QStringLiteral("show the key"))));
    EXPECT_EQ(errors.size(), 2);
    // The prompt is a local object, so the static pointer to it must be cleared before it goes out
    // of scope.
    OwnerAuthentication::setPasswordPrompt(nullptr);

    EXPECT_FALSE(QCoro::waitFor(OwnerAuthentication::checkPassword(QStringLiteral("no-such-user-tamvel"), QStringLiteral("x"))));
    EXPECT_FALSE(QCoro::waitFor(OwnerAuthentication::checkPassword(OwnerAuthentication::currentUserName(), QString())));
}

TEST(FreedMemory, PagesFreedBetweenPagesInUseGoBackToTheSystem)
{
    // 128 MB in small pieces, with a tiny one kept after every 64: freed, the
    // rest lies between pages still in use, and the heap can't shrink.
    std::vector<void *> freed, kept;
    for (int i = 0; i < 32768; ++i) {
        freed.push_back(std::malloc(4000));
        // Writing to the pieces makes their pages resident; untouched memory would not show in the
        // figure.
        std::memset(freed.back(), 1, 4000);
        if (i % 64 == 63)
            kept.push_back(std::malloc(16));
    }
    for (void *piece : freed)
        std::free(piece);
    // Measured after the free, so that memory the allocator returned by itself is not credited to
    // giveBack.
    const long afterFree = residentMegabytes();
    FreedMemory::giveBack();
    EXPECT_TRUE(waitUntil([&] { return residentMegabytes() < afterFree - 64; }))
        << afterFree << " MB resident after the free, " << residentMegabytes() << " MB after giving back";
    // Freed only after the measurement: without these pieces in use the heap could shrink by
    // itself.
    for (void *piece : kept)
        std::free(piece);
}
