/*
 * Describes, as plain data, the CSS properties that can be edited and the control that suits each
 * one. Small builders fill in a control description, def joins it to a property name and a title,
 * and buildCatalog collects the definitions into twelve ordered groups. propertyCatalog builds
 * that list on its first call and hands out the same one from then on. Nothing here reads or
 * writes a stylesheet; a value string in an option is the CSS text itself, while a title is only
 * its label.
 */
#include "properties/PropertyCatalogue.h"

namespace {

using Kind = PropertyControlKind::Kind;

// The other control builders start from this one, so whatever they do not set keeps the default of
// PropertyControlKind. It is called directly for kinds that take no settings in this table: font
// family, colour, background and the transform builder.
PropertyControlKind control(Kind kind)
{
    PropertyControlKind c;
    c.kind = kind;
    return c;
}

// Describes a number with a choice of units, plus keywords that can stand in place of the number.
// Left out, as for font-size, the keyword list is empty. The builder does not insist on lengths:
// the transition and animation times use it too, with the units s and ms.
PropertyControlKind length(const QStringList &units, const QStringList &keywords = {})
{
    PropertyControlKind c = control(Kind::length);
    c.units = units;
    c.keywords = keywords;
    return c;
}

// The limits and the step are all doubles in a row, so swapped arguments still compile; the order
// is minimum, maximum, step. z-index, for example, passes -999, 9999 and 1. No unit is set, which
// suits properties whose CSS value is a bare number.
PropertyControlKind number(double minimum, double maximum, double step)
{
    PropertyControlKind c = control(Kind::number);
    c.minimum = minimum;
    c.maximum = maximum;
    c.step = step;
    return c;
}

// Takes the same three numbers as number, in the same order, and a unit as well. Opacity is its
// one user here: 0 to 1 in steps of 0.01, which makes a hundred steps across the range.
PropertyControlKind slider(double minimum, double maximum, double step, const QString &unit)
{
    PropertyControlKind c = control(Kind::slider);
    c.minimum = minimum;
    c.maximum = maximum;
    c.step = step;
    c.unit = unit;
    return c;
}

// Carries a list of fixed values and differs from segmented in the kind alone, so a property can
// move from one control to the other by changing the call and leaving its list untouched. The
// lists given to it here run from three entries to sixteen.
PropertyControlKind options(const QList<PropertyOption> &list)
{
    PropertyControlKind c = control(Kind::options);
    c.options = list;
    return c;
}

// Meant for short choices: the lists passed here have two to four entries. A property that needs
// many more values fits options better, and that takes the same list.
PropertyControlKind segmented(const QList<PropertyOption> &list)
{
    PropertyControlKind c = control(Kind::segmented);
    c.options = list;
    return c;
}

// Describes a free text entry for values whose syntax is too open for a list. The argument fills
// the placeholder field and is a sample of the syntax, such as "span 2" for grid-column; the
// builder does not make it a value of the property.
PropertyControlKind text(const QString &placeholder)
{
    PropertyControlKind c = control(Kind::text);
    c.placeholder = placeholder;
    return c;
}

// Box sides and corners need the same data, so the caller names the kind. The order of the units
// counts wherever they reach PropertySideFieldLogic: it falls back to the first one when a loaded
// value has a unit that is not listed.
PropertyControlKind sides(Kind kind, const QStringList &units)
{
    PropertyControlKind c = control(kind);
    c.units = units;
    return c;
}

// Serves the shadow and filter lists, where two properties share each kind and the flag tells them
// apart: it is true for text-shadow and backdrop-filter, false for box-shadow and filter. A new
// entry of either kind has to choose the flag deliberately.
PropertyControlKind stack(Kind kind, bool flag)
{
    PropertyControlKind c = control(kind);
    c.flag = flag;
    return c;
}

// Terms are extra words for a property that its name and title may lack, such as "typeface" for
// font-family. Sub-properties are the longhands behind a shorthand. Both may be left out, but an
// entry with longhands and no terms must pass {} for the terms first, as border-style does.
PropertyDefinition def(const QString &property, const QString &title, const PropertyControlKind &c,
                       const QStringList &terms = {}, const QStringList &subProperties = {})
{
    // The last two members come in the opposite order to the parameters: sub-properties, then
    // terms. Both are string lists, so exchanging them would compile and silently file the
    // longhands as terms.
    return PropertyDefinition{property, title, c, subProperties, terms};
}

PropertyOption opt(const QString &value, const QString &title)
{
    // An option without an image holds nullopt rather than an empty name, so the two cases stay
    // distinguishable.
    return PropertyOption{value, title, std::nullopt};
}

// The third argument names a symbol to go with the title. In this table only flex-direction and
// text-align use it, where an arrow or a line pattern can show what the value does.
PropertyOption opt(const QString &value, const QString &title, const QString &image)
{
    return PropertyOption{value, title, image};
}

// The side goes between prefix and suffix: "border" with "-width" gives border-top-width,
// border-right-width, border-bottom-width and border-left-width, and "padding" alone gives
// padding-top and so on. Keep the order top, right, bottom, left. It is the order of the T, R, B,
// L labels in PropertyBoxSidesControlLogic, which go by position, so another order would pair a
// label with the wrong longhand.
QStringList fourSides(const QString &prefix, const QString &suffix = {})
{
    return {prefix + QStringLiteral("-top") + suffix, prefix + QStringLiteral("-right") + suffix,
            prefix + QStringLiteral("-bottom") + suffix, prefix + QStringLiteral("-left") + suffix};
}

// Each group lists its identifier, title, symbol name, definitions and a closing boolean by
// position, so a change to the member order of PropertyGroup has to be followed here. Groups and
// definitions keep the order in which they are written. No property name occurs twice in the
// table, but titles do: "Size" labels both font-size and background-size, and "Blend Mode" two
// properties in different groups. Look entries up by property name, not by title.
QList<PropertyGroup> buildCatalog()
{
    // The general unit list, shared by offsets, gaps, sizes, text indent, padding and margin, so
    // an edit here reaches them all. Properties that should offer fewer units, such as
    // letter-spacing or outline-width, pass a list of their own.
    const QStringList standard = {"px", "%", "rem", "em", "vh", "vw", "ch", "fr"};
    // Shared by overflow-x and overflow-y so that both axes offer the same five values.
    const QList<PropertyOption> overflow = {opt("visible", "Visible"), opt("hidden", "Hidden"), opt("scroll", "Scroll"),
                                            opt("auto", "Auto"), opt("clip", "Clip")};
    // Used twice, for background-blend-mode in the background group and for mix-blend-mode in the
    // effects group. Adding or removing a mode here changes both.
    const QList<PropertyOption> blendModes = {
        opt("normal", "Normal"),         opt("multiply", "Multiply"),       opt("screen", "Screen"),
        opt("overlay", "Overlay"),       opt("darken", "Darken"),           opt("lighten", "Lighten"),
        opt("color-dodge", "Color Dodge"), opt("color-burn", "Color Burn"), opt("hard-light", "Hard Light"),
        opt("soft-light", "Soft Light"), opt("difference", "Difference"),   opt("exclusion", "Exclusion"),
        opt("hue", "Hue"),               opt("saturation", "Saturation"),   opt("color", "Color"),
        opt("luminosity", "Luminosity")};
    // For width and height only. "100%" is listed as a complete value to pick, although % is also
    // among the units. The minimum and maximum sizes have their own short lists, because CSS
    // accepts none for a maximum and auto for a minimum, but not the other way round.
    const QStringList sizeKeywords = {"auto", "fit-content", "min-content", "max-content", "100%"};

    QList<PropertyGroup> groups;

    // The four offsets are separate length entries rather than one box-sides entry, so each has
    // its own units and the keyword auto. Overflow is likewise offered per axis. The terms on
    // display cover words like "hide", which its name and title do not contain although its none
    // option does just that. z-index may go below zero, down to -999, since CSS allows negative
    // stacking levels.
    groups.append({"layout", "Layout", "square.grid.2x2",
                   {
                       def("display", "Display",
                           options({opt("block", "Block"), opt("inline", "Inline"), opt("inline-block", "Inline Block"),
                                    opt("flex", "Flex"), opt("inline-flex", "Inline Flex"), opt("grid", "Grid"),
                                    opt("inline-grid", "Inline Grid"), opt("contents", "Contents"), opt("table", "Table"),
                                    opt("list-item", "List Item"), opt("none", "None")}),
                           {"hide", "show", "visible"}),
                       def("position", "Position",
                           options({opt("static", "Static"), opt("relative", "Relative"), opt("absolute", "Absolute"),
                                    opt("fixed", "Fixed"), opt("sticky", "Sticky")})),
                       def("top", "Top", length(standard, {"auto"})),
                       def("right", "Right", length(standard, {"auto"})),
                       def("bottom", "Bottom", length(standard, {"auto"})),
                       def("left", "Left", length(standard, {"auto"})),
                       def("z-index", "Z Index", number(-999, 9999, 1), {"stack", "layer", "front", "back"}),
                       def("float", "Float", segmented({opt("none", "None"), opt("left", "Left"), opt("right", "Right")})),
                       def("clear", "Clear",
                           segmented({opt("none", "None"), opt("left", "Left"), opt("right", "Right"), opt("both", "Both")})),
                       def("overflow-x", "Overflow X", options(overflow)),
                       def("overflow-y", "Overflow Y", options(overflow)),
                       def("visibility", "Visibility",
                           segmented({opt("visible", "Visible"), opt("hidden", "Hidden"), opt("collapse", "Collapse")})),
                       def("isolation", "Isolation", segmented({opt("auto", "Auto"), opt("isolate", "Isolate")})),
                   },
                   true});

    // Equal titles do not mean equal values: "Start" stands for flex-start in justify-content and
    // the align properties, but for start in justify-self. Copying an option list from one
    // property to another therefore changes what gets written. Grow and shrink begin at 0 because
    // CSS rejects negative factors, while order runs from -50 to 50 because a negative order is
    // valid and moves an item ahead of those left at 0.
    groups.append({"flex", "Flexbox", "arrow.left.and.right.square",
                   {
                       def("flex-direction", "Direction",
                           segmented({opt("row", "Row", "arrow.right"), opt("row-reverse", "Row Reverse", "arrow.left"),
                                      opt("column", "Column", "arrow.down"),
                                      opt("column-reverse", "Column Reverse", "arrow.up")})),
                       def("flex-wrap", "Wrap",
                           segmented({opt("nowrap", "No Wrap"), opt("wrap", "Wrap"), opt("wrap-reverse", "Reverse")})),
                       def("justify-content", "Justify Content",
                           options({opt("flex-start", "Start"), opt("center", "Center"), opt("flex-end", "End"),
                                    opt("space-between", "Space Between"), opt("space-around", "Space Around"),
                                    opt("space-evenly", "Space Evenly")}),
                           {"horizontal align", "main axis"}),
                       def("align-items", "Align Items",
                           options({opt("stretch", "Stretch"), opt("flex-start", "Start"), opt("center", "Center"),
                                    opt("flex-end", "End"), opt("baseline", "Baseline")}),
                           {"vertical align", "cross axis"}),
                       def("align-content", "Align Content",
                           options({opt("stretch", "Stretch"), opt("flex-start", "Start"), opt("center", "Center"),
                                    opt("flex-end", "End"), opt("space-between", "Space Between"),
                                    opt("space-around", "Space Around")})),
                       def("align-self", "Align Self",
                           options({opt("auto", "Auto"), opt("stretch", "Stretch"), opt("flex-start", "Start"),
                                    opt("center", "Center"), opt("flex-end", "End"), opt("baseline", "Baseline")})),
                       def("justify-self", "Justify Self",
                           options({opt("auto", "Auto"), opt("stretch", "Stretch"), opt("start", "Start"),
                                    opt("center", "Center"), opt("end", "End")})),
                       def("gap", "Gap", length(standard, {"normal"}), {"spacing between"}),
                       def("row-gap", "Row Gap", length(standard, {"normal"})),
                       def("column-gap", "Column Gap", length(standard, {"normal"})),
                       def("flex-grow", "Grow", number(0, 20, 1)),
                       def("flex-shrink", "Shrink", number(0, 20, 1)),
                       def("flex-basis", "Basis", length(standard, {"auto", "content"})),
                       def("order", "Order", number(-50, 50, 1)),
                   },
                   false});

    // Seven of the nine entries are free text, since track lists, spans and paired alignments have
    // no short set of values. Their samples show the form expected, for instance repeat(3, 1fr)
    // for three equal columns. Only the flow and justify-items are picked from a list.
    groups.append({"grid", "Grid", "square.grid.3x3",
                   {
                       def("grid-template-columns", "Template Columns", text("repeat(3, 1fr)")),
                       def("grid-template-rows", "Template Rows", text("auto auto")),
                       def("grid-auto-flow", "Auto Flow",
                           segmented({opt("row", "Row"), opt("column", "Column"), opt("dense", "Dense")})),
                       def("grid-auto-columns", "Auto Columns", text("min-content")),
                       def("grid-auto-rows", "Auto Rows", text("min-content")),
                       def("grid-column", "Column Span", text("span 2")),
                       def("grid-row", "Row Span", text("span 2")),
                       def("justify-items", "Justify Items",
                           options({opt("stretch", "Stretch"), opt("start", "Start"), opt("center", "Center"),
                                    opt("end", "End")})),
                       def("place-items", "Place Items", text("center center")),
                   },
                   false});

    // The keywords follow what each property means: width and height take the content-based sizes,
    // the minimums offer auto and 0, the maximums none and 100%. The aspect ratio is text because
    // its value is a pair such as 16 / 9, which a number with a unit cannot express.
    groups.append({"size", "Size", "arrow.up.left.and.arrow.down.right",
                   {
                       def("width", "Width", length(standard, sizeKeywords)),
                       def("height", "Height", length(standard, sizeKeywords)),
                       def("min-width", "Min Width", length(standard, {"auto", "0"})),
                       def("min-height", "Min Height", length(standard, {"auto", "0"})),
                       def("max-width", "Max Width", length(standard, {"none", "100%"})),
                       def("max-height", "Max Height", length(standard, {"none", "100%"})),
                       def("aspect-ratio", "Aspect Ratio", text("16 / 9")),
                       def("box-sizing", "Box Sizing",
                           segmented({opt("content-box", "Content"), opt("border-box", "Border")})),
                       def("object-fit", "Object Fit",
                           options({opt("fill", "Fill"), opt("contain", "Contain"), opt("cover", "Cover"),
                                    opt("none", "None"), opt("scale-down", "Scale Down")}),
                           {"image crop"}),
                       def("object-position", "Object Position", text("center center")),
                       def("resize", "Resize",
                           segmented({opt("none", "None"), opt("both", "Both"), opt("horizontal", "Horizontal"),
                                      opt("vertical", "Vertical")})),
                   },
                   true});

    // Each entry is named after the shorthand but lists its four longhands as sub-properties. That
    // fits PropertyBoxSidesControlLogic, which keeps a field for each longhand and never reports
    // the shorthand. An entry without the list would leave such a control with no names to make
    // fields for.
    groups.append({"spacing", "Spacing", "square.dashed",
                   {
                       def("padding", "Padding", sides(Kind::boxSides, standard), {"inner space", "inset"},
                           fourSides("padding")),
                       def("margin", "Margin", sides(Kind::boxSides, standard), {"outer space", "offset"},
                           fourSides("margin")),
                   },
                   true});

    // Weights are stored as numeric strings and their titles repeat the number, so 600 reads
    // "Semibold 600"; "bold" is a term here and not a value. The titles for text-transform show
    // their own effect, "AA" for uppercase and "Aa" for capitalize. Decoration is split into line,
    // colour, style and thickness, so one can change without rewriting the others. The two stroke
    // entries keep the -webkit- prefix, because that is the name browsers know these properties
    // by.
    groups.append({"typography", "Typography", "textformat",
                   {
                       def("font-family", "Font", control(Kind::fontFamily), {"typeface"}),
                       def("font-size", "Size", length({"px", "rem", "em", "%", "vw"})),
                       def("font-weight", "Weight",
                           options({opt("100", "Thin 100"), opt("200", "Extra Light 200"), opt("300", "Light 300"),
                                    opt("400", "Regular 400"), opt("500", "Medium 500"), opt("600", "Semibold 600"),
                                    opt("700", "Bold 700"), opt("800", "Extra Bold 800"), opt("900", "Black 900")}),
                           {"bold"}),
                       def("font-style", "Style",
                           segmented({opt("normal", "Normal"), opt("italic", "Italic"), opt("oblique", "Oblique")})),
                       def("color", "Text Color", control(Kind::color), {"foreground", "font color"}),
                       def("line-height", "Line Height", length({"", "px", "rem", "%"}, {"normal"}), {"leading"}),
                       def("letter-spacing", "Letter Spacing", length({"px", "em", "rem"}, {"normal"}),
                           {"tracking", "kerning"}),
                       def("word-spacing", "Word Spacing", length({"px", "em", "rem"}, {"normal"})),
                       def("text-align", "Align",
                           segmented({opt("left", "Left", "text.alignleft"), opt("center", "Center", "text.aligncenter"),
                                      opt("right", "Right", "text.alignright"),
                                      opt("justify", "Justify", "text.justify")})),
                       def("text-transform", "Transform",
                           segmented({opt("none", "None"), opt("uppercase", "AA"), opt("lowercase", "aa"),
                                      opt("capitalize", "Aa")})),
                       def("text-decoration-line", "Decoration",
                           segmented({opt("none", "None"), opt("underline", "Underline"), opt("overline", "Overline"),
                                      opt("line-through", "Strike")})),
                       def("text-decoration-color", "Decoration Color", control(Kind::color)),
                       def("text-decoration-style", "Decoration Style",
                           options({opt("solid", "Solid"), opt("double", "Double"), opt("dotted", "Dotted"),
                                    opt("dashed", "Dashed"), opt("wavy", "Wavy")})),
                       def("text-decoration-thickness", "Decoration Width", length({"px", "em"}, {"auto", "from-font"})),
                       def("text-indent", "Indent", length(standard)),
                       def("text-shadow", "Text Shadow", stack(Kind::shadowStack, true)),
                       def("-webkit-text-stroke-width", "Stroke Width", length({"px", "em"})),
                       def("-webkit-text-stroke-color", "Stroke Color", control(Kind::color)),
                       def("white-space", "White Space",
                           options({opt("normal", "Normal"), opt("nowrap", "No Wrap"), opt("pre", "Pre"),
                                    opt("pre-wrap", "Pre Wrap"), opt("pre-line", "Pre Line"),
                                    opt("break-spaces", "Break Spaces")})),
                       def("word-break", "Word Break",
                           options({opt("normal", "Normal"), opt("break-all", "Break All"), opt("keep-all", "Keep All")})),
                       def("overflow-wrap", "Overflow Wrap",
                           segmented({opt("normal", "Normal"), opt("break-word", "Break Word"),
                                      opt("anywhere", "Anywhere")})),
                       def("text-overflow", "Text Overflow", segmented({opt("clip", "Clip"), opt("ellipsis", "Ellipsis")})),
                       def("vertical-align", "Vertical Align",
                           options({opt("baseline", "Baseline"), opt("top", "Top"), opt("middle", "Middle"),
                                    opt("bottom", "Bottom"), opt("sub", "Sub"), opt("super", "Super")})),
                       def("font-variant", "Variant", segmented({opt("normal", "Normal"), opt("small-caps", "Small Caps")})),
                       def("direction", "Direction", segmented({opt("ltr", "LTR"), opt("rtl", "RTL")})),
                       def("writing-mode", "Writing Mode",
                           options({opt("horizontal-tb", "Horizontal"), opt("vertical-rl", "Vertical RL"),
                                    opt("vertical-lr", "Vertical LR")})),
                       def("column-count", "Columns", number(1, 12, 1)),
                       def("list-style-type", "List Marker",
                           options({opt("none", "None"), opt("disc", "Disc"), opt("circle", "Circle"),
                                    opt("square", "Square"), opt("decimal", "Decimal"),
                                    opt("lower-alpha", "Lower Alpha"), opt("upper-alpha", "Upper Alpha")})),
                       def("list-style-position", "List Position",
                           segmented({opt("outside", "Outside"), opt("inside", "Inside")})),
                   },
                   true});

    // An option's value may consist of several words and is kept as one string: "Stretch" is 100%
    // 100% and "Top" is top center. The image entry uses the background kind, whose logic writes a
    // gradient, a url() or none. Opacity is listed here among the background properties, but in
    // CSS it fades the whole element with its content.
    groups.append({"background", "Background", "paintpalette",
                   {
                       def("background-color", "Color", control(Kind::color), {"fill", "bg"}),
                       def("background-image", "Image or Gradient", control(Kind::background), {"gradient", "picture"}),
                       def("background-size", "Size",
                           options({opt("auto", "Auto"), opt("cover", "Cover"), opt("contain", "Contain"),
                                    opt("100% 100%", "Stretch")})),
                       def("background-position", "Position",
                           options({opt("center center", "Center"), opt("top left", "Top Left"),
                                    opt("top center", "Top"), opt("top right", "Top Right"),
                                    opt("bottom left", "Bottom Left"), opt("bottom center", "Bottom"),
                                    opt("bottom right", "Bottom Right")})),
                       def("background-repeat", "Repeat",
                           options({opt("no-repeat", "No Repeat"), opt("repeat", "Repeat"), opt("repeat-x", "Repeat X"),
                                    opt("repeat-y", "Repeat Y"), opt("space", "Space"), opt("round", "Round")})),
                       def("background-attachment", "Attachment",
                           segmented({opt("scroll", "Scroll"), opt("fixed", "Fixed"), opt("local", "Local")}),
                           {"parallax"}),
                       def("background-clip", "Clip",
                           options({opt("border-box", "Border Box"), opt("padding-box", "Padding Box"),
                                    opt("content-box", "Content Box"), opt("text", "Text")})),
                       def("background-blend-mode", "Blend Mode", options(blendModes)),
                       def("opacity", "Opacity", slider(0, 1, 0.01, {}), {"transparency", "alpha", "fade"}),
                   },
                   true});

    // The corner names are spelled out because fourSides cannot form them: in
    // border-top-left-radius the suffix follows a pair of sides. They run clockwise from the top
    // left, matching the labels TL, TR, BR, BL, and must stay in that order. Border style and
    // colour have one control each, yet they still list four longhands, since every side can carry
    // its own value. The outline entries have none, as CSS does not split an outline by side.
    groups.append({"border", "Border and Corners", "squareshape.dashed.squareshape",
                   {
                       def("border-width", "Border Width", sides(Kind::boxSides, {"px", "em", "rem"}),
                           {"stroke", "outline width"}, fourSides("border", "-width")),
                       def("border-style", "Border Style",
                           options({opt("none", "None"), opt("solid", "Solid"), opt("dashed", "Dashed"),
                                    opt("dotted", "Dotted"), opt("double", "Double"), opt("groove", "Groove"),
                                    opt("ridge", "Ridge"), opt("inset", "Inset"), opt("outset", "Outset")}),
                           {}, fourSides("border", "-style")),
                       def("border-color", "Border Color", control(Kind::color), {}, fourSides("border", "-color")),
                       def("border-radius", "Corner Radius", sides(Kind::corners, {"px", "%", "rem"}),
                           {"round", "rounded corners", "radius"},
                           {"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
                            "border-bottom-left-radius"}),
                       def("outline-width", "Outline Width", length({"px", "em"})),
                       def("outline-style", "Outline Style",
                           options({opt("none", "None"), opt("solid", "Solid"), opt("dashed", "Dashed"),
                                    opt("dotted", "Dotted"), opt("double", "Double")})),
                       def("outline-color", "Outline Color", control(Kind::color)),
                       def("outline-offset", "Outline Offset", length({"px", "em"})),
                   },
                   false});

    // The terms on filter are mostly the names of filter functions. Those appear only inside the
    // property's value, so without the terms nothing in the entry would mention blur or sepia.
    // Both filter entries share one kind and differ in the flag, and box-shadow differs from
    // text-shadow in the same way.
    groups.append({"effects", "Effects", "sparkles",
                   {
                       def("box-shadow", "Shadow", stack(Kind::shadowStack, false), {"drop shadow", "elevation", "glow"}),
                       def("filter", "Filters", stack(Kind::filterStack, false),
                           {"blur", "brightness", "contrast", "saturate", "grayscale", "sepia", "hue", "invert"}),
                       def("backdrop-filter", "Backdrop Filters", stack(Kind::filterStack, true),
                           {"frosted glass", "background blur"}),
                       def("mix-blend-mode", "Blend Mode", options(blendModes)),
                   },
                   false});

    // The terms name the functions that go inside a transform value, such as rotate or skew. The
    // origin has much the same choices as background-position, but its middle entry is the single
    // word center where the other has center center, so the two lists are not interchangeable as
    // text.
    groups.append({"transform", "Transform", "rotate.3d",
                   {
                       def("transform", "Transform", control(Kind::transformBuilder),
                           {"rotate", "scale", "translate", "skew", "move"}),
                       def("transform-origin", "Origin",
                           options({opt("center", "Center"), opt("top left", "Top Left"), opt("top center", "Top"),
                                    opt("top right", "Top Right"), opt("bottom left", "Bottom Left"),
                                    opt("bottom center", "Bottom"), opt("bottom right", "Bottom Right")})),
                       def("perspective", "Perspective", length({"px", "rem"}, {"none"})),
                   },
                   false});

    // Durations and delays are lengths in s or ms. The transition easing adds two curves, written
    // out in full as cubic-bezier() values under the titles "Smooth" and "Spring". The second has
    // a control point at 1.56, above the end value of 1, so the movement overshoots before it
    // settles. Animation easing offers just the five named curves. The repeat count is text
    // because it can be a number or the word infinite.
    groups.append({"motion", "Transitions and Animation", "waveform.path",
                   {
                       def("transition-property", "Transition Property", text("all")),
                       def("transition-duration", "Duration", length({"s", "ms"})),
                       def("transition-timing-function", "Easing",
                           options({opt("ease", "Ease"), opt("linear", "Linear"), opt("ease-in", "Ease In"),
                                    opt("ease-out", "Ease Out"), opt("ease-in-out", "Ease In Out"),
                                    opt("cubic-bezier(0.4, 0, 0.2, 1)", "Smooth"),
                                    opt("cubic-bezier(0.34, 1.56, 0.64, 1)", "Spring")})),
                       def("transition-delay", "Delay", length({"s", "ms"})),
                       def("animation-name", "Animation", text("fade-in")),
                       def("animation-duration", "Animation Duration", length({"s", "ms"})),
                       def("animation-timing-function", "Animation Easing",
                           options({opt("ease", "Ease"), opt("linear", "Linear"), opt("ease-in", "Ease In"),
                                    opt("ease-out", "Ease Out"), opt("ease-in-out", "Ease In Out")})),
                       def("animation-iteration-count", "Repeat", text("infinite")),
                       def("animation-direction", "Animation Direction",
                           options({opt("normal", "Normal"), opt("reverse", "Reverse"), opt("alternate", "Alternate"),
                                    opt("alternate-reverse", "Alternate Reverse")})),
                       def("will-change", "Will Change", text("transform")),
                   },
                   false});

    // The value none has a different meaning in each entry: it hides the pointer for cursor, lets
    // clicks pass through for pointer-events, and prevents selection for user-select. The last has
    // the title "Text Selection", which says more than the property name does.
    groups.append({"interaction", "Interaction", "hand.tap",
                   {
                       def("cursor", "Cursor",
                           options({opt("auto", "Auto"), opt("default", "Default"), opt("pointer", "Pointer"),
                                    opt("text", "Text"), opt("move", "Move"), opt("grab", "Grab"),
                                    opt("grabbing", "Grabbing"), opt("not-allowed", "Not Allowed"), opt("wait", "Wait"),
                                    opt("crosshair", "Crosshair"), opt("zoom-in", "Zoom In"), opt("none", "None")})),
                       def("pointer-events", "Pointer Events", segmented({opt("auto", "Auto"), opt("none", "None")})),
                       def("user-select", "Text Selection",
                           segmented({opt("auto", "Auto"), opt("none", "None"), opt("text", "Text"), opt("all", "All")})),
                       def("scroll-behavior", "Scroll Behavior", segmented({opt("auto", "Auto"), opt("smooth", "Smooth")})),
                   },
                   false});

    return groups;
}

} // namespace

// The reference stays valid until the program's static objects are destroyed, and the list is
// const, so callers can keep it without making a copy.
const QList<PropertyGroup> &propertyCatalog()
{
    // Built on the first call instead of at program start, so it does not depend on the order in
    // which other files set up their globals. C++ runs such an initialisation once, even when
    // several threads arrive together.
    static const QList<PropertyGroup> catalog = buildCatalog();
    return catalog;
}
