/*
 * Turns hosting providers and export destinations into identifiers, display texts and the list of
 * tiles. The functions for a destination switch on its kind first and look at the provider only
 * for hosting, the same rule that equality and hashing follow.
 */
#include "publish/ExportDestination.h"

#include <QHashFunctions>

QString hostingProviderRawValue(HostingProvider provider)
{
    // This text becomes part of keychain account names and settings keys, so changing one would
    // cut off whatever is stored under the old name.
    switch (provider) {
    case HostingProvider::netlify: return QStringLiteral("netlify");
    case HostingProvider::vercel: return QStringLiteral("vercel");
    case HostingProvider::githubPages: return QStringLiteral("githubPages");
    case HostingProvider::cloudflarePages: return QStringLiteral("cloudflarePages");
    }
    return {};
}

QString hostingProviderDisplayName(HostingProvider provider)
{
    switch (provider) {
    case HostingProvider::netlify: return QStringLiteral("Netlify");
    case HostingProvider::vercel: return QStringLiteral("Vercel");
    case HostingProvider::githubPages: return QStringLiteral("GitHub Pages");
    case HostingProvider::cloudflarePages: return QStringLiteral("Cloudflare Pages");
    }
    return {};
}

size_t qHash(const ExportDestination &destination, size_t seed)
{
    // Equality ignores the provider outside hosting, so the hash must too: two zip destinations
    // with different providers compare equal and have to hash alike. No enumerator has the value
    // -1, so it can't be mistaken for a provider.
    const int provider = destination.kind == ExportDestination::Kind::hosting ? int(destination.provider) : -1;
    return qHashMulti(seed, int(destination.kind), provider);
}

QString destinationID(const ExportDestination &destination)
{
    switch (destination.kind) {
    case ExportDestination::Kind::zip: return QStringLiteral("zip");
    case ExportDestination::Kind::serverTransfer: return QStringLiteral("ftp");
    case ExportDestination::Kind::gitHub: return QStringLiteral("github");
    // Hosting on Vercel gives "hosting-vercel". The prefix also keeps GitHub Pages,
    // "hosting-githubPages", apart from the plain "github".
    case ExportDestination::Kind::hosting: return QStringLiteral("hosting-") + hostingProviderRawValue(destination.provider);
    }
    return {};
}

QString destinationTitle(const ExportDestination &destination)
{
    switch (destination.kind) {
    case ExportDestination::Kind::zip: return QStringLiteral("ZIP Archive");
    case ExportDestination::Kind::serverTransfer: return QStringLiteral("FTP / SFTP");
    case ExportDestination::Kind::gitHub: return QStringLiteral("GitHub");
    case ExportDestination::Kind::hosting: return hostingProviderDisplayName(destination.provider);
    }
    return {};
}

QString destinationSubtitle(const ExportDestination &destination)
{
    switch (destination.kind) {
    case ExportDestination::Kind::zip: return QStringLiteral("Save the whole project as a .zip file");
    case ExportDestination::Kind::serverTransfer: return QStringLiteral("Upload to your own server over FTP or SFTP");
    case ExportDestination::Kind::gitHub: return QStringLiteral("Push a repository, or publish it live with Pages");
    case ExportDestination::Kind::hosting:
        // A provider outside the enum leaves this inner switch without a match and ends at the
        // empty string below.
        switch (destination.provider) {
        case HostingProvider::netlify: return QStringLiteral("Publish to a Netlify site with a live URL");
        case HostingProvider::vercel: return QStringLiteral("Ship a production deployment on Vercel");
        case HostingProvider::githubPages: return QStringLiteral("Push to a repo and serve it on GitHub Pages");
        case HostingProvider::cloudflarePages: return QStringLiteral("Upload straight to Cloudflare's edge network");
        }
    }
    return {};
}

const QList<ExportDestination> &tileDestinations()
{
    // Built on the first call and shared from then on, so the returned reference stays valid for
    // callers.
    static const QList<ExportDestination> tiles{
        ExportDestination::zip(),
        ExportDestination::serverTransfer(),
        ExportDestination::gitHub(),
        ExportDestination::hosting(HostingProvider::netlify),
        ExportDestination::hosting(HostingProvider::vercel),
        ExportDestination::hosting(HostingProvider::cloudflarePages),
    };
    return tiles;
}
