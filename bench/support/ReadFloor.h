#pragma once
// The floor of an open: the folders below a root listed as the open lists
// them (hidden entries left out), and every text file the open reads read
// whole and decoded from UTF-8 on as many threads as the open reads on,
// held in memory as an open project holds its texts.
#include <QString>

namespace ReadFloor {

// Seconds of one such read of everything below `root`.
double readAndDecodeSeconds(const QString &root);

} // namespace ReadFloor
