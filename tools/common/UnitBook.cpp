/*
 * Loads the operator's connection book and answers questions about its entries: which connection
 * modes an entry allows, which one to use by default, and each mode's keyword and display name,
 * all from one table. Loading fails with an Italian message that names the file, and also gives
 * the line number when the parser rejects the content.
 */
#include "UnitBook.h"

#include "BookFile.h"
#include "SettingsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <array>

namespace {

struct ModeName
{
    ConnMode mode;
    const char *keyword;
    const char *display;
};

// There is one row per selectable mode. A mode missing from this table gets an empty keyword and
// display name, and an unknown keyword maps to CONN_NONE.
constexpr std::array<ModeName, 5> MODE_NAMES = {{
    {CONN_LAN, "lan", "Ethernet LAN"},
    {CONN_WAN, "wan", "Ethernet WAN"},
    {CONN_PPPOE, "pppoe", "PPPoE ISDN"},
    {CONN_ISDN, "isdn", "Accesso remoto ISDN"},
    {CONN_ANALOG, "analog", "Accesso remoto analogico"},
}};

} // namespace

QString OperatorBookPath()
{
    QString path;
    // A saved "File" setting wins only if it is non-empty; otherwise the default path is used.
    if (ReadSetting(path, "File") && !path.isEmpty())
        return path;
    return DefaultBookPath();
}

bool LoadUnitBook(CConnectionBook &book, const QString &path, QString &error)
{
    // The loader takes a file it cannot open for an empty book, which is right
    // for the window's first start but would hide a mistyped --book here.
    const QFileInfo info(path);
    QFile file(path);
    if (!info.exists() || info.isDir() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Impossibile leggere l'agenda %1").arg(path);
        return false;
    }
    // The loader returns 0 on success and otherwise the line where reading stopped.
    const int line = LoadConnectionBook(book, file, nullptr);
    if (line != 0) {
        error = QStringLiteral("Errore di lettura dell'agenda %1 alla riga %2").arg(path).arg(line);
        return false;
    }
    return true;
}

std::vector<ConnMode> AvailableModes(const CConnectionEntry &entry)
{
    // The same rule as the connect dialog's radio buttons.
    std::vector<ConnMode> modes;
    // A LAN or WAN mode needs both its address and its base port set, and a single ISDN number
    // offers two modes, PPPoE and ISDN.
    if (entry.m_dwLanAddress != ADDRESS_NOT_SET && entry.m_wLanBasePort != PORT_NOT_SET)
        modes.push_back(CONN_LAN);
    if (entry.m_dwWanAddress != ADDRESS_NOT_SET && entry.m_wWanBasePort != PORT_NOT_SET)
        modes.push_back(CONN_WAN);
    if (!entry.m_pszIsdnNumber.isEmpty()) {
        modes.push_back(CONN_PPPOE);
        modes.push_back(CONN_ISDN);
    }
    if (!entry.m_pszAnalogNumber.isEmpty())
        modes.push_back(CONN_ANALOG);
    return modes;
}

ConnMode DefaultMode(const CConnectionEntry &entry)
{
    const std::vector<ConnMode> modes = AvailableModes(entry);
    for (ConnMode mode : modes) {
        // Example: an entry with only an ISDN number and LAN preferred has the modes PPPoE and
        // ISDN, so the first of them, PPPoE, is returned.
        if (mode == entry.m_nPreferredMode)
            return mode;
    }
    return modes.empty() ? CONN_NONE : modes.front();
}

QString ModeKeyword(ConnMode mode)
{
    for (const ModeName &name : MODE_NAMES) {
        if (name.mode == mode)
            return QString::fromLatin1(name.keyword);
    }
    return QString();
}

ConnMode ModeFromKeyword(const QString &keyword)
{
    for (const ModeName &name : MODE_NAMES) {
        // The comparison is exact and case-sensitive, so "LAN" gives CONN_NONE.
        if (keyword == QLatin1String(name.keyword))
            return name.mode;
    }
    return CONN_NONE;
}

QString ModeDisplayName(ConnMode mode)
{
    for (const ModeName &name : MODE_NAMES) {
        if (name.mode == mode)
            return QString::fromLatin1(name.display);
    }
    return QString();
}

std::vector<const CConnectionEntry *> ReachableEntries(const CConnectionBook &book)
{
    std::vector<const CConnectionEntry *> entries;
    QSet<QString> seen;
    for (int i = 0; i < book.count(); ++i) {
        const CConnectionEntry *entry = book.at(i);
        // Only the first entry of each name is kept, in book order, and later entries with the
        // same name are skipped.
        if (seen.contains(entry->m_pszName))
            continue;
        seen.insert(entry->m_pszName);
        entries.push_back(entry);
    }
    return entries;
}
