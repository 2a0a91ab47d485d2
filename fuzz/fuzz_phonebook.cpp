// The two settings files read with QSettings, fed arbitrary contents. Input:
// one byte choosing the file, then its bytes.
//  - The Remote Access phonebook: the entry lists of the connect dialog hold
//    only entries that can be dialled by name, of the asked device type; an
//    entry written back unchanged (as every dial does) leaves the phonebook
//    as it was.
//  - The program's settings: a value read is never longer than the limit and
//    reads back the same once written.

#include "FuzzCheck.h"
#include "RasPhonebook.h"
#include "RasService.h"
#include "RasUi.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_strFolder;

bool SameEntry(const RasEntry &a, const RasEntry &b)
{
    return a.name == b.name && a.deviceType == b.deviceType && a.device == b.device
           && a.phoneNumber == b.phoneNumber && a.userName == b.userName
           && a.remoteDefaultGateway == b.remoteDefaultGateway && a.peer == b.peer;
}

bool SameEntries(const QList<RasEntry> &a, const QList<RasEntry> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!SameEntry(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// Writes the file with a time of its own: QSettings reads a file again only
// when its size or time has changed.
void WriteFile(const QString &path, const std::uint8_t *data, std::size_t size)
{
    static std::int64_t s_nStamp = 1000000000;
    QFile file(path);
    REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    REQUIRE(file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size))
            == static_cast<qint64>(size));
    file.close();
    const timespec times[2] = {{s_nStamp, 0}, {s_nStamp, 0}};
    ++s_nStamp;
    REQUIRE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

void FuzzPhonebook(const std::uint8_t *data, std::size_t size)
{
    WriteFile(RasPhonebook::fileName(), data, size);
    RasPhonebook phonebook;
    const bool loaded = phonebook.load();
    const QList<RasEntry> entries = phonebook.entries();
    REQUIRE(loaded || entries.isEmpty());

    for (const QString &type : {QStringLiteral("modem"), QStringLiteral("isdn"), QStringLiteral("PPPoE")}) {
        QComboBox list;
        const QString wanted = entries.isEmpty() ? QString() : entries.constFirst().name;
        REQUIRE(FillRasEntryCombo(&list, type, wanted) == (loaded ? 0 : -1));
        for (int i = 0; i < list.count(); ++i) {
            const RasEntry *entry = phonebook.find(list.itemData(i).toString());
            REQUIRE(entry && entry->checkName() == 0);
            REQUIRE(entry->deviceType.compare(type, Qt::CaseInsensitive) == 0);
        }
        REQUIRE(list.currentIndex() == -1 || list.currentText() == wanted);
    }

    // A dial writes its entry back; unchanged, nothing in the file changes.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const RasEntry &entry = entries.at(i);
        if (phonebook.find(entry.name) != &phonebook.entries().at(i) || entry.check() != 0)
            continue;
        // QSettings may report a file it could parse only loosely (a raw zero
        // byte in a value) as malformed when writing it back, and still write
        // it: whatever the result, nothing may be lost.
        RasPhonebook writer;
        writer.save(entry, entry.name);
        RasPhonebook reader;
        REQUIRE(reader.load());
        REQUIRE(SameEntries(reader.entries(), entries));
        break;
    }
}

void FuzzSettings(const std::uint8_t *data, std::size_t size)
{
    const QString path = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                   QStringLiteral("Brenvol Applications"), QStringLiteral("OrmaConnection"))
                             .fileName();
    WriteFile(path, data, size);
    for (const char *name : {"File", "LastName", "LastType", "PPPoE connection", "PPPoE ip", "PPPoE port",
                             "Isdn Ras connection", "Analog Ras connection"}) {
        QString value = QStringLiteral("stale");
        if (!ReadSetting(value, name)) {
            REQUIRE(value.isEmpty());
            continue;
        }
        REQUIRE(!value.isNull() && value.toUtf8().size() < SETTING_MAX_BYTES);
        if (!WriteSetting(value, name))
            continue;
        QString again;
        REQUIRE(ReadSetting(again, name) && again == value);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    char folder[] = "/tmp/fuzz_phonebook.XXXXXX";
    REQUIRE(::mkdtemp(folder) != nullptr);
    g_strFolder = QString::fromLocal8Bit(folder);
    std::atexit([] { QDir(g_strFolder).removeRecursively(); });
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, g_strFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, g_strFolder);
    REQUIRE(QDir().mkpath(QDir(g_strFolder).filePath(QStringLiteral("Brenvol Applications"))));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        FuzzSettings(data + 1, size - 1);
    else
        FuzzPhonebook(data + 1, size - 1);
    return 0;
}
