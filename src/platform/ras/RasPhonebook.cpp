/*
 * Stores the phonebook in a per-user settings file as an array of entries. Every change reads the
 * whole array, edits it in memory and writes it all back. load refuses a file that once failed to
 * parse for as long as that file stays unchanged. save checks the entry, reloads, refuses a
 * duplicate name and then replaces or appends. remove reloads and drops one entry. Both write only
 * after a successful load, so a damaged file is never overwritten with the few entries that were
 * read from it.
 */
#include "RasPhonebook.h"

#include "RasErrors.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

const QString kOrganization = QStringLiteral("Brenvol Applications");
const QString kApplication = QStringLiteral("Phonebook");
const QString kEntries = QStringLiteral("Entries");

// Qt parses a settings file again only when its size or time has changed,
// and reports a malformed or unreadable file only while parsing it. So the
// file as it was when reading it failed is remembered: unchanged, it fails
// again instead of passing for the entries Qt made of it.
struct FileStamp
{
    qint64 size = -1;
    QDateTime modified;

    bool operator==(const FileStamp &other) const { return size == other.size && modified == other.modified; }
};

// Shared by every RasPhonebook in the process; a size of -1 means no failure has been recorded.
FileStamp s_failedFile;

FileStamp Stamp(const QString &path)
{
    const QFileInfo info(path);
    // A missing file gets size -1, which never matches a recorded failure.
    return info.exists() ? FileStamp{info.size(), info.lastModified()} : FileStamp();
}

// The array indexes below count that the file holds, in order. A damaged
// file may claim a count far beyond its entries; only those present are read.
QList<int> StoredIndexes(const QSettings &settings, int count)
{
    QList<int> indexes;
    for (const QString &group : settings.childGroups()) {
        bool number = false;
        const int index = group.toInt(&number) - 1;
        // The round trip refuses groups such as "01" or "+1" that toInt accepts. Groups on disk
        // count from 1, so group "3" is index 2, and it is kept only when it is below count.
        if (number && index >= 0 && index < count && QString::number(index + 1) == group)
            indexes.append(index);
    }
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

} // namespace

bool RasPhonebook::load()
{
    m_entries.clear();
    QSettings settings(QSettings::UserScope, kOrganization, kApplication);
    const int count = settings.beginReadArray(kEntries);
    const FileStamp stamp = Stamp(settings.fileName());
    if (settings.status() != QSettings::NoError)
        s_failedFile = stamp;
    // A recorded failure holds until the file's size or time changes. A later load that parses
    // without error is still refused while the stamp matches.
    if (s_failedFile.size >= 0 && stamp == s_failedFile) {
        settings.endArray();
        return false;
    }
    // The entries present are read in order and gaps are skipped. A count of 5 with groups 1, 2
    // and 4 yields three entries.
    for (const int i : StoredIndexes(settings, count)) {
        settings.setArrayIndex(i);
        RasEntry entry;
        entry.name = settings.value(QStringLiteral("Name")).toString();
        entry.deviceType = settings.value(QStringLiteral("DeviceType")).toString();
        entry.device = settings.value(QStringLiteral("Device")).toString();
        entry.phoneNumber = settings.value(QStringLiteral("PhoneNumber")).toString();
        entry.userName = settings.value(QStringLiteral("UserName")).toString();
        entry.remoteDefaultGateway = settings.value(QStringLiteral("RemoteDefaultGateway"), false).toBool();
        entry.peer = settings.value(QStringLiteral("Peer")).toString();
        m_entries.append(entry);
    }
    settings.endArray();
    return true;
}

const RasEntry *RasPhonebook::find(const QString &name) const
{
    const qsizetype index = indexOf(name);
    return index < 0 ? nullptr : &m_entries.at(index);
}

std::int32_t RasPhonebook::save(const RasEntry &entry, const QString &oldName)
{
    if (const std::int32_t code = entry.check())
        return code;
    if (!load())
        return RASERR_PHONEBOOK_READ;
    // A save that keeps the same name skips this test, so an edit is not refused because of its
    // own stored entry; a rename onto another stored name is refused.
    if (entry.name != oldName && find(entry.name))
        return RASERR_ENTRY_EXISTS;
    const qsizetype index = oldName.isEmpty() ? -1 : indexOf(oldName);
    // An old name that is no longer stored, for example after a removal elsewhere, turns the save
    // into an append.
    if (index >= 0)
        m_entries[index] = entry;
    else
        m_entries.append(entry);
    return write();
}

std::int32_t RasPhonebook::remove(const QString &name)
{
    if (!load())
        return RASERR_PHONEBOOK_READ;
    const qsizetype index = indexOf(name);
    if (index < 0)
        return RASERR_ENTRY_NOT_FOUND;
    m_entries.removeAt(index);
    return write();
}

QString RasPhonebook::fileName()
{
    return QSettings(QSettings::UserScope, kOrganization, kApplication).fileName();
}

qsizetype RasPhonebook::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).name == name)
            return i;
    }
    return -1;
}

std::int32_t RasPhonebook::write() const
{
    QSettings settings(QSettings::UserScope, kOrganization, kApplication);
    // Removing the whole group first drops the index groups left over when the list has shrunk.
    settings.remove(kEntries);
    settings.beginWriteArray(kEntries, int(m_entries.size()));
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const RasEntry &entry = m_entries.at(i);
        settings.setArrayIndex(int(i));
        settings.setValue(QStringLiteral("Name"), entry.name);
        settings.setValue(QStringLiteral("DeviceType"), entry.deviceType);
        settings.setValue(QStringLiteral("Device"), entry.device);
        settings.setValue(QStringLiteral("PhoneNumber"), entry.phoneNumber);
        settings.setValue(QStringLiteral("UserName"), entry.userName);
        settings.setValue(QStringLiteral("RemoteDefaultGateway"), entry.remoteDefaultGateway);
        settings.setValue(QStringLiteral("Peer"), entry.peer);
    }
    settings.endArray();
    settings.sync();
    // sync writes the file and updates status, so a failed write shows up here.
    return settings.status() == QSettings::NoError ? 0 : RASERR_PHONEBOOK_WRITE;
}
