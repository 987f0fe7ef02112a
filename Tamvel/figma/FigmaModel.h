#pragma once

#include "account/ErrorDescription.h"
#include "chat/FigmaImportedPage.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>

// What Figma's REST API replies decode into, the frame choice offered to the
// user and the result of an import. Values only; none is stored or sent.

// A reply that lacks a required key or has one of the wrong type. It is not a
// FigmaAPIError: the caller sees the decoder's own complaint.
class FigmaDecodingError : public std::runtime_error, public DescribedError
{
public:
    explicit FigmaDecodingError(const QString &path);
    QString description() const override;

private:
    QString m_path;
};

struct FigmaRect
{
    double x = 0, y = 0, width = 0, height = 0;
};

struct FigmaColor
{
    double r = 0, g = 0, b = 0, a = 0;
};

struct FigmaPaint
{
    QString type;
    std::optional<FigmaColor> color;
    std::optional<bool> visible;
};

struct FigmaTextStyle
{
    std::optional<QString> fontFamily;
    std::optional<double> fontWeight;
    std::optional<double> fontSize;
};

struct FigmaNode
{
    QString id;
    QString name;
    QString type;
    QList<FigmaNode> children; // absent reads as none
    bool hasChildren = false;
    std::optional<QString> layoutMode;
    std::optional<double> itemSpacing;
    std::optional<double> paddingTop, paddingRight, paddingBottom, paddingLeft;
    std::optional<QString> primaryAxisAlignItems, counterAxisAlignItems;
    std::optional<FigmaRect> absoluteBoundingBox;
    QList<FigmaPaint> fills;
    std::optional<QString> characters;
    std::optional<FigmaTextStyle> style;
    std::optional<double> cornerRadius;
};

struct FigmaCanvas
{
    QString id;
    QString name;
    QList<FigmaNode> children;
};

struct FigmaDocument
{
    QString id;
    QString name;
    QList<FigmaCanvas> children;
};

struct FigmaFileResponse
{
    QString name;
    std::optional<QString> thumbnailUrl;
    FigmaDocument document;
};

struct FigmaImageResponse
{
    QHash<QString, std::optional<QString>> images;
    std::optional<QString> err;
};

// Each throws FigmaDecodingError.
FigmaFileResponse decodeFigmaFileResponse(const QByteArray &json);
// The node id to its subtree.
QHash<QString, FigmaNode> decodeFigmaNodesResponse(const QByteArray &json);
FigmaImageResponse decodeFigmaImageResponse(const QByteArray &json);

struct FigmaFrameOption
{
    QString id;
    QString name;
    QString pageName;
    bool operator==(const FigmaFrameOption &) const = default;
};
size_t qHash(const FigmaFrameOption &option, size_t seed = 0);

// FigmaImportedPage, the unit an import hands to the chat, is the chat's.

// The key after the first "file", "design" or "proto" path component.
std::optional<QString> figmaFileKey(const QString &pasted);
// The FRAME and COMPONENT nodes at the top of each page, in document order.
QList<FigmaFrameOption> figmaFrameOptions(const FigmaFileResponse &file);
