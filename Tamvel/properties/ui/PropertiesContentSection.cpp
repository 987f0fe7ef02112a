/*
 * Shows the selected element's text and attributes as editable rows and sends single values to the
 * controller when asked. refresh() is the way in: the drafts decide whether the rows are built
 * anew or only follow the element, then the media blocks are brought in line. Typing changes
 * m_drafts and the row marks, nothing else; applyText() and applyAttribute() ask the drafts
 * whether there is a value to send. The rows live in m_body, so the stored row and field pointers
 * last only until the next rebuild().
 */
#include "properties/ui/PropertiesContentSection.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPageScript.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesGrowingTextField.h"
#include "properties/ui/PropertiesIconEditor.h"
#include "properties/ui/PropertiesImagePicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A flat button sized by what its layout holds (a button measures its own
// text, which this one does not have), so its label is never cut.
class LayoutButton : public QPushButton
{
public:
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
};

QLineEdit *plainField(bool monospaced)
{
    auto *field = new QLineEdit;
    // The frame and background are left out because PropertyFieldBackground draws the box around
    // the field.
    field->setFrame(false);
    QFont font = Theme::font(monospaced ? 10 : 11, QFont::Medium);
    if (monospaced)
        font.setFamily(QStringLiteral("monospace"));
    field->setFont(font);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    return field;
}

} // namespace

PropertiesContentSection::PropertiesContentSection(PropertiesController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("propertiesContentSection"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (controller)
        connect(controller, &PropertiesController::sourceContextChanged, this,
                &PropertiesContentSection::adoptWrittenAttributes);
    // Picks up an element already selected; without one, m_body stays null and no rows exist yet.
    refresh();
}

void PropertiesContentSection::adoptWrittenAttributes()
{
    // The element's source is found after it is reported: an untouched draft
    // takes the source's spelling.
    if (m_controller && m_controller->selection())
        followElement();
}

// Both callers check the controller and selection first, since they are dereferenced here without
// a test. Only the fields named in the result are rewritten, which leaves the cursor alone in the
// others. Setting them from code emits no textEdited in either kind of field, so the drafts are
// not written back.
void PropertiesContentSection::followElement()
{
    const auto followed = m_drafts.follow(*m_controller->selection(), writtenAttributes());
    if (followed.text && m_textField)
        m_textField->setText(m_drafts.text);
    for (const QString &name : followed.attributes)
        if (QLineEdit *field = m_attributeFields.value(name))
            field->setText(m_drafts.attributes.value(name));
    updateMarks();
}

void PropertiesContentSection::refresh()
{
    if (!m_controller || !m_controller->selection())
        return;
    // rebuild() fills the new fields from the drafts, so seeding has to come before it.
    if (m_drafts.seed(*m_controller->selection(), writtenAttributes()))
        rebuild();
    else
        followElement();
    syncMediaBlocks();
}

// Needs m_body, which only rebuild() creates. The picker goes to index 0 and the icon editor below
// it at 1, or at 0 when there is no picker; a picker added later pushes the editor down by itself.
// Once made, the picker stays until rebuild(), while the icon editor comes and goes with the
// selection.
void PropertiesContentSection::syncMediaBlocks()
{
    const PropertiesElementSelection &selection = *m_controller->selection();
    auto *layout = static_cast<QVBoxLayout *>(m_body->layout());
    if (!m_imagePicker && selection.tag.toLower() == u"img") {
        m_imagePicker = new PropertiesImagePicker(m_controller);
        layout->insertWidget(0, m_imagePicker);
    }
    if (m_imagePicker)
        m_imagePicker->refresh();
    const bool showsIcon = PropertiesContentModel::showsIconEditor(selection);
    if (showsIcon && !m_iconEditor) {
        m_iconEditor = new PropertiesIconEditor(m_controller);
        layout->insertWidget(m_imagePicker ? 1 : 0, m_iconEditor);
    } else if (!showsIcon && m_iconEditor) {
        // Later: the click that removed the icon may come from inside it.
        m_iconEditor->hide();
        m_iconEditor->deleteLater();
        // Forgotten at once, so a later call can make a new editor while this one still waits to
        // be deleted.
        m_iconEditor = nullptr;
    }
    if (m_iconEditor)
        m_iconEditor->setSelection(selection);
}

// Follows m_rows, which rebuild() fills in layout order; the image picker and icon editor are not
// rows and do not appear.
QStringList PropertiesContentSection::rowTitles() const
{
    QStringList titles;
    for (const PropertyRow *row : m_rows)
        titles << row->title();
    return titles;
}

void PropertiesContentSection::rebuild()
{
    // Deleting the body takes its child widgets with it, so the containers and pointers to them
    // are emptied below before anything is built. On the first run m_body is null and the delete
    // does nothing.
    delete m_body;
    m_rows.clear();
    m_attributeRows.clear();
    m_attributeFields.clear();
    m_textRow = nullptr;
    m_textField = nullptr;
    m_imagePicker = nullptr;
    m_iconEditor = nullptr;
    m_body = new QWidget;
    m_layout->addWidget(m_body);
    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const PropertiesElementSelection &selection = *m_controller->selection();

    // Text that can be edited here wins over text in a child; an element with neither gets no Text
    // row.
    if (selection.isEditableText) {
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        m_textField = new PropertiesGrowingTextField;
        m_textField->setObjectName(QStringLiteral("propertiesContentText"));
        m_textField->setPlaceholderText(QStringLiteral("type here"));
        m_textField->setText(m_drafts.text);
        m_textField->setMaximumWidth(160);
        auto *apply = PropertiesStyle::applyButton(QStringLiteral("Replace this element's text"));
        row->addWidget(m_textField, 1, Qt::AlignVCenter);
        row->addWidget(apply, 0, Qt::AlignVCenter);
        m_textRow = new PropertyRow(QStringLiteral("Text"), content);
        m_textRow->setClearable(true);
        connect(m_textRow, &PropertyRow::clearClicked, this, [this] {
            if (!m_controller || !m_controller->selection())
                return;
            // Clearing returns the draft to the element's reported text and sends nothing to the
            // page. setText() reports no edit, so the draft and marks are updated by hand.
            m_drafts.text = m_controller->selection()->text;
            m_textField->setText(m_drafts.text);
            updateMarks();
        });
        connect(m_textField, &PropertiesGrowingTextField::textEdited, this, [this](const QString &text) {
            m_drafts.text = text;
            updateMarks();
        });
        connect(m_textField, &PropertiesGrowingTextField::submitted, this, &PropertiesContentSection::applyText);
        connect(apply, &QAbstractButton::clicked, this, &PropertiesContentSection::applyText);
        layout->addWidget(m_textRow);
        m_rows << m_textRow;
    } else if (selection.hasTextDescendant) {
        auto *jump = new LayoutButton;
        jump->setFlat(true);
        jump->setCursor(Qt::PointingHandCursor);
        jump->setToolTip(QStringLiteral("Jump to the first element that directly holds text so it can be edited."));
        jump->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
        auto *inner = new QHBoxLayout(jump);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(4);
        inner->addWidget(Theme::symbolLabel(QStringLiteral("arrow.turn.down.right"), Theme::accent(), 8));
        QLabel *hint = Theme::label(QStringLiteral("Text is inside a child, select it"), 10, QFont::DemiBold,
                                    Theme::accent());
        hint->setWordWrap(true);
        inner->addWidget(hint, 1);
        jump->setMinimumHeight(18);
        jump->setObjectName(QStringLiteral("selectTextDescendant"));
        connect(jump, &QPushButton::clicked, this, [this] {
            if (m_controller)
                m_controller->selectFromPanel(PropertiesPageScript::selectTextDescendantScript());
        });
        auto *row = new PropertyRow(QStringLiteral("Text"), jump);
        layout->addWidget(row);
        m_rows << row;
    }

    // Attribute rows keep PropertyRow's default of not being clearable, so their mark shows no
    // clear button.
    for (const QString &name : PropertiesContentModel::contentAttributeNames(selection.tag)) {
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        QLineEdit *field = plainField(true);
        field->setPlaceholderText(PropertiesContentModel::attributePlaceholder(name));
        field->setText(m_drafts.attributes.value(name));
        auto *box = new PropertyFieldBackground(field);
        box->setMaximumWidth(160);
        auto *apply = PropertiesStyle::applyButton(QStringLiteral("Apply this attribute"));
        row->addWidget(box, 1);
        row->addWidget(apply);
        auto *propertyRow = new PropertyRow(PropertiesContentModel::attributeLabel(name), content);
        // The name is captured by value because the handlers run long after the loop. textEdited
        // fires for the user's typing but not for setText(), so followElement() does not come back
        // here.
        connect(field, &QLineEdit::textEdited, this, [this, name](const QString &text) {
            m_drafts.attributes.insert(name, text);
            updateMarks();
        });
        connect(field, &QLineEdit::returnPressed, this, [this, name] { applyAttribute(name); });
        connect(apply, &QAbstractButton::clicked, this, [this, name] { applyAttribute(name); });
        layout->addWidget(propertyRow);
        m_rows << propertyRow;
        m_attributeRows.insert(name, propertyRow);
        m_attributeFields.insert(name, field);
    }
    updateMarks();
}

// Has to run after each draft change, because the rows do not watch the drafts themselves.
void PropertiesContentSection::updateMarks()
{
    if (!m_controller || !m_controller->selection())
        return;
    if (m_textRow)
        m_textRow->setOverridden(m_drafts.isTextMarked(*m_controller->selection()));
    for (auto it = m_attributeRows.cbegin(); it != m_attributeRows.cend(); ++it)
        it.value()->setOverridden(m_drafts.isAttributeMarked(it.key()));
}

void PropertiesContentSection::applyText()
{
    if (!m_controller || !m_controller->selection())
        return;
    // Return in the field and the apply button both end here. An empty optional means there is
    // nothing to send; an empty string is still a value and is passed on, so the optional itself
    // is tested.
    if (const auto text = m_drafts.textToApply(*m_controller->selection()))
        m_controller->contentEdits().setText(*text);
}

QMap<QString, QString> PropertiesContentSection::writtenAttributes() const
{
    // The live page shows pictures under data addresses; the row shows and
    // writes the address as the source spells it.
    QMap<QString, QString> written;
    // When the controller has no written src, the key is left out of the map, which stays distinct
    // from a source that spells it as empty.
    if (const std::optional<QString> src = m_controller->contentEdits().writtenAttribute(QStringLiteral("src")))
        written.insert(QStringLiteral("src"), *src);
    return written;
}

void PropertiesContentSection::applyAttribute(const QString &name)
{
    if (!m_controller || !m_controller->selection())
        return;
    if (const auto value = m_drafts.attributeToApply(*m_controller->selection(), name, writtenAttributes()))
        m_controller->contentEdits().setAttribute(name, *value, false);
}
