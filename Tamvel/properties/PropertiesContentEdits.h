#pragma once

#include "platform/Result.h"

#include "preview/PropertiesSelection.h"
#include "properties/PropertiesProjectFront.h"
#include "properties/PropertiesSelectionModel.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PropertiesViewState;

// What the properties inspector asks of the window around it.
class PropertiesHost
{
public:
    virtual ~PropertiesHost() = default;
    // One image file chosen by the user, awaited; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseImageFile() = 0;
};

// The element the content edits write, as the link between the selection and
// its page knows it.
class PropertiesEditedElement
{
public:
    virtual ~PropertiesEditedElement() = default;
    virtual const std::optional<PropertiesElementSelection> &selection() const = 0;
    // Where the element's markup is; none until it is found.
    virtual const std::optional<PickedElement> &sourceContext() const = 0;
    // Why sourceContext is missing; none when it is there.
    virtual std::optional<PropertiesResolutionFailure> resolutionFailure() const = 0;
    // Whether sourceContext is the selected element's, not still the last one's.
    virtual bool sourceIsCurrent() const = 0;
    // A page call that changes what the page shows.
    virtual void patchPage(const QString &script) const = 0;
    // The files may have changed since the element was found (an undo,
    // another program, the editor, a reply): before a write it is found
    // again from what was picked, or let go with a sentence.
    virtual void findSourceAgain() = 0;
    // The element's page was written by the panel, the element's start tag
    // now beginning at `elementStart` of `pageText`: its place moves with it.
    virtual void sourceWritten(const QString &pageText, qsizetype elementStart) = 0;
    // The element's markup was written: the panel stays where it is.
    virtual void markupWritten() = 0;
    // A write from the panel began: the panel stays where it is while the
    // page shows the edit, before the write has ended.
    virtual void writeBegun() {}
    // An attribute of it was written: an id names the element from now on,
    // and the panel shows attributes as the source writes them.
    virtual void attributeWritten(const QString &name, const QString &value) = 0;
};

// Text, attribute, icon and image edits of the selected element: shown in the
// page at once and written into its page's markup as one change set each,
// with what happened said on the status line.
class PropertiesContentEdits
{
public:
    // host may be null (no image can be chosen).
    PropertiesContentEdits(PropertiesEditedElement &element, const PropertiesProjectFront &project,
                           PropertiesViewState &view, PropertiesHost *host);

    // Each shows the change in the page at once; the task ends once it is
    // written (or refused) and said.
    QCoro::Task<void> setText(QString text);
    QCoro::Task<void> setAttribute(QString name, QString value, bool skipPage);
    QCoro::Task<void> setIcon(PropertiesIconKind kind, QString value, PropertiesIconPosition position);
    QCoro::Task<void> setImageSource(QString path);
    // Copies a picture the person chooses into the project and points the element at it.
    QCoro::Task<void> uploadImage();

    // The selected element's attribute as its page's source writes it ("" when
    // the tag has none); none when that tag cannot be read. The live page may
    // differ: the preview shows pictures under data addresses.
    std::optional<QString> writtenAttribute(const QString &name) const;
    std::optional<QUrl> resolveImageURL(const QString &source) const;
    // The folder of the element's page, "" at the project's top.
    QString selectedPageFolder() const;
    static QString applyingIconToInnerMarkup(const QString &inner, PropertiesIconKind kind, const QString &value,
                                             PropertiesIconPosition position, const QString &markup);

private:
    // The page that holds the element, as the workspace has it now.
    std::optional<PropertiesProjectFront::PageText> elementPage() const;
    // Why nothing can be written: the element was let go, or never found.
    QString lostOrNotFound() const;
    QCoro::Task<QStringList> writeElementInner(QString summary, std::function<QString(const QString &)> rewrite);
    // Written, or the refusal shown.
    QCoro::Task<Result<void, QString>> writeAttribute(QString name, QString value, bool skipPage);
    QCoro::Task<Result<void, QString>> writeImageSource(QString path);
    // The element's page as newText, in one change set; what went wrong, none when written.
    QCoro::Task<QStringList> writePage(PropertiesProjectFront::PageText page, QString newText, QString summary);
    // The element edited, to tell once a write has ended whether the panel still edits it.
    std::optional<QString> editedHandle() const;

    PropertiesEditedElement &m_element;
    const PropertiesProjectFront &m_project;
    PropertiesViewState &m_view;
    PropertiesHost *m_host;
    // Gone with the edits: a write that ends later touches nothing of them.
    std::shared_ptr<int> m_alive = std::make_shared<int>();
};
