#pragma once
// The per-user Remote Access phonebook: an INI file beside the settings,
// ~/.config/Brenvol Applications/Phonebook.conf, entries in phonebook order.

#include "RasEntry.h"

#include <QList>
#include <QString>

#include <cstdint>

class RasPhonebook final
{
public:
    RasPhonebook() = default;

    // Reads every entry; false (and no entries) when the file cannot be read.
    bool load();
    const QList<RasEntry> &entries() const { return m_entries; }
    // The entry with exactly this name, or nullptr.
    const RasEntry *find(const QString &name) const;

    // Each reads the file afresh, changes it and writes it back; 0 or a
    // RASERR_ code. A file that cannot be read is never overwritten.
    // save replaces the entry called oldName, or appends the entry when
    // oldName is empty or gone; a name taken by another entry is refused.
    std::int32_t save(const RasEntry &entry, const QString &oldName = QString());
    std::int32_t remove(const QString &name);

    // Where the phonebook lives.
    static QString fileName();

private:
    qsizetype indexOf(const QString &name) const;
    std::int32_t write() const;

    QList<RasEntry> m_entries;
};
