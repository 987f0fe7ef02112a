#pragma once

#include <QMetaType>

enum class HostingProvider { netlify, vercel, githubPages, cloudflarePages };

// The Export and Publish window's choice of destination.
struct ExportDestination
{
    enum class Kind { hosting, zip, serverTransfer, gitHub };

    Kind kind = Kind::zip;
    HostingProvider provider = HostingProvider::netlify; // only with hosting

    static ExportDestination serverTransfer() { return {Kind::serverTransfer, {}}; }
    static ExportDestination gitHub() { return {Kind::gitHub, {}}; }

    bool operator==(const ExportDestination &) const = default;
};
Q_DECLARE_METATYPE(ExportDestination)
