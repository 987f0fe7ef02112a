#include "publish/server/FtpListing.h"

#include <QByteArrayView>

#include <optional>

namespace FtpListing {

namespace {

struct Token
{
    qsizetype start = 0;
    qsizetype end = 0;
};

QList<Token> tokens(QByteArrayView line)
{
    QList<Token> found;
    for (qsizetype at = 0; at < line.size();) {
        while (at < line.size() && line.at(at) == ' ')
            ++at;
        if (at == line.size())
            break;
        const qsizetype start = at;
        while (at < line.size() && line.at(at) != ' ')
            ++at;
        found.append({start, at});
    }
    return found;
}

bool allDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits as a size; none past what a file can hold.
std::optional<qint64> number(QByteArrayView digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool isMonth(QByteArrayView text)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    return text.size() == 3
        && std::any_of(std::begin(months), std::end(months), [&](const char *month) { return text.compare(month, Qt::CaseInsensitive) == 0; });
}

bool isDay(QByteArrayView text)
{
    return text.size() <= 2 && allDigits(text) && text.toInt() >= 1 && text.toInt() <= 31;
}

// "10:00" or "9:05", optionally followed by AM or PM (DOS listings).
bool isClock(QByteArrayView text, bool meridiemAllowed)
{
    if (meridiemAllowed && text.size() > 2) {
        const QByteArrayView tail = text.last(2);
        if (tail.compare("AM", Qt::CaseInsensitive) == 0 || tail.compare("PM", Qt::CaseInsensitive) == 0)
            text = text.first(text.size() - 2);
    }
    const qsizetype colon = text.indexOf(':');
    return colon >= 1 && colon <= 2 && text.size() == colon + 3 && allDigits(text.first(colon)) && allDigits(text.sliced(colon + 1));
}

bool isYear(QByteArrayView text) { return text.size() == 4 && allDigits(text); }

// "2024-01-31" (ls --time-style=long-iso).
bool isIsoDate(QByteArrayView text)
{
    return text.size() == 10 && text.at(4) == '-' && text.at(7) == '-' && allDigits(text.first(4)) && allDigits(text.sliced(5, 2))
        && allDigits(text.sliced(8, 2));
}

// "01-31-24" or "01-31-2024".
bool isDosDate(QByteArrayView text)
{
    return (text.size() == 8 || text.size() == 10) && text.at(2) == '-' && text.at(5) == '-' && allDigits(text.first(2))
        && allDigits(text.sliced(3, 2)) && allDigits(text.sliced(6));
}

bool isPermissions(QByteArrayView text)
{
    if (text.size() < 10 || !QByteArrayView("-dlcbpsD").contains(text.at(0)))
        return false;
    return std::all_of(text.begin() + 1, text.begin() + 10, [](char c) { return QByteArrayView("rwxsStTlL-").contains(c); });
}

// What one line says: an entry, nothing worth keeping, or none when unread.
enum class Said { entry, nothing, unread };

Said entryOf(QByteArray name, bool isDirectory, bool isLink, QList<FTPEntry> &entries, std::optional<qint64> size = {})
{
    if (name.isEmpty())
        return Said::unread;
    if (name == "." || name == "..")
        return Said::nothing;
    // Each name is read on its own: a server that lists one in another
    // encoding still lists the others in UTF-8. Commands go out in UTF-8,
    // so a name that isn't can't be asked for again; Latin-1 shows it.
    const bool unreadable = !name.isValidUtf8();
    entries << FTPEntry{unreadable ? QString::fromLatin1(name) : QString::fromUtf8(name), isDirectory, isLink, unreadable,
                        isDirectory || isLink ? std::nullopt : size, unreadable ? name : QByteArray()};
    return Said::entry;
}

// "-rw-r--r-- 1 ann staff 120 Jan 1 10:00 name", and the same without the
// group, or without the link count and the group, or with an ISO date. The
// name follows the date after exactly one space.
Said unixLine(const QByteArray &line, QList<FTPEntry> &entries)
{
    const QList<Token> parts = tokens(line);
    if (parts.size() < 5)
        return Said::unread;
    const auto word = [&](qsizetype i) { return QByteArrayView(line).sliced(parts[i].start, parts[i].end - parts[i].start); };
    if (!isPermissions(word(0)))
        return Said::unread;
    // Devices ("1, 3" in place of a size) are no part of a site.
    if (line.at(0) == 'c' || line.at(0) == 'b')
        return Said::nothing;
    std::optional<qsizetype> dateEnd; // the token the name follows
    std::optional<qint64> bytes;
    for (qsizetype size = 4; size >= 2 && !dateEnd; --size) {
        if (!allDigits(word(size)))
            continue;
        if (size + 3 < parts.size() && isMonth(word(size + 1)) && isDay(word(size + 2))
            && (isClock(word(size + 3), false) || isYear(word(size + 3))))
            dateEnd = size + 3;
        else if (size + 2 < parts.size() && isIsoDate(word(size + 1)) && isClock(word(size + 2), false))
            dateEnd = size + 2;
        if (dateEnd)
            bytes = number(word(size));
    }
    if (!dateEnd)
        return Said::unread;
    const qsizetype nameStart = parts[*dateEnd].end + 1;
    if (nameStart >= line.size())
        return Said::unread;
    const char type = line.at(0);
    // Nor are pipes, sockets and doors.
    if (type != '-' && type != 'd' && type != 'l')
        return Said::nothing;
    QByteArray name = line.mid(nameStart);
    if (type == 'l') {
        // A link's target is not part of its name; where it leads, the listing doesn't say.
        const qsizetype arrow = name.indexOf(" -> ");
        if (arrow >= 0)
            name.truncate(arrow);
    }
    return entryOf(name, type == 'd', type == 'l', entries, bytes);
}

// "01-31-24  10:00AM       <DIR>          name" or "…  120 name". A folder's
// name starts where the size column of the layout ends, so that a name's own
// leading spaces stay; a file's, one space after its size.
Said dosLine(const QByteArray &line, QList<FTPEntry> &entries)
{
    const QList<Token> parts = tokens(line);
    if (parts.size() < 4)
        return Said::unread;
    const auto word = [&](qsizetype i) { return QByteArrayView(line).sliced(parts[i].start, parts[i].end - parts[i].start); };
    if (parts[0].start != 0 || !isDosDate(word(0)) || !isClock(word(1), true))
        return Said::unread;
    const bool isDirectory = word(2) == "<DIR>";
    if (!isDirectory && !allDigits(word(2)))
        return Said::unread;
    qsizetype nameStart = parts[2].end + 1;
    if (isDirectory) {
        const qsizetype column = parts[1].end + 22;
        const bool laidOut = column < line.size()
            && std::all_of(line.begin() + parts[2].end, line.begin() + column, [](char c) { return c == ' '; });
        nameStart = laidOut ? column : parts[3].start;
    }
    if (nameStart >= line.size())
        return Said::unread;
    return entryOf(line.mid(nameStart), isDirectory, false, entries, isDirectory ? std::nullopt : number(word(2)));
}

Said machineLine(const QByteArray &line, QList<FTPEntry> &entries)
{
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return Said::unread;
    std::optional<QByteArray> type;
    std::optional<qint64> size;
    for (const QByteArray &fact : line.left(space).split(';')) {
        const qsizetype equals = fact.indexOf('=');
        if (equals > 0 && fact.left(equals).compare("type", Qt::CaseInsensitive) == 0)
            type = fact.mid(equals + 1).toLower();
        if (equals > 0 && fact.left(equals).compare("size", Qt::CaseInsensitive) == 0 && allDigits(fact.mid(equals + 1)))
            size = number(fact.mid(equals + 1));
    }
    if (!type)
        return Said::unread;
    const QByteArray name = line.mid(space + 1);
    if (*type == "file" || *type == "dir")
        return entryOf(name, *type == "dir", false, entries, size);
    if (type->startsWith("os.unix=slink") || type->startsWith("os.unix=symlink"))
        return entryOf(name, false, true, entries);
    // The folder itself, its parent, and kinds no site holds.
    return Said::nothing;
}

template<typename Reader>
Parsed readLines(const QByteArray &listing, Reader read)
{
    Parsed parsed;
    for (QByteArray line : listing.split('\n')) {
        // Only the line's end goes: spaces belong to the name.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (read(line, parsed.entries) == Said::unread)
            parsed.unreadLines << line;
    }
    return parsed;
}

} // namespace

Parsed readList(const QByteArray &listing)
{
    return readLines(listing, [](const QByteArray &line, QList<FTPEntry> &entries) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 2 && words.at(0) == "total" && allDigits(words.at(1)))
            return Said::nothing;
        const Said unix = unixLine(line, entries);
        return unix != Said::unread ? unix : dosLine(line, entries);
    });
}

Parsed readMachineList(const QByteArray &listing)
{
    return readLines(listing, machineLine);
}

} // namespace FtpListing
