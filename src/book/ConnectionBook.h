#pragma once
// The ordered address book; it owns its entries.

#include "ConnectionEntry.h"

#include <memory>
#include <vector>

class CConnectionBook final
{
public:
    CConnectionBook() = default;
    CConnectionBook(const CConnectionBook &) = delete;
    CConnectionBook &operator=(const CConnectionBook &) = delete;

    int count() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    CConnectionEntry *at(int index) const { return m_entries.at(static_cast<std::size_t>(index)).get(); }

    CConnectionEntry *append(std::unique_ptr<CConnectionEntry> entry);
    void remove(CConnectionEntry *entry);   // destroys it; nothing for an unknown entry
    void clear();
    void swap(int first, int second);
    int indexOf(const CConnectionEntry *entry) const;   // -1 when not held
    CConnectionEntry *findByName(const QString &name) const;   // exact match

private:
    std::vector<std::unique_ptr<CConnectionEntry>> m_entries;
};
