#pragma once

#include "publish/server/ServerTransferTypes.h"

#include <QByteArray>
#include <QList>

// A folder's listing as FTP servers really send it. A name is kept exactly
// as listed, spaces at either end included: it is asked for again by it.
namespace FtpListing {

struct Parsed
{
    QList<FTPEntry> entries;
    // Lines that say nothing (blank, a Unix "total" line, the folder itself
    // and its parent) are dropped; these are the others no reading understood.
    QList<QByteArray> unreadLines;
};

// A LIST answer: Unix long listings, with or without the owner's group or the
// link count, and Windows (DOS) listings. "." and ".." are dropped.
Parsed readList(const QByteArray &listing);

// An MLSD answer: "fact=value;…" then one space and the name.
Parsed readMachineList(const QByteArray &listing);

} // namespace FtpListing
