#pragma once
// The sites the transfer benchmarks push: one shaped like a real site, and
// one of many small pages.
#include <QString>

namespace TransferSite {

// A built site's pages, stylesheets, scripts, data and drawings
// (GeneratedSite, a tenth of them tens of kilobytes), with the pictures and
// fonts sites carry: a few hundred bytes to a few megabytes, as incompressible
// as photographs. The same call makes the same files; gives their number.
int makeRealSite(const QString &root);

// `count` pages of 400 bytes in folders of a hundred.
int makeSmallPages(const QString &root, int count);

} // namespace TransferSite
