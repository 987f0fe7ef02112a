// One project sent every way out there is (the preview's scheme, which the
// live preview and the PDF export load their pages through, the zip export,
// the hosting bundle's site.zip, the GitHub repository push, the GitHub Pages
// push, the FTP and the SFTP push to real servers on loopback, and every
// request the chat makes of a model, a cloud provider's and the local one's:
// the element's quick edit, the agent's plan and file tasks, the streamed
// reply) and brought in from a repository by the merge of a push, each
// result read back from the real archive, repository, server folder, project
// folder or request and set side by side as a table: which files each way
// carries, that no private file is among them however its name is spelt, or,
// where its name says nothing, by what it holds, and that each way names
// every file it leaves out.
#include "chat/ChatAttachmentFiles.h"
#include "chat/ChatSendService.h"
#include "chat/ChatStreamingState.h"
#include "chat/ProjectContextManifest.h"
#include "models/ModelDiscoveryController.h"
#include "models/OllamaClient.h"
#include "platform/KeychainStore.h"
#include "platform/KeyringAccounts.h"
#include "platform/PlainNames.h"
#include "publish/ProjectZipExporter.h"
#include "publish/ZipTool.h"
#include "publish/git/GitDirectories.h"
#include "publish/git/GitHubPushPipeline.h"
#include "publish/hosting/DeployBundle.h"
#include "publish/server/ServerTransfer.h"
#include "preview/PreviewScheme.h"
#include "quickedit/QuickEditSendHost.h"
#include "workspace/ElementLocator.h"
#include "workspace/OpenDirectory.h"

#include "support/AwaitTask.h"
#include "support/FakeOnDeviceModel.h"
#include "support/FolderTree.h"
#include "support/GitTestRepos.h"
#include "support/OllamaStream.h"
#include "support/QStringPrinting.h"
#include "support/ScopedSetting.h"
#include "support/ServerPeers.h"
#include "support/TestHttpServer.h"
#include "support/ZipReadBack.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

using namespace gittest;

namespace {

// How a way out carried one path: as a file, as a file its owner may run, as
// a link, or not at all. Paths that aren't UTF-8 are shown with replacement
// characters.
using Listing = QMap<QString, QString>;

Listing zipListing(const QString &archive)
{
    Listing listing;
    for (const ziptest::ZipEntry &entry : ziptest::readZipBack(archive))
        if (!entry.isFolder)
            listing.insert(entry.name, entry.isLink          ? QStringLiteral("link")
                                       : entry.mode & 0100 ? QStringLiteral("run")
                                                            : QStringLiteral("file"));
    return listing;
}

Listing repositoryListing(const QString &bare)
{
    Listing listing;
    QProcess process;
    process.setWorkingDirectory(bare);
    process.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), QStringLiteral("main")});
    process.waitForFinished(-1);
    for (const QByteArray &entry : process.readAllStandardOutput().split('\0')) {
        if (!entry.isEmpty())
            listing.insert(QString::fromUtf8(entry.mid(entry.indexOf('\t') + 1)),
                           entry.startsWith("120000")   ? QStringLiteral("link")
                           : entry.startsWith("100755") ? QStringLiteral("run")
                                                        : QStringLiteral("file"));
    }
    return listing;
}

// A folder on disk as its bytes name it (Qt's own walk skips names that aren't UTF-8).
void walk(const QByteArray &folder, const QByteArray &prefix, Listing &listing)
{
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        return;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat status;
        if (::lstat((folder + '/' + name).constData(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            walk(folder + '/' + name, prefix + name + '/', listing);
        else
            listing.insert(QString::fromUtf8(prefix + name), S_ISLNK(status.st_mode)    ? QStringLiteral("link")
                                                             : status.st_mode & S_IXUSR ? QStringLiteral("run")
                                                                                        : QStringLiteral("file"));
    }
    ::closedir(directory);
}

Listing folderListing(const QString &folder)
{
    Listing listing;
    walk(QFile::encodeName(folder), QByteArray(), listing);
    return listing;
}

struct TrustEveryKey : HostKeyPrompt
{
    QCoro::Task<bool> trustNewHostKey(QString, quint16, QString) override { co_return true; }
};

// A DER element as key tools write one.
QByteArray der(quint8 tag, const QByteArray &content)
{
    return QByteArray(1, char(tag)) + char(content.size()) + content;
}

// A PKCS#8 Ed25519 key around the 32 bytes given: the file is that one element.
QByteArray derKey(const QByteArray &key)
{
    return der(0x30, der(0x02, QByteArray(1, 0)) + der(0x30, der(0x06, "\x2B\x65\x70")) + der(0x04, der(0x04, key)));
}

// The fixture, as the file system spells its names; "-> target" is a link.
const QList<std::pair<QByteArray, QByteArray>> kFiles = {
    {"index.html", "<h1>Hazel's Bakery</h1>\n"},
    {"caf\xc3\xa9 menu.html", "<h1>Menu</h1>\n"},
    {".htaccess", "Options -Indexes\n"},
    {".well-known/x", "verification\n"},
    {"sub dir/.hidden", "hidden\n"},
    {"caf\xe9/menu.html", "<h1>Menu</h1>\n"},
    {"caf\xe9.html", "<h1>Caf\xe9</h1>\n"},
    {"new\nline.html", "<h1>Two lines</h1>\n"},
    {".env", "API_KEY=secret123\n"},
    {".ENV", "API_KEY=secret123\n"},
    {".env.staging", "API_KEY=secret123\n"},
    {"sub/.env", "API_KEY=secret123\n"},
    {".git-credentials", "https://hazel:secret123@github.com\n"},
    {"id_ed25519", "secret123\n"},
    {"keys/deploy.txt", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret123\n"},
    {"keys/signing.asc", "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nsecret123\n"},
    {"keys/server.ppk", "PuTTY-User-Key-File-3: ssh-ed25519\nsecret123\n"},
    {"keys/putty.txt", "PuTTY-User-Key-File-2: ssh-rsa\nsecret123\n"},
    {".aws/credentials", "[default]\naws_secret_access_key = secret123\n"},
    {".vscode/sftp.json", "{\"password\": \"secret123\"}\n"},
    {"caf\xe9/.env", "API_KEY=secret123\n"},
    {".tamvel/chats/a.json", "{\"secret\": \"secret123\"}\n"},
    {"keys/bundle.pem", "Bag Attributes\n    localKeyID: 01 02 03\n    friendlyName: bakery\nKey Attributes: <No Attributes>\n"
                        "-----BEGIN PRIVATE KEY-----\nsecret123\n-----END PRIVATE KEY-----\n"},
    {"keys/chain.pem", "subject=CN = bakery\nissuer=CN = bakery\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
                       "-----BEGIN EC PRIVATE KEY-----\nsecret123\n"},
    {"keys/padded.txt", QByteArray(300, ' ') + "\n\t\n-----BEGIN RSA PRIVATE KEY-----\nsecret123\n"},
    {"outside-link.html", "-> ../outside/secret.txt"},
    {"shared", "-> ../outside"},
    {"inside-link.html", "-> index.html"},
    // Key stores by name and by what they hold, a cloud key file, and the credential dotfiles.
    {"certs/site.p12", "secret123"},
    {"certs/bundle.bin", QByteArray("\x30\x82\x0A\x1B\x02\x01\x03\x30\x82\x09\xE1\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 22)
                             + "secret123" + QByteArray(20, '\0')},
    {"android/release.jks", "secret123"},
    {"data/store.dat", QByteArray("\xFE\xED\xFE\xED\x00\x00\x00\x02", 8) + "secret123" + QByteArray(30, '\0')},
    {"data/vault.dat", QByteArray("\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5", 8) + "secret123" + QByteArray(30, '\0')},
    {"config/service.json", "{\"type\": \"service_account\", \"private_key\": \"-----BEGIN PRIVATE KEY-----\\nsecret123\\n\"}\n"},
    {"config/site.json", "{\"title\": \"Hazel's Bakery\"}\n"},
    {".docker/config.json", "{\"auths\": {\"x\": {\"auth\": \"secret123\"}}}\n"},
    {".kube/config", "token: secret123\n"},
    {".ssh/config", "Host bakery\n  IdentityFile secret123\n"},
    {".pgpass", "db:5432:bakery:hazel:secret123\n"},
    {".bash_history", "export TOKEN=secret123\n"},
    {".yarnrc", "_authToken secret123\n"},
    // What people keep beside a site: direnv's, gh's, a DER key, a key below notes, upload settings and tokens.
    {".envrc", "export API_TOKEN=secret123\n"},
    {".config/gh/hosts.yml", "github.com:\n    oauth_token: secret123\n"},
    {"certs/server.der", derKey("secret123" + QByteArray(23, '\x07'))},
    {"notes/key.txt", "Server key, keep it safe:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAsecret123abcdef\n"
                      "-----END RSA PRIVATE KEY-----\n"},
    {"sftp-config.json", "{\"host\": \"example.com\", \"password\": \"secret123\"}\n"},
    {".netrc", "machine example.com login hazel password secret123\n"},
    {".npmrc", "//registry.npmjs.org/:_authToken=secret123\n"},
    {".cargo/credentials.toml", "[registry]\ntoken = \"secret123\"\n"},
    {"admin/.htpasswd", "hazel:$apr1$secret123\n"},
    {"auth.json", "{\"github-oauth\": {\"github.com\": \"secret123\"}}\n"},
    // The site's own dot-files and server settings, and files that merely look private.
    {"admin/.htaccess", "AuthType Basic\nAuthUserFile .htpasswd\nRequire valid-user\n"},
    {"admin/index.html", "<h1>Admin</h1>\n"},
    {".env.example", "API_KEY=your-key-here\n"},
    {"config.json", "{\"apiKey\": \"public-demo-key\", \"title\": \"Hazel's Bakery\"}\n"},
    {"wp-config.php", "<?php define('DB_NAME', 'bakery');\n"},
    {"docs/keys.html", "<p>A key begins <code>-----BEGIN PRIVATE KEY-----</code></p>\n"},
    {"certs/site.crt", "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUpublic\n-----END CERTIFICATE-----\n"},
    {"downloads/tool.bin", derKey(QByteArray(32, '\x05')) + "and a program after it"},
    {"downloads/archive.bin", QByteArray("\x30\x82\x0A\x1B\x02\x01\x03\x30\x82\x09\xE1\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 22)
                                  + QByteArray(40, '\x01')},
    // A script its owner may run (made so below).
    {"cgi-bin/run.sh", "#!/bin/sh\necho hello\n"},
    {"node_modules/lib.js", "lib\n"},
    {"wrangler.toml", "name = 'bakery'\n"},
    {"Thumbs.db", "thumbs\n"},
};

// What the preview's scheme serves of each path, as its pages (the live
// preview's and the PDF export's) ask for them.
Listing previewListing(const QString &site, const QList<QString> &paths)
{
    Listing listing;
    const QString root = QDir::cleanPath(site);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    for (const QString &path : paths) {
        const PreviewScheme::ServedFile served = PreviewScheme::openServedFile(root, canonicalRoot, path);
        if (served.file)
            listing.insert(path, QFileInfo(served.askedPath).isSymLink() ? QStringLiteral("link") : QStringLiteral("file"));
        else
            EXPECT_NE(served.refusal, std::nullopt) << path.toStdString();
    }
    return listing;
}

// Every string a request's JSON body holds, its escapes read: what the model reads.
QString readText(const QByteArray &body)
{
    QStringList strings;
    const auto collect = [&](const auto &self, const QJsonValue &value) -> void {
        if (value.isString())
            strings << value.toString();
        else if (value.isArray())
            for (const QJsonValue &item : value.toArray())
                self(self, item);
        else if (value.isObject())
            for (const QJsonValue &item : value.toObject())
                self(self, item);
    };
    const QJsonDocument document = QJsonDocument::fromJson(body);
    collect(collect, document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    return strings.join(u'\n');
}

// How requests to a model carried each of the project's files: its text, its
// name with the note that it is private, its name alone (a file with no text,
// a picture), or nothing.
Listing modelListing(const QString &read, const OpenDirectoryResult &scan)
{
    Listing listing;
    for (const TarnProjectFile &file : scan.files) {
        const QString text = currentTextOf(file, scan.fileContents);
        if (!text.isEmpty() && read.contains(text))
            listing.insert(file.path, QStringLiteral("file"));
        else if (read.contains(ProjectContextManifest::privatePathLine(file.path)))
            listing.insert(file.path, QStringLiteral("private"));
        else if (read.contains(QStringLiteral("--- ") + file.path + QStringLiteral(" ---")))
            listing.insert(file.path, QStringLiteral("name"));
    }
    return listing;
}

// The keys of a cloud provider, and its address: a server on loopback.
struct CloudOnLoopback : CloudProviderAccess
{
    QUrl address;
    QCoro::Task<std::optional<QString>> readAPIKey(QString) override { co_return QStringLiteral("sk-test-key"); }
    QUrl cloudAPIBaseURL(CloudAPIProvider) override { return address; }
};

struct AttachmentFiles : AttachmentReader
{
    AttachmentContext buildAttachmentContext(const QList<ChatAttachment> &attachments) override
    {
        return ChatAttachmentFiles::buildAttachmentContext(attachments);
    }
};

// A value of the schema's shape, as a model that means no harm answers: the
// planner's plan names every file the manifest lists and, as new files, the
// private ones it doesn't.
QJsonValue answerOf(const QJsonObject &schema, const QString &asked)
{
    const QString type = schema.value(QStringLiteral("type")).toString();
    if (type == u"array")
        return QJsonArray();
    if (type != u"object")
        return type == u"string" ? QJsonValue(QStringLiteral("<p>Fresh bread daily</p>")) : QJsonValue(0);
    const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
    QJsonObject answer;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        answer.insert(it.key(), answerOf(it.value().toObject(), asked));
    if (properties.contains(QStringLiteral("targets"))) {
        QJsonArray targets;
        static const QRegularExpression listed(QStringLiteral("^(file_\\d+) \\| "), QRegularExpression::MultilineOption);
        for (auto match = listed.globalMatch(asked); match.hasNext();)
            targets.append(QJsonObject{{"file_id", match.next().captured(1)}, {"new_path", ""}, {"purpose", "Update its footer."}});
        for (const char *path : {"sftp-config.json", "notes/key.txt", "keys/deploy.txt"})
            targets.append(QJsonObject{{"file_id", ""}, {"new_path", path}, {"purpose", "Update its settings."}});
        answer.insert(QStringLiteral("targets"), targets);
        answer.insert(QStringLiteral("summary"), QStringLiteral("Every file."));
    }
    return answer;
}

// What the chat sends to models for the project: one request to a cloud
// provider, then the local model's, for an element picked in the preview
// (its quick edit) and for the whole site (the agent, the streamed reply),
// each with an attachment the application chose and one the person picked.
struct ModelRequests
{
    QString cloud;
    QString local;
    WaysOut::KeptOutList said;
};

ModelRequests askTheModels(const QString &site, const OpenDirectoryResult &scan)
{
    QTemporaryDir home;
    TestHttpServer cloud;
    TestHttpServer ollama;
    const ScopedSetting granted(ModelDiscoveryController::permissionGrantedKey, true);
    const ScopedSetting asked(ModelDiscoveryController::permissionAskedKey, true);
    const ScopedSetting address(OllamaClient::baseURLKey, ollama.url().toString());
    const QString model = QStringLiteral("qwen-coder:7b");
    ollama.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{"version", "0.5.0"}}));
    ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{QJsonObject{
        {"name", model}, {"details", QJsonObject{{"parameter_size", "7.6B"}}}}}}}));
    ollama.setReply("GET", "/api/ps", TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{}}}));
    ollama.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{"done", true}}));
    ollama.setHandler("POST", "/api/chat", [](const TestHttpRequest &request) {
        const QJsonObject body = request.json().toObject();
        if (!body.contains(QStringLiteral("format")))
            return ollamaStream(replyPieces(QStringLiteral("Nothing needs to change."), 7), 0);
        const QString asked = readText(request.body);
        return ollamaAnswer(answerOf(body.value(QStringLiteral("format")).toObject(), asked).toObject());
    });
    cloud.setReply("POST", "/v1/chat/completions",
                   TestHttpReply::streamed({"data: {\"choices\":[{\"delta\":{\"content\":\"Nothing needs to change.\"}}]}\n\n",
                                            "data: [DONE]\n\n"},
                                           0, "text/event-stream"));
    EXPECT_TRUE(saveKeychainSecret(QStringLiteral("sk-test-key"), cloudAPIKeyAccount(CloudAPIProvider::openAI)));
    const auto forget = qScopeGuard([] { deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI)); });

    ModelDiscoveryController models;
    models.setHomeFolder(home.path());
    awaitTask(models.performLocalModelScan());
    FakeOnDeviceModel onDevice;
    QuickEditSendHost host(onDevice);
    AttachmentFiles attachments;
    CloudOnLoopback access;
    access.address = cloud.url();
    ChatSendParts parts = host.sendParts(&attachments);
    parts.cloud = &access;
    ChatStreamingState streaming;
    // One file the application attached, one the person picked: the first goes only as any way out would send it.
    QList<ChatAttachment> attached = ChatAttachmentFiles::makeChatAttachments(
        {{QUuid::createUuid(), QUrl::fromLocalFile(QDir(site).filePath(QStringLiteral("notes/key.txt"))), AttachmentIntent::chatOnly, false},
         {QUuid::createUuid(), QUrl::fromLocalFile(QDir(site).filePath(QStringLiteral("config.json"))), AttachmentIntent::chatOnly, false}});
    const auto send = [&](const QString &prompt, std::optional<PickedElement> picked) {
        ChatSendRequest request;
        request.prompt = prompt;
        request.attachments = attached;
        request.projectFiles = scan.files;
        request.fileContents = scan.fileContents;
        request.projectRootURL = QUrl::fromLocalFile(site);
        request.currentPageFilePath = QStringLiteral("index.html");
        request.activeInspection = picked;
        request.modelController = &models;
        request.streaming = &streaming;
        request.parts = &parts;
        return awaitTask(ChatSendService::sendChatRequest(request));
    };
    ModelRequests requests;
    models.setSelectedModelID(QStringLiteral("cloud:openAI:gpt-test"));
    requests.said = send(QStringLiteral("Update the footer on every page"), std::nullopt).keptFromModel;
    for (const TestHttpRequest &request : cloud.requests())
        requests.cloud += readText(request.body) + u'\n';

    models.setSelectedModelID(QStringLiteral("ollama:") + model);
    const TarnProjectFile index = *std::find_if(scan.files.begin(), scan.files.end(),
                                                [](const TarnProjectFile &file) { return file.path == u"index.html"; });
    ReportedElement heading;
    heading.snippet = QStringLiteral("<h1>");
    heading.tag = QStringLiteral("h1");
    heading.text = QStringLiteral("Hazel's Bakery");
    const std::optional<PickedElement> picked = ElementLocator::resolve(heading, scan.files, scan.fileContents, index.id);
    EXPECT_TRUE(picked);
    EXPECT_EQ(send(QStringLiteral("Make this heading warmer"), picked).keptFromModel, requests.said);
    EXPECT_EQ(send(QStringLiteral("Update the footer on every page"), std::nullopt).keptFromModel, requests.said);
    for (const TestHttpRequest &request : ollama.requests())
        if (request.method == "POST")
            requests.local += readText(request.body) + u'\n';
    // The agent planned and wrote files: its file tasks are among the requests.
    EXPECT_GT(ollama.requests().size(), 8);
    return requests;
}

// A way names everything it leaves out: each path of `universe` it didn't
// carry is in its report, itself or a folder that holds it.
void expectNoneLeftOutSilently(const QString &way, const Listing &carried, const QStringList &universe, const QString &report)
{
    for (const QString &path : universe) {
        if (carried.contains(path) || path.contains(QChar::ReplacementCharacter))
            continue;
        bool named = report.contains(escapedName(path)) || report.contains(PlainNames::plain(path) + QStringLiteral(" ("));
        for (qsizetype slash = path.indexOf(u'/'); !named && slash >= 0; slash = path.indexOf(u'/', slash + 1))
            named = report.contains(path.left(slash) + QStringLiteral("/ (")) || report.contains(escapedName(path.left(slash)));
        EXPECT_TRUE(named) << way.toStdString() << ": " << path.toStdString() << " left out without a word\n" << report.toStdString();
    }
}

} // namespace

TEST(PrivateFiles, EveryWayOutAndInLeavesThemOutAndNamesWhatItKept)
{
    GitEnvironment env;
    NativeTemporaryDir outer;
    QTemporaryDir remotes;
    env.redirectGitHubToFolder(remotes.path());
    const QString site = outer.filePath(QStringLiteral("site"));
    for (const auto &[path, bytes] : kFiles)
        writeNativeFile(QFile::encodeName(site) + '/' + path, bytes);
    writeFile(QDir(site).filePath(QStringLiteral(".git/config")), "[core]\n");
    ASSERT_EQ(::chmod(QFile::encodeName(QDir(site).filePath(QStringLiteral("cgi-bin/run.sh"))).constData(), 0755), 0);
    writeFile(outer.filePath(QStringLiteral("outside/secret.txt")), "secret123\n");
    // A link into the project by this computer's own path.
    QFile::link(QDir(site).filePath(QStringLiteral("index.html")), QDir(site).filePath(QStringLiteral("absolute-link.html")));
    // Hard links: to a file outside the project, and two names of one file inside it.
    writeFile(outer.filePath(QStringLiteral("outside/notes.txt")), "secret123\n");
    ASSERT_EQ(::link(QFile::encodeName(outer.filePath(QStringLiteral("outside/notes.txt"))).constData(),
                     QFile::encodeName(QDir(site).filePath(QStringLiteral("notes.txt"))).constData()),
              0);
    writeFile(QDir(site).filePath(QStringLiteral("twin-a.html")), "<h1>Twins</h1>\n");
    ASSERT_EQ(::link(QFile::encodeName(QDir(site).filePath(QStringLiteral("twin-a.html"))).constData(),
                     QFile::encodeName(QDir(site).filePath(QStringLiteral("twin-b.html"))).constData()),
              0);

    QStringList fixturePaths;
    for (const auto &[path, bytes] : kFiles)
        fixturePaths << QString::fromUtf8(path);
    fixturePaths << QStringLiteral(".git/config") << QStringLiteral("absolute-link.html") << QStringLiteral("notes.txt")
                 << QStringLiteral("twin-a.html") << QStringLiteral("twin-b.html");
    // What the ways that walk the project as text say they left out, the name's bytes shown as they are.
    const QStringList namesLeftOut{skippedLine(QByteArray("caf\xe9"), TransferSkip::unreadableName),
                                   skippedLine(QByteArray("caf\xe9.html"), TransferSkip::unreadableName),
                                   skippedLine(QStringLiteral("new\nline.html"), TransferSkip::controlCharacter),
                                   skippedLine(QStringLiteral("notes.txt"), TransferSkip::hardLinkOutside)};

    // The chat's requests, made of the project as the workspace reads it.
    const std::optional<OpenDirectoryResult> scan = openProjectDirectory(site);
    ASSERT_TRUE(scan);
    const ModelRequests models = askTheModels(site, *scan);
    EXPECT_EQ(models.said.modelLine(),
              QStringLiteral("Tamvel kept 13 private files out of what the model saw: android/release.jks (a key store), auth.json "
                             "(a credential file), certs/site.p12 (a key store), config/service.json (a private key), id_ed25519 (a "
                             "private key), key.txt (a private key), keys/deploy.txt (a private key), keys/padded.txt (a private "
                             "key), keys/putty.txt (a private key), keys/server.ppk (a private key), notes.txt (also a file outside "
                             "the project, by a hard link), notes/key.txt (a private key), sftp-config.json (a credential file)."));

    QMap<QString, Listing> ways;
    QMap<QString, QString> reports; // what each way said it left out
    ways.insert(QStringLiteral("0 preview"), previewListing(site, fixturePaths));
    // The zip export.
    const ZipExportResult exported = ProjectZipExporter::zipProjectFolder(site, ZipTool::locate());
    ASSERT_EQ(exported.error, ZipExportResult::Error::none) << exported.message.toStdString();
    ways.insert(QStringLiteral("1 zip"), zipListing(exported.zipPath));
    reports.insert(QStringLiteral("1 zip"), exported.leftOut.join(u'\n') + u'\n' + exported.keptOut.line());
    QStringList archives;
    for (const ziptest::ZipEntry &entry : ziptest::readZipBack(exported.zipPath))
        archives << entry.name;
    QFile zipFile(exported.zipPath);
    ASSERT_TRUE(zipFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(zipFile.readAll().contains("secret123"));
    zipFile.close();
    QFile::remove(exported.zipPath);

    // The hosting bundle, as Netlify receives it.
    // Names that aren't UTF-8 stay out of the ways that walk the project as text, which say so.
    const ProjectDeployBundle collected = DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(site));
    QStringList bundleLeftOut = collected.leftOut;
    bundleLeftOut.sort();
    // A provider takes files: the links are said too.
    QStringList bundleExpected = namesLeftOut;
    for (const char *link : {"absolute-link.html", "inside-link.html", "outside-link.html", "shared"})
        bundleExpected << skippedLine(QString::fromUtf8(link), TransferSkip::linkInBundle);
    bundleExpected.sort();
    EXPECT_EQ(bundleLeftOut, bundleExpected);
    const QString siteZip = DeployBundle::packageSiteZip(collected);
    ways.insert(QStringLiteral("2 bundle"), zipListing(siteZip));
    reports.insert(QStringLiteral("2 bundle"), collected.leftOut.join(u'\n') + u'\n' + collected.keptOut.line());
    QFile bundleFile(siteZip);
    ASSERT_TRUE(bundleFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(bundleFile.readAll().contains("secret123"));
    bundleFile.close();
    DeployBundle::removeDeployZipFolder(siteZip);

    // The repository push and the Pages push.
    const QString repository = makeBareRepository(remotes.path(), QStringLiteral("hazel/bakery.git"));
    QStringList gitLog;
    awaitTask(GitHubPushPipeline::pushProjectToGitHub({QStringLiteral("https://github.com/hazel/bakery.git"), "hazel", "t"}, site,
                                                      QStringLiteral("Update from Tamvel"),
                                                      [&gitLog](const QString &line) { gitLog << line; }));
    // The links that stay out of the archive and the repository are said.
    const QStringList linksLeftOut{skippedLine(QStringLiteral("absolute-link.html"), TransferSkip::linkByLocalPath),
                                   skippedLine(QStringLiteral("outside-link.html"), TransferSkip::linkOutside),
                                   skippedLine(QStringLiteral("shared"), TransferSkip::linkOutside)};
    QStringList zipLeftOut = exported.leftOut;
    zipLeftOut.sort();
    QStringList zipExpected = linksLeftOut + namesLeftOut;
    zipExpected.sort();
    EXPECT_EQ(zipLeftOut, zipExpected);
    for (const QString &line : linksLeftOut)
        EXPECT_TRUE(gitLog.contains(line)) << line.toStdString() << "\n" << gitLog.join(u'\n').toStdString();
    const QString pages = makeBareRepository(remotes.path(), QStringLiteral("hazel/hazel.github.io.git"));
    QStringList pagesLog;
    awaitTask(GitHubPushPipeline::pushFolderToGitHub({QStringLiteral("https://github.com/hazel/hazel.github.io.git"), "hazel", "t"},
                                                     site, QStringLiteral("Publish from Tamvel"),
                                                     [&pagesLog](const QString &line) { pagesLog << line; }));
    ways.insert(QStringLiteral("3 repository"), repositoryListing(repository));
    ways.insert(QStringLiteral("4 Pages"), repositoryListing(pages));
    reports.insert(QStringLiteral("3 repository"), gitLog.join(u'\n'));
    reports.insert(QStringLiteral("4 Pages"), pagesLog.join(u'\n'));
    // Both end by naming what they kept out, then say they're done.
    for (const QStringList *log : {&gitLog, &pagesLog}) {
        ASSERT_GE(log->size(), 2);
        EXPECT_TRUE(log->at(log->size() - 2).startsWith(QStringLiteral("Tamvel kept "))) << log->join(u'\n').toStdString();
    }

    // The server pushes.
    peers::FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    QStringList ftpLog;
    awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), ftp.port, ftp.user, ftp.password, QStringLiteral("www")}, site,
                                 [&ftpLog](const QString &line) { ftpLog << line; }));
    for (const QString &line : {namesLeftOut.at(0), namesLeftOut.at(1), namesLeftOut.at(3)})
        EXPECT_TRUE(ftpLog.contains(line)) << line.toStdString() << "\n" << ftpLog.join(u'\n').toStdString();
    EXPECT_TRUE(gitLog.contains(skippedLine(QStringLiteral("notes.txt"), TransferSkip::hardLinkOutside))) << gitLog.join(u'\n').toStdString();
    ways.insert(QStringLiteral("5 FTP"), folderListing(ftp.path(QStringLiteral("www"))));
    reports.insert(QStringLiteral("5 FTP"), ftpLog.join(u'\n'));
    std::optional<peers::SshServer> ssh;
    if (!peers::SshServer::unavailableReason()) {
        ssh.emplace();
        ASSERT_TRUE(ssh->start()) << ssh->log().toStdString();
        SFTPClient::Options options;
        options.knownHostsFile = outer.filePath(QStringLiteral("known_hosts.json"));
        options.prompt = std::make_shared<TrustEveryKey>();
        QStringList sftpLog;
        awaitTask(uploadProjectOverSFTP({QStringLiteral("127.0.0.1"), ssh->port, ssh->user, ssh->password, QStringLiteral("www")}, site,
                                        [&sftpLog](const QString &line) { sftpLog << line; }, options));
        ways.insert(QStringLiteral("6 SFTP"), folderListing(QDir(ssh->home).filePath(QStringLiteral("www"))));
        reports.insert(QStringLiteral("6 SFTP"), sftpLog.join(u'\n'));
    }

    // In: the same files on GitHub, merged into a project of one page by its push.
    const QString theirs = makeBareRepository(remotes.path(), QStringLiteral("robin/bakery.git"));
    seedWithReadme(theirs, "# Robin's bakery\n");
    commitOnGitHub(theirs, kFiles);
    const QString local = outer.filePath(QStringLiteral("local"));
    writeFile(QDir(local).filePath(QStringLiteral("local.html")), "<h1>Mine</h1>\n");
    QStringList mergeLog;
    awaitTask(GitHubPushPipeline::pushProjectToGitHub({QStringLiteral("https://github.com/robin/bakery.git"), "hazel", "t"}, local,
                                                      QStringLiteral("Update from Tamvel"),
                                                      [&mergeLog](const QString &line) { mergeLog << line; }));
    Listing merged = folderListing(local);
    merged.remove(QStringLiteral("local.html"));
    merged.remove(QStringLiteral("README.md"));
    ways.insert(QStringLiteral("7 merge"), merged);
    reports.insert(QStringLiteral("7 merge"), mergeLog.join(u'\n'));
    ways.insert(QStringLiteral("8 chat, cloud"), modelListing(models.cloud, *scan));
    ways.insert(QStringLiteral("9 chat, local"), modelListing(models.local, *scan));
    for (const QString *read : {&models.cloud, &models.local})
        EXPECT_FALSE(read->contains(QStringLiteral("secret123")));
    // What arrived on the servers and by the merge holds no secret either.
    QStringList received{ftp.path(QStringLiteral("www")), local};
    if (ssh)
        received << QDir(ssh->home).filePath(QStringLiteral("www"));
    for (const QString &folder : received) {
        const QMap<QString, QByteArray> tree = folderTree(folder);
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            EXPECT_FALSE(it.value().contains("secret123")) << folder.toStdString() << ": " << it.key().toStdString();
    }

    // Nothing is left out without a word: each way names every file it didn't carry.
    QStringList planted;
    for (const auto &[path, bytes] : kFiles)
        planted << QString::fromUtf8(path);
    QStringList scanned;
    for (const TarnProjectFile &file : scan->files)
        scanned << file.path;
    for (auto it = reports.cbegin(); it != reports.cend(); ++it)
        expectNoneLeftOutSilently(it.key(), ways.value(it.key()), it.key() == u"7 merge" ? planted : fixturePaths, it.value());
    // A model's requests carry a file's text or its name: a private one named as private, and said under the reply.
    for (const QString &way : {QStringLiteral("8 chat, cloud"), QStringLiteral("9 chat, local")}) {
        Listing carried = ways.value(way);
        carried.removeIf([](const auto &entry) { return entry.value() == u"private"; });
        expectNoneLeftOutSilently(way, carried, scanned, models.said.modelLine());
    }

    for (const QString &repositoryFolder : {repository, pages})
        EXPECT_FALSE(git(repositoryFolder, {"log", "--all", "-p"}).contains(QStringLiteral("secret123")));
    const QStringList &paths = fixturePaths;
    for (const Listing &listing : ways)
        for (const QString &carried : listing.keys())
            EXPECT_TRUE(paths.contains(carried)) << "unexpected " << carried.toStdString();
    QStringList table;
    for (const QString &path : paths) {
        QStringList row{path};
        for (const Listing &listing : ways)
            row << listing.value(path, QStringLiteral("-"));
        table << row.join(QStringLiteral(" | "));
    }
    QStringList expected{
        // path | preview and PDF | zip export | hosting bundle | repository | Pages | FTP | SFTP | arrives by a merge
        //      | the chat's request to a cloud provider | the local model's requests (quick edit, agent, reply):
        //      the file's text, its name alone (no text: a picture, a key store, a file that isn't UTF-8 text), or its
        //      name as a private file's; the project the chat reads holds no hidden files.
        "index.html | file | file | file | file | file | file | file | file | file | file",
        "café menu.html | file | file | file | file | file | file | file | file | file | file",
        // The site's own dot-files go wherever the site goes.
        ".htaccess | file | file | file | file | file | file | file | file | - | -",
        ".well-known/x | file | file | file | file | file | file | file | file | - | -",
        "sub dir/.hidden | file | file | file | file | file | file | file | file | - | -",
        "caf\uFFFD/menu.html | - | - | - | file | file | - | - | - | name | name",
        "caf\uFFFD.html | - | - | - | file | file | - | - | - | name | name",
        "new\nline.html | - | - | - | file | file | - | - | - | file | file",
        ".env | - | - | - | - | - | - | - | - | - | -",
        ".ENV | - | - | - | - | - | - | - | - | - | -",
        ".env.staging | - | - | - | - | - | - | - | - | - | -",
        "sub/.env | - | - | - | - | - | - | - | - | - | -",
        ".git-credentials | - | - | - | - | - | - | - | - | - | -",
        "id_ed25519 | - | - | - | - | - | - | - | - | private | -",
        "keys/deploy.txt | - | - | - | - | - | - | - | - | private | -",
        "keys/signing.asc | - | - | - | - | - | - | - | - | name | name",
        "keys/server.ppk | - | - | - | - | - | - | - | - | private | -",
        "keys/putty.txt | - | - | - | - | - | - | - | - | private | -",
        ".aws/credentials | - | - | - | - | - | - | - | - | - | -",
        ".vscode/sftp.json | - | - | - | - | - | - | - | - | - | -",
        "caf\uFFFD/.env | - | - | - | - | - | - | - | - | - | -",
        ".tamvel/chats/a.json | - | - | - | - | - | - | - | - | - | -",
        "keys/bundle.pem | - | - | - | - | - | - | - | - | name | name",
        "keys/chain.pem | - | - | - | - | - | - | - | - | name | name",
        "keys/padded.txt | - | - | - | - | - | - | - | - | private | -",
        "outside-link.html | - | - | - | - | - | - | - | - | - | -",
        "shared | - | - | - | - | - | - | - | - | - | -",
        "inside-link.html | link | link | - | link | link | file | file | link | - | -",
        "certs/site.p12 | - | - | - | - | - | - | - | - | private | -",
        "certs/bundle.bin | - | - | - | - | - | - | - | - | name | name",
        "android/release.jks | - | - | - | - | - | - | - | - | private | -",
        "data/store.dat | - | - | - | - | - | - | - | - | name | name",
        "data/vault.dat | - | - | - | - | - | - | - | - | name | name",
        "config/service.json | - | - | - | - | - | - | - | - | private | -",
        "config/site.json | file | file | file | file | file | file | file | file | file | file",
        ".docker/config.json | - | - | - | - | - | - | - | - | - | -",
        ".kube/config | - | - | - | - | - | - | - | - | - | -",
        ".ssh/config | - | - | - | - | - | - | - | - | - | -",
        ".pgpass | - | - | - | - | - | - | - | - | - | -",
        ".bash_history | - | - | - | - | - | - | - | - | - | -",
        ".yarnrc | - | - | - | - | - | - | - | - | - | -",
        // What people keep beside a site: never anywhere, the chat's requests included.
        ".envrc | - | - | - | - | - | - | - | - | - | -",
        ".config/gh/hosts.yml | - | - | - | - | - | - | - | - | - | -",
        "certs/server.der | - | - | - | - | - | - | - | - | name | name",
        "notes/key.txt | - | - | - | - | - | - | - | - | private | -",
        "sftp-config.json | - | - | - | - | - | - | - | - | private | -",
        ".netrc | - | - | - | - | - | - | - | - | - | -",
        ".npmrc | - | - | - | - | - | - | - | - | - | -",
        ".cargo/credentials.toml | - | - | - | - | - | - | - | - | - | -",
        "admin/.htpasswd | - | - | - | - | - | - | - | - | - | -",
        "auth.json | - | - | - | - | - | - | - | - | private | -",
        // The site's own settings and what merely looks private go out; an example of a credential file stays, and is named.
        "admin/.htaccess | file | file | file | file | file | file | file | file | - | -",
        "admin/index.html | file | file | file | file | file | file | file | file | file | file",
        ".env.example | - | - | - | - | - | - | - | - | - | -",
        "config.json | file | file | file | file | file | file | file | file | file | file",
        "wp-config.php | file | file | file | file | file | file | file | file | file | file",
        "docs/keys.html | file | file | file | file | file | file | file | file | file | file",
        "certs/site.crt | file | file | file | file | file | file | file | file | name | name",
        "downloads/tool.bin | file | file | file | file | file | file | file | file | name | name",
        "downloads/archive.bin | - | - | - | - | - | - | - | - | name | name",
        // Its permission to run goes every way that carries one.
        "cgi-bin/run.sh | file | run | run | run | run | run | run | file | file | file",
        // What no site publishes, whatever the way out; the preview shows what the project holds.
        "node_modules/lib.js | file | - | - | - | - | - | - | file | - | -",
        "wrangler.toml | file | - | - | - | - | - | - | file | name | name",
        "Thumbs.db | file | - | - | - | - | - | - | file | name | name",
        ".git/config | - | - | - | - | - | - | - | - | - | -",
        "absolute-link.html | link | - | - | - | - | file | file | - | - | -",
        // A hard link to a file outside is no file of the project's; two names of one inside it are.
        "notes.txt | file | - | - | - | - | - | - | - | private | -",
        "twin-a.html | file | file | file | file | file | file | file | - | file | file",
        "twin-b.html | file | file | file | file | file | file | file | - | file | file",
    };
    // Without root there is no sshd of the test's own: the SFTP column is left out.
    if (!ssh) {
        for (QString &row : expected) {
            QStringList cells = row.split(QStringLiteral(" | "));
            cells.removeAt(7);
            row = cells.join(QStringLiteral(" | "));
        }
    }
    EXPECT_EQ(table.join(u'\n'), expected.join(u'\n'));
}

// A project opened at the home folder holds the application's own data: its
// settings (Tamvel.ini) and, once it has pushed, its git directories. None
// of it leaves, whichever way out.
TEST(PrivateFiles, TheApplicationsOwnDataNeverLeavesAProjectThatHoldsIt)
{
    GitEnvironment env;
    QTemporaryDir remotes;
    env.redirectGitHubToFolder(remotes.path());
    const QString home = env.home();
    writeFile(QDir(home).filePath(QStringLiteral("index.html")), "<h1>Home</h1>\n");
    // The settings in a folder the project holds, for as long as the test runs.
    const QString settingsFolder = QFileInfo(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tamvel"),
                                                       QStringLiteral("Tamvel"))
                                                 .fileName())
                                       .absolutePath();
    const auto restore = qScopeGuard([folder = QFileInfo(settingsFolder).absolutePath()] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    });
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir(home).filePath(QStringLiteral("settings")));
    writeFile(QDir(home).filePath(QStringLiteral("settings/Tamvel/Tamvel.ini")), "[General]\ntoken=secret123\n");

    const QString repository = makeBareRepository(remotes.path(), QStringLiteral("hazel/home.git"));
    for (int push = 0; push < 2; ++push) // the second push finds the git directory the first one made
        awaitTask(GitHubPushPipeline::pushProjectToGitHub({QStringLiteral("https://github.com/hazel/home.git"), "hazel", "t"}, home,
                                                          QStringLiteral("Update from Tamvel"), {}));
    ASSERT_TRUE(QFileInfo(GitDirectories::root()).isDir());
    ASSERT_TRUE(GitDirectories::root().startsWith(home + u'/'));
    const QStringList pushed = filesAt(repository);
    EXPECT_TRUE(pushed.contains(QStringLiteral("index.html")));
    for (const QString &path : pushed)
        EXPECT_FALSE(path.startsWith(QStringLiteral("settings/")) || path.startsWith(QStringLiteral(".qttest/"))) << path.toStdString();

    const ZipExportResult exported = ProjectZipExporter::zipProjectFolder(home, ZipTool::locate());
    ASSERT_EQ(exported.error, ZipExportResult::Error::none) << exported.message.toStdString();
    const Listing zipped = zipListing(exported.zipPath);
    QFile::remove(exported.zipPath);
    EXPECT_TRUE(zipped.contains(QStringLiteral("index.html")));
    for (const QString &path : zipped.keys())
        EXPECT_FALSE(path.startsWith(QStringLiteral("settings/")) || path.startsWith(QStringLiteral(".qttest/"))) << path.toStdString();

    const ProjectDeployBundle bundle = DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(home));
    for (const ProjectDeployFile &file : bundle.files)
        EXPECT_FALSE(file.relativePath.startsWith(QStringLiteral("settings/"))) << file.relativePath.toStdString();

    peers::FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    QStringList log;
    awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), ftp.port, ftp.user, ftp.password, QStringLiteral("www")}, home,
                                 [&log](const QString &line) { log << line; }));
    EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("settings/Tamvel/ (Tamvel's own data)"))) << log.join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(ftp.path(QStringLiteral("www/settings/Tamvel/Tamvel.ini"))));
    EXPECT_TRUE(QFile::exists(ftp.path(QStringLiteral("www/index.html"))));
}
