/*
 * Keeps the book's entries in file order as heap objects owned through unique_ptr. Because swap
 * and erase move only the pointers, an entry's address stays the same while the book holds it.
 * remove and clear destroy entries.
 */
#include "ConnectionBook.h"

#include <algorithm>
#include <utility>

CConnectionEntry *CConnectionBook::append(std::unique_ptr<CConnectionEntry> entry)
{
    // The book keeps ownership; the returned pointer stays valid until the entry is removed or the
    // book is cleared.
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

void CConnectionBook::remove(CConnectionEntry *entry)
{
    // Entries are matched by address, not by content.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [entry](const auto &held) { return held.get() == entry; });
    if (it != m_entries.end())
        m_entries.erase(it);
}

void CConnectionBook::clear()
{
    m_entries.clear();
}

void CConnectionBook::swap(int first, int second)
{
    // operator[] does no range check, so both indexes must already be valid.
    std::swap(m_entries[static_cast<std::size_t>(first)], m_entries[static_cast<std::size_t>(second)]);
}

int CConnectionBook::indexOf(const CConnectionEntry *entry) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].get() == entry)
            return static_cast<int>(i);
    }
    return -1;
}

CConnectionEntry *CConnectionBook::findByName(const QString &name) const
{
    for (const auto &entry : m_entries) {
        // The comparison is case-sensitive, and the first entry with the name is returned.
        if (entry->m_pszName == name)
            return entry.get();
    }
    return nullptr;
}
