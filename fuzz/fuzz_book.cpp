// The address book reader fed arbitrary files. Input: one byte of options
// (which name to select, where a read error strikes), then the file.
// Checked: the loader and the line parser agree, names are non-empty,
// unique and free of quotes, at most the wanted entry is selected, a read
// error is reported with its line; and saving what was read, then loading
// and saving again, gives the same entries and the very same bytes.

#include "BookFile.h"
#include "FuzzCheck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString g_strFolder;

// A device that fails once the given number of bytes has been read.
class FailingBuffer final : public QBuffer
{
public:
    FailingBuffer(QByteArray *bytes, qint64 failAt) : QBuffer(bytes), m_nFailAt(failAt) {}

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (pos() >= m_nFailAt)
            return -1;
        return QBuffer::readData(data, qMin(maxSize, m_nFailAt - pos()));
    }

private:
    qint64 m_nFailAt;
};

bool SameEntry(const CConnectionEntry &a, const CConnectionEntry &b)
{
    return a.m_pszName == b.m_pszName && a.m_dwLanAddress == b.m_dwLanAddress
           && a.m_wLanBasePort == b.m_wLanBasePort && a.m_dwWanAddress == b.m_dwWanAddress
           && a.m_wWanBasePort == b.m_wWanBasePort && a.m_pszIsdnNumber == b.m_pszIsdnNumber
           && a.m_pszAnalogNumber == b.m_pszAnalogNumber && a.m_nPreferredMode == b.m_nPreferredMode
           && a.m_pszExtraText1 == b.m_pszExtraText1 && a.m_pszExtraText2 == b.m_pszExtraText2
           && a.m_bExtraFlag == b.m_bExtraFlag && a.m_lstExtraItems == b.m_lstExtraItems
           && a.m_bExtraFlags1Bit0 == b.m_bExtraFlags1Bit0 && a.m_bExtraFlags1Bit1 == b.m_bExtraFlags1Bit1
           && a.m_bExtraFlags2Bit0 == b.m_bExtraFlags2Bit0 && a.m_bExtraFlags2Bit1 == b.m_bExtraFlags2Bit1
           && a.m_nExtraValue == b.m_nExtraValue && a.m_nExtraByte == b.m_nExtraByte
           && a.m_bSelected == b.m_bSelected;
}

bool SameBook(const CConnectionBook &a, const CConnectionBook &b)
{
    if (a.count() != b.count())
        return false;
    for (int i = 0; i < a.count(); ++i) {
        if (!SameEntry(*a.at(i), *b.at(i)))
            return false;
    }
    return true;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    REQUIRE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    char folder[] = "/tmp/fuzz_book.XXXXXX";
    REQUIRE(::mkdtemp(folder) != nullptr);
    g_strFolder = QString::fromLocal8Bit(folder);
    std::atexit([] { QDir(g_strFolder).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t options = data[0];
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    // The loader reads what the line parser reads, line by line.
    CConnectionBook book;
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    const QString *select = nullptr;
    QString wanted;
    if (options & 1) {
        // The first name of the file, as the settings would remember it.
        CConnectionBook first;
        QBuffer again(&bytes);
        again.open(QIODevice::ReadOnly);
        REQUIRE(LoadConnectionBook(first, again, nullptr) == 0);
        if (!first.isEmpty())
            wanted = first.at(0)->m_pszName;
        select = &wanted;
    }
    REQUIRE(LoadConnectionBook(book, device, select) == 0);

    CConnectionBook parsed;
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r') && i + 1 < lines.size() + (bytes.endsWith('\n') ? 1 : 0))
            line.chop(1);
        if (i == 0 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        ParseBookLine(line, parsed, select);
    }
    REQUIRE(SameBook(book, parsed));

    int selected = 0;
    for (int i = 0; i < book.count(); ++i) {
        const CConnectionEntry &entry = *book.at(i);
        REQUIRE(!entry.m_pszName.isEmpty());
        REQUIRE(!entry.m_pszName.contains(u'"') && !entry.m_pszName.contains(u'\''));
        for (int j = 0; j < i; ++j)
            REQUIRE(book.at(j)->m_pszName != entry.m_pszName);
        if (entry.m_bSelected) {
            REQUIRE(select && entry.m_pszName == *select);
            ++selected;
        }
    }
    REQUIRE(selected <= 1);

    // A read error: reported with the line it struck, the lines before it kept.
    if (options & 2) {
        const qint64 failAt = bytes.isEmpty() ? 0 : (options >> 2) * bytes.size() / 64;
        FailingBuffer failing(&bytes, failAt);
        failing.open(QIODevice::ReadOnly);
        CConnectionBook partial;
        const int line = LoadConnectionBook(partial, failing, select);
        REQUIRE(line == 1 + bytes.left(failAt).count('\n'));
        REQUIRE(partial.count() <= book.count());
        for (int i = 0; i < partial.count(); ++i)
            REQUIRE(SameEntry(*partial.at(i), *book.at(i)));
    }

    // What was read is written back and reads back the same, and a second
    // save writes exactly the bytes of the first.
    const QString path = QDir(g_strFolder).filePath(QStringLiteral("Agenda.csv"));
    REQUIRE(SaveConnectionBook(book, path));
    const QByteArray saved = ReadAll(path);
    CConnectionBook reloaded;
    REQUIRE(LoadConnectionBook(reloaded, path, select) == 0);
    REQUIRE(SameBook(book, reloaded));
    REQUIRE(SaveConnectionBook(reloaded, path));
    REQUIRE(ReadAll(path) == saved);
    return 0;
}
