/*
 * Turns Figma's JSON replies into the program's own structs, and picks file keys out of links and
 * pages out of a decoded file. Each decoder parses the bytes, wraps the root in a Reader and walks
 * down through child Readers, each of which knows its path from the root. The first missing or
 * mistyped field throws a FigmaDecodingError with that path, so a caller gets a complete result or
 * none. Node trees are read by recursion.
 */
#include "figma/FigmaModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Reads one object strictly: a required key must be there with its type, an
// optional one may be missing or null.
class Reader
{
public:
    // The path serves only error messages. It grows with each step down, as in
    // "file.document.children[2]".
    Reader(QJsonObject object, QString path) : m_object(std::move(object)), m_path(std::move(path)) {}

    QString text(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        // A missing key gives an undefined value, which isn't a string either, so this one test
        // covers both absence and a wrong type.
        if (!value.isString())
            fail(key);
        return value.toString();
    }
    std::optional<QString> optionalText(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // Optional covers only absence and null. A value of another type still ends the decode
        // rather than passing as missing.
        if (!value.isString())
            fail(key);
        return value.toString();
    }
    double number(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        // JSON has one kind of number, so whole numbers such as 16 pass this test too.
        if (!value.isDouble())
            fail(key);
        return value.toDouble();
    }
    std::optional<double> optionalNumber(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isDouble())
            fail(key);
        return value.toDouble();
    }
    std::optional<bool> optionalBool(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool())
            fail(key);
        return value.toBool();
    }
    Reader object(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isObject())
            fail(key);
        // The child holds its own object and a longer path, so it doesn't depend on this Reader
        // staying alive.
        return Reader(value.toObject(), m_path + u'.' + QLatin1String(key));
    }
    std::optional<Reader> optionalObject(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isObject())
            fail(key);
        return Reader(value.toObject(), m_path + u'.' + QLatin1String(key));
    }
    // Each element an object; a missing or null list gives none.
    std::optional<QList<Reader>> optionalObjects(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        // Nothing is returned for an absent list but an empty list for "[]". readNode relies on
        // the difference to set hasChildren.
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isArray())
            fail(key);
        QList<Reader> readers;
        const QJsonArray array = value.toArray();
        readers.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The error names the list without the index. Faults inside an element do carry it,
            // since the element's own path ends in, say, "[2]".
            if (!array.at(i).isObject())
                fail(key);
            readers.append(Reader(array.at(i).toObject(),
                                  m_path + u'.' + QLatin1String(key) + u'[' + QString::number(i) + u']'));
        }
        return readers;
    }
    // For objects whose keys are data, such as node ids, which the methods for fixed keys can't
    // walk.
    const QJsonObject &raw() const { return m_object; }
    const QString &path() const { return m_path; }

    // Must never return: the callers go straight on to convert the value they have just refused.
    [[noreturn]] void fail(const char *key) const { throw FigmaDecodingError(m_path + u'.' + QLatin1String(key)); }

private:
    QJsonObject m_object;
    QString m_path;
};

QJsonObject rootObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // The empty path tells the two kinds of failure apart: here the reply as a whole is unusable,
    // so description() names no field. A root that is an array counts as such too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FigmaDecodingError(QString());
    return document.object();
}

FigmaColor readColor(const Reader &reader)
{
    // All four parts are required. The braces evaluate them in order, so the first one missing is
    // the one reported.
    return {reader.number("r"), reader.number("g"), reader.number("b"), reader.number("a")};
}

// Reads a node and, through itself, everything below it. A fault at any depth leaves through all
// the levels, so one bad descendant refuses the whole reply.
FigmaNode readNode(const Reader &reader)
{
    FigmaNode node;
    node.id = reader.text("id");
    node.name = reader.text("name");
    node.type = reader.text("type");
    if (const auto children = reader.optionalObjects("children")) {
        // Set for an empty list too, so a node that can hold children but has none differs from
        // one without the list.
        node.hasChildren = true;
        node.children.reserve(children->size());
        for (const Reader &child : *children)
            node.children.append(readNode(child));
    }
    node.layoutMode = reader.optionalText("layoutMode");
    node.itemSpacing = reader.optionalNumber("itemSpacing");
    node.paddingTop = reader.optionalNumber("paddingTop");
    node.paddingRight = reader.optionalNumber("paddingRight");
    node.paddingBottom = reader.optionalNumber("paddingBottom");
    node.paddingLeft = reader.optionalNumber("paddingLeft");
    node.primaryAxisAlignItems = reader.optionalText("primaryAxisAlignItems");
    node.counterAxisAlignItems = reader.optionalText("counterAxisAlignItems");
    // The box may be null or missing, but one that is there needs all four numbers.
    if (const auto box = reader.optionalObject("absoluteBoundingBox"))
        node.absoluteBoundingBox = FigmaRect{box->number("x"), box->number("y"), box->number("width"), box->number("height")};
    if (const auto fills = reader.optionalObjects("fills")) {
        // A missing list and an empty one both leave node.fills empty; unlike children, no flag
        // tells them apart.
        for (const Reader &fill : *fills) {
            FigmaPaint paint;
            paint.type = fill.text("type");
            if (const auto color = fill.optionalObject("color"))
                paint.color = readColor(*color);
            // Kept optional, so that a paint without the key stays distinct from one that says
            // false.
            paint.visible = fill.optionalBool("visible");
            node.fills.append(paint);
        }
    }
    node.characters = reader.optionalText("characters");
    if (const auto style = reader.optionalObject("style"))
        node.style = FigmaTextStyle{style->optionalText("fontFamily"), style->optionalNumber("fontWeight"),
                                    style->optionalNumber("fontSize")};
    node.cornerRadius = reader.optionalNumber("cornerRadius");
    return node;
}

} // namespace

// The text for what() is fixed; the path is kept apart and reaches people through description().
FigmaDecodingError::FigmaDecodingError(const QString &path)
    : std::runtime_error("undecodable Figma reply"), m_path(path)
{
}

QString FigmaDecodingError::description() const
{
    // A path such as "file.name" goes in brackets at the end of the second message; the first is
    // for a reply that couldn't be read as an object.
    if (m_path.isEmpty())
        return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
    return QStringLiteral("The data couldn't be read because it is missing or has the wrong type (") + m_path
        + QStringLiteral(").");
}

// Reads the top two levels by hand, as the document and its pages need only an id and a name, and
// leaves the nodes on each page to readNode.
FigmaFileResponse decodeFigmaFileResponse(const QByteArray &json)
{
    const Reader root(rootObject(json), QStringLiteral("file"));
    FigmaFileResponse file;
    file.name = root.text("name");
    file.thumbnailUrl = root.optionalText("thumbnailUrl");
    const Reader document = root.object("document");
    file.document.id = document.text("id");
    file.document.name = document.text("name");
    if (const auto pages = document.optionalObjects("children")) {
        for (const Reader &pageReader : *pages) {
            FigmaCanvas page;
            page.id = pageReader.text("id");
            page.name = pageReader.text("name");
            // A page without the list is kept with no children, so it still counts among the
            // document's pages.
            if (const auto nodes = pageReader.optionalObjects("children"))
                for (const Reader &node : *nodes)
                    page.children.append(readNode(node));
            file.document.children.append(page);
        }
    }
    return file;
}

QHash<QString, FigmaNode> decodeFigmaNodesResponse(const QByteArray &json)
{
    const Reader root(rootObject(json), QStringLiteral("nodes"));
    const QJsonValue nodes = root.raw().value(QLatin1String("nodes"));
    // The root's path is also "nodes", so a reply without the map is reported as "nodes.nodes".
    if (!nodes.isObject())
        root.fail("nodes");
    QHash<QString, FigmaNode> result;
    const QJsonObject entries = nodes.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isObject())
            throw FigmaDecodingError(QStringLiteral("nodes.") + it.key());
        // The path is built from the node's id, giving for example "nodes.1:2.document.name". One
        // entry that isn't an object ends the whole decode.
        const Reader entry(it.value().toObject(), QStringLiteral("nodes.") + it.key());
        result.insert(it.key(), readNode(entry.object("document")));
    }
    return result;
}

FigmaImageResponse decodeFigmaImageResponse(const QByteArray &json)
{
    const Reader root(rootObject(json), QStringLiteral("images"));
    const QJsonValue images = root.raw().value(QLatin1String("images"));
    if (!images.isObject())
        root.fail("images");
    FigmaImageResponse response;
    const QJsonObject entries = images.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Null is a valid answer for a single picture. Its id is kept with no address, so a caller
        // can tell it from an id that isn't in the reply.
        if (it.value().isNull())
            response.images.insert(it.key(), std::nullopt);
        else if (it.value().isString())
            response.images.insert(it.key(), it.value().toString());
        else
            throw FigmaDecodingError(QStringLiteral("images.") + it.key());
    }
    response.err = root.optionalText("err");
    return response;
}

size_t qHash(const FigmaFrameOption &option, size_t seed)
{
    // The hash mixes all three fields, so options alike in each of them hash alike under one seed.
    return qHashMulti(seed, option.id, option.name, option.pageName);
}

// Takes the part of the path that follows "file", "design" or "proto": "/design/AbC123/My-Page"
// gives "AbC123". Blanks around the pasted text are cut off first, and a bare key without such a
// word before it gives nothing.
std::optional<QString> figmaFileKey(const QString &pasted)
{
    const QUrl url(pasted.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QStringList components;
    // The path is split while still encoded and each part decoded afterwards, so a "%2F" inside a
    // part doesn't cut it in two.
    for (const QString &encoded : url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts))
        components << QUrl::fromPercentEncoding(encoded.toUtf8());
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString &word = components.at(i);
        if (word == u"file" || word == u"design" || word == u"proto") {
            // The first matching word decides. When it is the last part there is no key to take,
            // and the search doesn't go on.
            if (i + 1 < components.size())
                return components.at(i + 1);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QList<FigmaFrameOption> figmaFrameOptions(const FigmaFileResponse &file)
{
    // Only frames and components directly on a page are offered; one nested in a group is not.
    // They come in the order of the pages and of the nodes in each, which the import sheet's first
    // selection and its export order follow.
    QList<FigmaFrameOption> options;
    for (const FigmaCanvas &page : file.document.children)
        for (const FigmaNode &node : page.children)
            if (node.type == u"FRAME" || node.type == u"COMPONENT")
                options.append({node.id, node.name, page.name});
    return options;
}
