#pragma once

#include <memory>

// The preview's own record of an element (a visual-edit marker's element, or
// an inspected one). The chat sits below the preview and never reads it: it
// keeps the record and hands it back to the side that made it, which asks for
// it by its type and gets nothing when the type is not the one stored.
class PreviewSelection
{
public:
    PreviewSelection() = default;
    template <typename Record>
    explicit PreviewSelection(Record record)
        : m_record(std::make_shared<const Holder<Record>>(std::move(record)))
    {
    }

    template <typename Record>
    const Record *get() const
    {
        const auto *holder = dynamic_cast<const Holder<Record> *>(m_record.get());
        return holder ? &holder->record : nullptr;
    }

    explicit operator bool() const { return m_record != nullptr; }
    // The same record, not an equal one.
    bool operator==(const PreviewSelection &) const = default;

private:
    struct Base
    {
        virtual ~Base() = default;
    };
    template <typename Record>
    struct Holder : Base
    {
        explicit Holder(Record value)
            : record(std::move(value))
        {
        }
        Record record;
    };

    std::shared_ptr<const Base> m_record;
};
