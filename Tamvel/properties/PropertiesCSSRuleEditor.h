#pragma once

#include "markup/CssText.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

// Writes declarations into the rule for one selector of a stylesheet, at top
// level or inside an @media block, found and read by CssText: only comments,
// quoted strings, braces, parentheses and semicolons are understood. Text
// outside the one edited body stays as it was. Positions are UTF-16 offsets;
// ranges are half-open.
namespace PropertiesCSSRuleEditor {

using Range = CssText::Span;
using Block = CssText::Block;

using Declarations = QList<std::pair<QString, QString>>;

// A rule body rewritten one declaration per line with the edits applied.
QString mergeDeclarations(const Declarations &set, const QStringList &remove, QStringView body,
                          const QString &indent);
// The base text without its trailing line feeds and spaces, then the block.
QString appendBlock(const QString &block, const QString &base);

// The stylesheet with the rule for selector (inside the media block when a
// prelude is given) updated or appended; unchanged when there is nothing to do.
QString upsertRule(const Declarations &set, const QStringList &remove, const QString &selector,
                   const std::optional<QString> &media, const QString &stylesheet);

} // namespace PropertiesCSSRuleEditor
