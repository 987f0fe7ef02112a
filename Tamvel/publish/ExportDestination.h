#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

enum class HostingProvider { netlify, vercel, githubPages, cloudflarePages };

// "netlify", "vercel", "githubPages", "cloudflarePages": the provider part of
// keyring accounts, settings keys and destination identifiers.
QString hostingProviderRawValue(HostingProvider provider);
// "Netlify", "Vercel", "GitHub Pages", "Cloudflare Pages".
QString hostingProviderDisplayName(HostingProvider provider);

// The Export and Publish window's choice of destination.
struct ExportDestination
{
    enum class Kind { hosting, zip, serverTransfer, gitHub };

    Kind kind = Kind::zip;
    HostingProvider provider = HostingProvider::netlify; // only with hosting

    static ExportDestination zip() { return {Kind::zip, {}}; }
    static ExportDestination serverTransfer() { return {Kind::serverTransfer, {}}; }
    static ExportDestination gitHub() { return {Kind::gitHub, {}}; }
    static ExportDestination hosting(HostingProvider provider) { return {Kind::hosting, provider}; }

    // The provider takes part only for hosting destinations.
    bool operator==(const ExportDestination &other) const
    {
        return kind == other.kind && (kind != Kind::hosting || provider == other.provider);
    }
};
Q_DECLARE_METATYPE(ExportDestination)

size_t qHash(const ExportDestination &destination, size_t seed = 0);

// "zip", "ftp", "github", "hosting-<raw value>": unique, the identity of a tile.
QString destinationID(const ExportDestination &destination);
QString destinationTitle(const ExportDestination &destination);
QString destinationSubtitle(const ExportDestination &destination);

// The header's words while no destination is chosen.
inline const QString overviewTitle = QStringLiteral("Export & Publish");
inline const QString overviewSubtitle = QStringLiteral("Take your project off your computer and put it online");

// The six destinations with a tile, in grid order; GitHub Pages has none.
const QList<ExportDestination> &tileDestinations();
