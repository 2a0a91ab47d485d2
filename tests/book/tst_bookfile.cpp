/*
 * Exercises the connection book's semicolon-separated file: parsing single lines and whole files,
 * saving, phone number cleanup, sorting and the Windows-1252 conversion. Most tests write raw
 * bytes into a fresh temporary folder, load them with LoadConnectionBook or ParseBookLine, compare
 * fields, then save with SaveConnectionBook and compare the bytes on disk. ReadAll, WriteAll and
 * Names move raw bytes and join names with '|'. FailingDevice injects a read error at a chosen
 * offset, and FileSizeLimit makes writes fail past a size, so the failure paths of load and save
 * are reached without real faulty disks.
 */
#include "BookFile.h"
#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace {

// A file that cannot be opened gives an empty array, so to callers a missing file and an empty
// file look the same.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns true only if the file opened and every byte was written; a short write counts as a
// failure.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An empty book gives the empty string, which is what the "empty file" row expects.
QString Names(const CConnectionBook &book)
{
    QStringList names;
    for (int i = 0; i < book.count(); ++i)
        names << book.at(i)->m_pszName;
    return names.join(u'|');
}

// Hands out its data, then fails every read from the given offset on.
class FailingDevice final : public QIODevice
{
public:
    // failAt is kept within the data's length by every caller; the largest used is 42, the exact
    // length of the test data.
    FailingDevice(QByteArray data, qint64 failAt) : m_data(std::move(data)), m_failAt(failAt) {}

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // From failAt on, each read returns -1, an error, never 0. With failAt equal to the data's
        // length the reader gets every byte and then an error instead of end of file.
        if (m_pos >= m_failAt)
            return -1;
        // A read never crosses failAt. For example, failAt 5 with a large buffer hands out 5
        // bytes, and the next read fails.
        const qint64 count = std::min(maxSize, m_failAt - m_pos);
        std::memcpy(data, m_data.constData() + m_pos, static_cast<std::size_t>(count));
        m_pos += count;
        return count;
    }
    // Writes always fail; the device is only ever opened for reading.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_failAt;
    qint64 m_pos = 0;
};

// Files written past the limit fail with EFBIG instead of killing the
// process; this stops writes even for root.
class FileSizeLimit final
{
public:
    // The SIGXFSZ handler is set to ignore before the limit is lowered, so no oversize write can
    // come in between and kill the process. Only the soft limit rlim_cur is lowered, leaving the
    // hard limit as it was so the destructor can raise it back. isActive reports false when
    // setrlimit fails.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &m_oldAction);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The old limit is restored before the old signal action, so no write can exceed the lowered
    // limit while the default action is back in place.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        sigaction(SIGXFSZ, &m_oldAction, nullptr);
    }
    // Copies would each restore the saved limit and handler again in their destructors.
    Q_DISABLE_COPY_MOVE(FileSizeLimit)
    bool isActive() const { return m_active; }

private:
    rlimit m_old {};
    struct sigaction m_oldAction {};
    bool m_active = false;
};

} // namespace

class TestBookFile final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void lineForms_data();
    void lineForms();
    void addressColumns_data();
    void addressColumns();
    void portColumns_data();
    void portColumns();
    void numberColumns_data();
    void numberColumns();
    void carriedTexts();
    void phoneNumbers_data();
    void phoneNumbers();
    void duplicatesFirstWins();
    void selectName_data();
    void selectName();
    void quotedNameSelectsNothingAfterReload();

    void eightFieldLineSavesAllColumns();
    void windowsFileRoundTrip();
    void windowsFileEditedEntry();
    void utf8FileRoundTrip();
    void typedTextSurvives_data();
    void typedTextSurvives();
    void nameStartingLikeByteOrderMarkSurvives_data();
    void nameStartingLikeByteOrderMarkSurvives();
    void longTextsWrittenWhole();
    void emptyBookSavesEmptyFile();

    void missingFileGivesEmptyBook_data();
    void missingFileGivesEmptyBook();
    void readErrorStopsAtLine_data();
    void readErrorStopsAtLine();
    void failedSaveKeepsOldFile();
    void unwritablePathFails_data();
    void unwritablePathFails();
    void saveCreatesFolder();

    void bookOrderOperations();
    void sortsByStoredBytes_data();
    void sortsByStoredBytes();
    void savesWhereOnlyTheFileIsWritable();
    void windows1252Table();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestBookFile::init()
{
    // Each test gets a new folder; replacing the pointer deletes the previous folder with its
    // files, so every test can reuse names such as Agenda.csv.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestBookFile::lineForms_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("names");

    // a has eight fields, the fewest a line may have, and b has the full sixteen. The rows show
    // lines split at '\n' with an optional '\r', blank lines skipped, a seven-field line dropped,
    // a header line kept as an entry, and fields past the sixteenth accepted. A name left empty
    // once its quotes are removed (''"' becomes nothing) drops the line, names that differ only in
    // case are both kept, and a leading byte order mark is skipped.
    const QByteArray a = "A;1;1;1;1;;;1";
    const QByteArray b = "B;1;1;1;1;;;1;1;;;0;;0;0;0";
    QTest::newRow("last line without break") << a + "\n" + b << "A|B";
    QTest::newRow("blank lines") << "\n" + a + "\n\r\n\n" + b + "\r\n\r\n" << "A|B";
    QTest::newRow("cr lf") << a + "\r\n" + b + "\r\n" << "A|B";
    QTest::newRow("seven fields rejected") << QByteArray("S;1;1;1;1;;\n") + a << "A";
    QTest::newRow("header line is an entry")
        << QByteArray("Nome;LAN;Porta;WAN;Porta;ISDN;Analogico;Modo\n") + a << "Nome|A";
    QTest::newRow("seventeen fields") << QByteArray("C;1;1;1;1;;;1;1;;;0;;0;0;5;x;y\n") << "C";
    QTest::newRow("empty names rejected") << QByteArray(";1;1;1;1;;;1\n'\"';1;1;1;1;;;1\n") + a
                                          << "A";
    QTest::newRow("quotes removed from name") << QByteArray("L'Aquila \"1\";1;1;1;1;;;1") << "LAquila 1";
    QTest::newRow("case differs") << a + "\na;1;1;1;1;;;1" << "A|a";
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + a << "A";
    QTest::newRow("empty file") << QByteArray() << "";
}

void TestBookFile::lineForms()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, names);
    QVERIFY(WriteAll(path("Agenda.csv"), content));
    CConnectionBook book;
    // A return of 0 means the load ran to the end; readErrorStopsAtLine shows a failed read
    // returns a line number instead.
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), nullptr), 0);
    QCOMPARE(Names(book), names);
}

void TestBookFile::addressColumns_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("address");

    // The rows show the classic address forms: 3232235777 equals 0xC0A80101, the same as
    // 192.168.1.1. In "10.1" the last part fills the low 24 bits, giving 0x0A000001, and
    // "0x7f.010" reads hex 0x7F and octal 010 = 8. All zeros, all ones, an octet above 255, five
    // parts or text each give ADDRESS_NOT_SET.
    QTest::newRow("number") << QByteArray("3232235777") << 0xC0A80101u;
    QTest::newRow("dotted quad") << QByteArray("192.168.1.1") << 0xC0A80101u;
    QTest::newRow("two parts") << QByteArray("10.1") << 0x0A000001u;
    QTest::newRow("hex and octal") << QByteArray("0x7f.010.0.1") << 0x7F080001u;
    QTest::newRow("zero") << QByteArray("0") << ADDRESS_NOT_SET;
    QTest::newRow("zero quad") << QByteArray("0.0.0.0") << ADDRESS_NOT_SET;
    QTest::newRow("broadcast") << QByteArray("255.255.255.255") << ADDRESS_NOT_SET;
    QTest::newRow("broadcast number") << QByteArray("4294967295") << ADDRESS_NOT_SET;
    QTest::newRow("empty") << QByteArray() << ADDRESS_NOT_SET;
    QTest::newRow("text") << QByteArray("unita") << ADDRESS_NOT_SET;
    QTest::newRow("octet too big") << QByteArray("192.168.1.256") << ADDRESS_NOT_SET;
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << ADDRESS_NOT_SET;
}

void TestBookFile::addressColumns()
{
    QFETCH(QByteArray, text);
    QFETCH(uint, address);
    CConnectionBook book;
    // The same text goes into the LAN and WAN columns, the second and fourth fields, so both are
    // checked against one expected value.
    QVERIFY(ParseBookLine("N;" + text + ";1;" + text + ";1;;;1", book, nullptr));
    QCOMPARE(book.at(0)->m_dwLanAddress, address);
    QCOMPARE(book.at(0)->m_dwWanAddress, address);
}

void TestBookFile::portColumns_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("port");

    // A leading integer is taken, with spaces, a sign and trailing text ignored, and the rows then
    // match its low 16 bits. 70000 − 65536 = 4464, 65536 leaves 0, and -1 leaves 65535. Both 0 and
    // 65535 give PORT_NOT_SET.
    QTest::newRow("plain") << QByteArray("40000") << 40000;
    QTest::newRow("zero") << QByteArray("0") << int(PORT_NOT_SET);
    QTest::newRow("empty") << QByteArray() << int(PORT_NOT_SET);
    QTest::newRow("65536") << QByteArray("65536") << int(PORT_NOT_SET);
    QTest::newRow("70000") << QByteArray("70000") << 4464;
    QTest::newRow("65535") << QByteArray("65535") << int(PORT_NOT_SET);
    QTest::newRow("leading number") << QByteArray("  +80 x") << 80;
    QTest::newRow("minus one") << QByteArray("-1") << int(PORT_NOT_SET);
}

void TestBookFile::portColumns()
{
    QFETCH(QByteArray, text);
    QFETCH(int, port);
    CConnectionBook book;
    QVERIFY(ParseBookLine("N;1;" + text + ";1;" + text + ";;;1", book, nullptr));
    QCOMPARE(int(book.at(0)->m_wLanBasePort), port);
    QCOMPARE(int(book.at(0)->m_wWanBasePort), port);
}

void TestBookFile::numberColumns_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<int>("flags1");
    QTest::addColumn<int>("flags2");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("value");

    // From the eighth field on, the columns are mode, flag, two unused, flags1, one unused,
    // flags2, byte and value. In this row 300 stored as a byte gives 300 − 256 = 44, flags1 3 sets
    // both bits, and flags2 2 sets only bit 1.
    QTest::newRow("sixteen") << QByteArray("N;1;1;1;1;;;7;1;;;3;;2;300;-5") << 7 << true << 3 << 2 << 44 << -5;
    QTest::newRow("zeros") << QByteArray("N;1;1;1;1;;;0;0;;;0;;0;0;0") << 0 << false << 0 << 0 << 0 << 0;
    // 4294967295 is read as the 32-bit pattern of -1.
    QTest::newRow("unsigned form") << QByteArray("N;1;1;1;1;;;5;1;;;0;;0;0;4294967295") << 5 << true << 0 << 0
                                   << 0 << -1;
    // Fields after the sixteenth are ignored: the value comes from the sixteenth (12), not the
    // trailing 99.
    QTest::newRow("seventeen fields") << QByteArray("N;1;1;1;1;;;5;1;;;0;;0;0;12;x;99") << 5 << true << 0 << 0
                                      << 0 << 12;
    // " +3" reads as 3, and a flag of -1 reads as false. flags2 5 keeps only its low two bits
    // (binary 101 gives 1), -1 as a byte is 255, and "+7abc" stops at the letters, giving 7.
    QTest::newRow("spaces and signs") << QByteArray("N;1;1;1;1;;; +3; -1;;;  +1;;5;-1;+7abc") << 3 << false
                                      << 1 << 1 << 255 << 7;
    QTest::newRow("no numbers") << QByteArray("N;1;1;1;1;;;x;x;;;x;;x;x;x") << 0 << false << 0 << 0 << 0 << 0;
    // A mode too large for 64 bits gives 255.
    QTest::newRow("past 64 bits") << QByteArray("N;1;1;1;1;;;99999999999999999999999;1;;;0;;0;0;0") << 255
                                  << true << 0 << 0 << 0 << 0;
    // With only eight fields, mode 256 keeps its low byte 0, and the flag defaults to true.
    QTest::newRow("eight fields") << QByteArray("N;1;1;1;1;;;256") << 0 << true << 0 << 0 << 0 << 0;
    // A fifteen-field line ignores all columns after the eighth: the flag stays true despite its
    // 0, and the rest stay zero.
    QTest::newRow("fifteen fields") << QByteArray("N;1;1;1;1;;;4;0;;;3;;3;9") << 4 << true << 0 << 0 << 0 << 0;
}

void TestBookFile::numberColumns()
{
    QFETCH(QByteArray, line);
    CConnectionBook book;
    QVERIFY(ParseBookLine(line, book, nullptr));
    const CConnectionEntry &entry = *book.at(0);
    QTEST(int(entry.m_nPreferredMode), "mode");
    QTEST(entry.m_bExtraFlag, "flag");
    // The two bits are combined into 0 to 3 so each can be compared with one table number.
    QTEST(int(entry.m_bExtraFlags1Bit0) + 2 * int(entry.m_bExtraFlags1Bit1), "flags1");
    QTEST(int(entry.m_bExtraFlags2Bit0) + 2 * int(entry.m_bExtraFlags2Bit1), "flags2");
    QTEST(int(entry.m_nExtraByte), "byte");
    QTEST(int(entry.m_nExtraValue), "value");
}

void TestBookFile::carriedTexts()
{
    CConnectionBook book;
    // The item list drops empty items between commas, the first text is kept exactly with its
    // spaces, and an empty third text is an empty string, not a null one.
    QVERIFY(ParseBookLine("N;1;1;1;1;;;1;1;,uno,,due,;  testo ;0;;0;0;0", book, nullptr));
    QCOMPARE(book.at(0)->m_lstExtraItems, QStringList({"uno", "due"}));
    QCOMPARE(book.at(0)->m_pszExtraText1, QStringLiteral("  testo "));
    QVERIFY(!book.at(0)->m_pszExtraText2.isNull());
    QVERIFY(book.at(0)->m_pszExtraText2.isEmpty());
    // Joining does not bring back the dropped empty items.
    QCOMPARE(JoinExtraItems(book.at(0)->m_lstExtraItems), QStringLiteral("uno,due"));
}

void TestBookFile::phoneNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");   // null: not set

    // '+' becomes "00", spaces and quotes are removed, and other characters stay. Nothing left
    // means a null string, so "++1" becomes "00" "00" "1".
    QTest::newRow("international") << "+39 02 1234" << "0039021234";
    QTest::newRow("spaces and quotes only") << " \" ' " << QString();
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("other characters kept") << "02-12/34\t" << "02-12/34\t";
    QTest::newRow("quoted") << "'0' \"2\"" << "02";
    QTest::newRow("two plus signs") << "++1" << "00001";
}

void TestBookFile::phoneNumbers()
{
    QFETCH(QString, text);
    QFETCH(QString, number);
    QCOMPARE(NormalizePhoneNumber(text), number);
    // Null-ness is checked on its own because QString compares a null string and an empty string
    // as equal.
    QCOMPARE(NormalizePhoneNumber(text).isNull(), number.isNull());

    CConnectionBook book;
    const QByteArray column = text.toUtf8();
    // The same text goes into the ISDN and analog columns; ISDN is compared by value, analog only
    // by null-ness.
    QVERIFY(ParseBookLine("N;1;1;1;1;" + column + ";" + column + ";1", book, nullptr));
    QCOMPARE(book.at(0)->m_pszIsdnNumber, number);
    QCOMPARE(book.at(0)->m_pszAnalogNumber.isNull(), number.isNull());
}

void TestBookFile::duplicatesFirstWins()
{
    // Names are compared case-sensitively: "roma" is kept, while the second "Roma" is dropped, so
    // the first one, with LAN address 1, survives the save.
    QVERIFY(WriteAll(path("Agenda.csv"), "Roma;1;1;1;1;;;1\nroma;2;1;1;1;;;1\nRoma;3;1;1;1;;;1\n"));
    CConnectionBook book;
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), nullptr), 0);
    QCOMPARE(Names(book), QStringLiteral("Roma|roma"));
    QCOMPARE(book.at(0)->m_dwLanAddress, 1u);
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    QVERIFY(!ReadAll(path("Agenda.csv")).contains("Roma;3"));
}

void TestBookFile::selectName_data()
{
    QTest::addColumn<bool>("hasName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("selected");

    // Selection needs an exact, case-sensitive match. An empty name, like a null pointer, selects
    // nothing.
    QTest::newRow("exact") << true << "Roma" << "Roma";
    QTest::newRow("other case") << true << "ROMA" << "";
    QTest::newRow("lower case entry") << true << "roma" << "roma";
    QTest::newRow("empty") << true << "" << "";
    QTest::newRow("no name") << false << "" << "";
}

void TestBookFile::selectName()
{
    QFETCH(bool, hasName);
    QFETCH(QString, name);
    QVERIFY(WriteAll(path("Agenda.csv"), "Roma;1;1;1;1;;;1\nroma;2;1;1;1;;;1\nMilano;3;1;1;1;;;1\n"));
    CConnectionBook book;
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), hasName ? &name : nullptr), 0);
    QStringList selected;
    for (int i = 0; i < book.count(); ++i) {
        if (book.at(i)->m_bSelected)
            selected << book.at(i)->m_pszName;
    }
    QTEST(selected.join(u'|'), "selected");
}

void TestBookFile::quotedNameSelectsNothingAfterReload()
{
    CConnectionBook book;
    auto entry = std::make_unique<CConnectionEntry>();
    entry->m_pszName = QStringLiteral("L'Aquila \"Centro\"");
    book.append(std::move(entry));
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    QVERIFY(ReadAll(path("Agenda.csv")).startsWith("L'Aquila \"Centro\";"));

    // The name to select points into the book that the load empties.
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), &book.at(0)->m_pszName), 0);
    // The name was saved with its quotes, and loading strips them, so the stored name no longer
    // equals the one asked for and nothing is selected.
    QCOMPARE(Names(book), QStringLiteral("LAquila Centro"));
    QVERIFY(!book.at(0)->m_bSelected);
}

void TestBookFile::eightFieldLineSavesAllColumns()
{
    QVERIFY(WriteAll(path("Agenda.csv"), "N;1;2;3;4;5;6;1\n"));
    CConnectionBook book;
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), nullptr), 0);
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    // Saving extends the line to sixteen fields with the defaults seen in the other tests (flag 1,
    // the rest empty or 0) and ends it with "\r\n".
    QCOMPARE(ReadAll(path("Agenda.csv")), QByteArray("N;1;2;3;4;5;6;1;1;;;0;;0;0;0\r\n"));
}

void TestBookFile::windowsFileRoundTrip()
{
    const QByteArray original = ReadAll(QStringLiteral(BOOK_FIXTURES "/windows-agenda.csv"));
    QVERIFY(!original.isEmpty());
    QVERIFY(WriteAll(path("Agenda.csv"), original));

    CConnectionBook book;
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), nullptr), 0);
    QCOMPARE(Names(book), QStringLiteral("Caffè Centrale|Stazione Nord|Vecchia unità|ŠKODA Officina €|stazione nord"));
    const CConnectionEntry &first = *book.at(0);
    QCOMPARE(first.m_lstExtraItems, QStringList({"rete", "città", "sede"}));
    QCOMPARE(first.m_pszExtraText1, QStringLiteral("Note à parte"));
    QCOMPARE(first.m_pszExtraText2, QStringLiteral("Commento: più tardi €"));
    // The first entry's value is stored in its unsigned form in the fixture and loads as -1.
    QCOMPARE(first.m_nExtraValue, -1);
    QCOMPARE(book.at(3)->m_pszExtraText1, QStringLiteral("“citato”"));
    QCOMPARE(book.at(3)->m_nPreferredMode, ConnMode(7));

    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    // Only the older 8-field line changes: it gains the carried columns.
    QByteArray expected = original;
    expected.replace("Vecchia unit\xE0;167772161;40000;4294967295;65535;0458001122;;4\r\n",
                     "Vecchia unit\xE0;167772161;40000;4294967295;65535;0458001122;;4;1;;;0;;0;0;0\r\n");
    // Guards that the replace matched, so the final comparison really covers the extended line.
    QVERIFY(expected != original);
    QCOMPARE(ReadAll(path("Agenda.csv")), expected);
}

void TestBookFile::windowsFileEditedEntry()
{
    const QByteArray original = ReadAll(QStringLiteral(BOOK_FIXTURES "/windows-agenda.csv"));
    QVERIFY(WriteAll(path("Agenda.csv"), original));
    CConnectionBook book;
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), nullptr), 0);
    // The new name uses an en dash and à, both of which Windows-1252 holds, so the line is written
    // in that code page as \x96 and \xE0.
    book.at(1)->m_pszName = QStringLiteral("Stazione Nord – Città");
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));

    const QList<QByteArray> before = original.split('\n');
    const QList<QByteArray> after = ReadAll(path("Agenda.csv")).split('\n');
    // Line index 2, the eight-field entry, is left out because saving extends it; every other
    // unedited line must match its old bytes exactly.
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.at(0), before.at(0));
    QVERIFY(after.at(1).startsWith("Stazione Nord \x96 Citt\xE0;4294967295;"));
    QCOMPARE(after.at(3), before.at(3));
    QCOMPARE(after.at(4), before.at(4));
}

void TestBookFile::utf8FileRoundTrip()
{
    // The third line holds à as the single byte \xE0, which is not valid UTF-8, and it loads as
    // the same name as the first line, so it is dropped as a duplicate.
    const QByteArray original = QByteArray("Città;1;1;1;1;;;1;1;日本,ß;€;0;;0;0;0\r\n")
                                + "Plain;1;1;1;1;;;1;1;;;0;;0;0;0\r\n"
                                + "Citt\xE0;1;1;1;1;;;1;1;;;0;;0;0;0\r\n";
    QVERIFY(WriteAll(path("Agenda.csv"), original));
    CConnectionBook book;
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), nullptr), 0);
    // The same name in two character sets is the same name.
    QCOMPARE(Names(book), QStringLiteral("Città|Plain"));
    QCOMPARE(book.at(0)->m_lstExtraItems, QStringList({"日本", "ß"}));
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    // The saved file is the first two lines exactly as read, so lines that came as UTF-8 are
    // written back as UTF-8.
    QCOMPARE(ReadAll(path("Agenda.csv")), original.left(original.indexOf("Citt\xE0")));
}

void TestBookFile::typedTextSurvives_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("windows1252");   // written in the Windows program's code page

    // The last column tells which bytes the name must be saved as. Names that Windows-1252 can
    // hold are saved in it, and others as UTF-8. "Ã©" and "Â€" can be held, but their Windows-1252
    // bytes (C3 A9 and C2 80) are valid UTF-8 for other text, so the rows expect UTF-8, which
    // reads back unchanged.
    QTest::newRow("latin") << "Škoda €" << "città" << true;
    QTest::newRow("undefined bytes") << QString::fromUtf16(u"A\u0081\u009D") << "" << true;
    QTest::newRow("japanese") << "日本" << "" << false;
    QTest::newRow("mixed") << "Città" << "日本" << false;
    QTest::newRow("looks like utf-8") << "Ã©" << "Â€" << false;
}

void TestBookFile::typedTextSurvives()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, windows1252);

    CConnectionBook book;
    auto entry = std::make_unique<CConnectionEntry>();
    entry->m_pszName = name;
    entry->m_pszExtraText1 = text;
    entry->m_lstExtraItems = QStringList({name, text});
    book.append(std::move(entry));
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));

    QByteArray encoded;
    if (windows1252)
        QVERIFY(EncodeWindows1252(name, encoded));
    else
        encoded = name.toUtf8();
    QVERIFY(ReadAll(path("Agenda.csv")).startsWith(encoded + ';'));

    // The reload with the same name checks both that non-ASCII names select their entry and that
    // the text column comes back intact.
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), &name), 0);
    QCOMPARE(book.count(), 1);
    QCOMPARE(book.at(0)->m_pszName, name);
    QVERIFY(book.at(0)->m_bSelected);
    QCOMPARE(book.at(0)->m_pszExtraText1, text);
}

// The loader skips a byte order mark at the start of the file; a first
// entry whose line begins with those bytes must not lose them.
void TestBookFile::nameStartingLikeByteOrderMarkSurvives_data()
{
    QTest::addColumn<QString>("name");
    // U+FEFF written as UTF-8 is EF BB BF, the same bytes as a byte order mark.
    QTest::newRow("byte order mark, written as utf-8") << QString(QChar(0xFEFF)) + QStringLiteral("Unità");
    // These three characters are the bytes EF BB BF in Windows-1252.
    QTest::newRow("its bytes in Windows-1252") << QStringLiteral("ï»¿Città");
}

void TestBookFile::nameStartingLikeByteOrderMarkSurvives()
{
    QFETCH(QString, name);

    CConnectionBook book;
    auto entry = std::make_unique<CConnectionEntry>();
    entry->m_pszName = name;
    book.append(std::move(entry));
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    const QByteArray saved = ReadAll(path("Agenda.csv"));

    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), nullptr), 0);
    QCOMPARE(Names(book), name);
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    // The second save must reproduce the first one's bytes, so the name's leading bytes were
    // neither stripped nor doubled.
    QCOMPARE(ReadAll(path("Agenda.csv")), saved);
}

void TestBookFile::longTextsWrittenWhole()
{
    CConnectionBook book;
    auto entry = std::make_unique<CConnectionEntry>();
    entry->m_pszName = QStringLiteral("Lungo");
    for (int i = 0; i < 400; ++i)
        entry->m_lstExtraItems << QStringLiteral("voce%1").arg(i);
    entry->m_pszExtraText1 = QString(300, u'à');
    entry->m_pszExtraText2 = QString(5000, u'x');
    const QStringList items = entry->m_lstExtraItems;
    // The joined items pass 1999 characters and the texts reach 300 and 5000, so any cut at a
    // fixed length would show in the comparisons below.
    QVERIFY(JoinExtraItems(items).size() > 1999);
    book.append(std::move(entry));
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));

    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), nullptr), 0);
    QCOMPARE(book.count(), 1);
    QCOMPARE(book.at(0)->m_lstExtraItems, items);
    QCOMPARE(book.at(0)->m_pszExtraText1, QString(300, u'à'));
    QCOMPARE(book.at(0)->m_pszExtraText2, QString(5000, u'x'));
}

void TestBookFile::emptyBookSavesEmptyFile()
{
    // The old entry is there to show that saving an empty book leaves an existing file of zero
    // bytes, not an untouched or deleted one.
    QVERIFY(WriteAll(path("Agenda.csv"), "A;1;1;1;1;;;1\n"));
    CConnectionBook book;
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    QVERIFY(QFile::exists(path("Agenda.csv")));
    QCOMPARE(ReadAll(path("Agenda.csv")), QByteArray());
}

void TestBookFile::missingFileGivesEmptyBook_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << "Nessuno.csv";
    // A folder cannot be read as a file, and it is treated like a missing file.
    QTest::newRow("folder") << ".";
}

void TestBookFile::missingFileGivesEmptyBook()
{
    QFETCH(QString, name);
    CConnectionBook book;
    // The book starts with an entry, which the load must clear even when nothing can be read.
    QVERIFY(ParseBookLine("Vecchio;1;1;1;1;;;1", book, nullptr));
    QCOMPARE(LoadConnectionBook(book, path(name), nullptr), 0);
    QVERIFY(book.isEmpty());
}

void TestBookFile::readErrorStopsAtLine_data()
{
    QTest::addColumn<int>("failAt");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("names");

    // Lines start at offsets 0, 14 and 15 (a blank line), then 29.
    QTest::newRow("first byte") << 0 << 1 << "";
    QTest::newRow("inside the first line") << 5 << 1 << "";
    // Failing at offset 15, the start of the third line, keeps A, which was already parsed, and
    // returns 3, the line being read when the error came.
    QTest::newRow("after a blank line") << 15 << 3 << "A";
    QTest::newRow("inside the fourth line") << 33 << 4 << "A|B";
    // Offset 42 is the data's length. Every byte arrives, but C's line has no break and ends in an
    // error rather than end of file, so C is not added and the line number is 4.
    QTest::newRow("at the end of a last line without break") << 42 << 4 << "A|B";
}

void TestBookFile::readErrorStopsAtLine()
{
    QFETCH(int, failAt);
    const QByteArray data = "A;1;1;1;1;;;1\n\nB;1;1;1;1;;;1\nC;1;1;1;1;;;1";
    // Confirms the offsets the rows rely on.
    QCOMPARE(data.indexOf('C'), 29);
    FailingDevice device(data, failAt);
    // Unbuffered makes each read reach readData directly, so the error falls at the exact offset
    // and is not hidden behind read-ahead.
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    CConnectionBook book;
    QTEST(LoadConnectionBook(book, device, nullptr), "line");
    QTEST(Names(book), "names");
}

void TestBookFile::failedSaveKeepsOldFile()
{
    const QByteArray old = "Vecchio;1;1;1;1;;;1\r\n";
    QVERIFY(WriteAll(path("Agenda.csv"), old));
    CConnectionBook book;
    // 2000 lines of about 34 bytes each once saved at sixteen fields come to roughly 68000 bytes,
    // far over the 4096-byte limit.
    for (int i = 0; i < 2000; ++i)
        QVERIFY(ParseBookLine(QByteArray("Unita ") + QByteArray::number(i) + ";1;1;1;1;;;1", book, nullptr));

    bool saved = true;
    {
        // The inner block restores the limit before the checks and the second save below.
        FileSizeLimit limit(4096);
        QVERIFY(limit.isActive());
        saved = SaveConnectionBook(book, path("Agenda.csv"));
    }
    QVERIFY(!saved);
    // The failed save left the old bytes in place and no extra file behind in the folder.
    QCOMPARE(ReadAll(path("Agenda.csv")), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"Agenda.csv"}));

    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    QVERIFY(ReadAll(path("Agenda.csv")).size() > 4096);
}

void TestBookFile::unwritablePathFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder in the way") << "Cartella";
    QTest::newRow("parent is a file") << "File/Agenda.csv";
}

void TestBookFile::unwritablePathFails()
{
    QFETCH(QString, name);
    // One row's target is an existing folder, and the other's parent is a plain file. Both saves
    // must fail and change neither.
    QVERIFY(QDir(m_dir->path()).mkdir("Cartella"));
    QVERIFY(WriteAll(path("File"), "x"));
    CConnectionBook book;
    QVERIFY(ParseBookLine("A;1;1;1;1;;;1", book, nullptr));
    QVERIFY(!SaveConnectionBook(book, path(name)));
    QVERIFY(QFileInfo(path("Cartella")).isDir());
    QCOMPARE(ReadAll(path("File")), QByteArray("x"));
}

void TestBookFile::saveCreatesFolder()
{
    CConnectionBook book;
    QVERIFY(ParseBookLine("A;1;1;1;1;;;1", book, nullptr));
    // Both missing folder levels are made by the save.
    const QString target = path("Brenvol Applications/OrmaConnection/Agenda.csv");
    QVERIFY(SaveConnectionBook(book, target));
    QCOMPARE(ReadAll(target), QByteArray("A;1;1;1;1;;;1;1;;;0;;0;0;0\r\n"));
}

void TestBookFile::bookOrderOperations()
{
    CConnectionBook book;
    for (const char *name : {"A", "B", "C"}) {
        auto entry = std::make_unique<CConnectionEntry>();
        entry->m_pszName = QString::fromLatin1(name);
        book.append(std::move(entry));
    }
    // findByName matches case exactly. indexOf follows the entry's pointer across the swap, remove
    // takes it out by pointer, and removing an entry that is not in the book changes nothing.
    CConnectionEntry *b = book.findByName("B");
    QVERIFY(b);
    QVERIFY(!book.findByName("b"));
    book.swap(0, 2);
    QCOMPARE(Names(book), QStringLiteral("C|B|A"));
    QCOMPARE(book.indexOf(b), 1);
    book.remove(b);
    QCOMPARE(Names(book), QStringLiteral("C|A"));
    QCOMPARE(book.indexOf(b), -1);
    CConnectionEntry unknown;
    book.remove(&unknown);
    QCOMPARE(book.count(), 2);
}

void TestBookFile::windows1252Table()
{
    // All 256 byte values are decoded. Most of 0x80 to 0x9F become other characters, for example
    // 0x80 becomes €, while undefined ones such as 0x81 keep their own code point. Encoding the
    // result must give every byte back.
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = DecodeWindows1252(all);
    QCOMPARE(text.at(0x80), QChar(0x20AC));
    QCOMPARE(text.at(0x8A), QChar(0x0160));
    QCOMPARE(text.at(0x9F), QChar(0x0178));
    QCOMPARE(text.at(0x81), QChar(0x0081));
    QCOMPARE(text.at(0xE0), QChar(0x00E0));
    QByteArray back;
    QVERIFY(EncodeWindows1252(text, back));
    QCOMPARE(back, all);
    QVERIFY(!EncodeWindows1252(QStringLiteral("日"), back));
    // U+0080 cannot be encoded, because byte 0x80 already stands for €.
    QVERIFY(!EncodeWindows1252(QString(QChar(0x0080)), back));
}

// The list's order is that of the names' bytes as the file holds them (A to
// Z as a to z), so a book written on Windows saves in its own order.
void TestBookFile::sortsByStoredBytes_data()
{
    QTest::addColumn<QByteArrayList>("names");   // as stored, in file order
    QTest::addColumn<QList<int>>("sorted");      // file positions in the order expected

    QTest::newRow("Windows-1252: Š is 0x8A, Å is 0xC5")
        << QByteArrayList{"\xC5lesund", "\x8Akofja Loka", "Zagreb"} << QList<int>{2, 1, 0};
    QTest::newRow("Windows-1252 book already in order")
        << QByteArrayList{"Zagreb", "\x8Akofja Loka", "\xC5lesund"} << QList<int>{0, 1, 2};
    QTest::newRow("Windows-1252: Œ Ž Ÿ € by their bytes")
        << QByteArrayList{"\x9F", "\x8E", "\x80", "\x8C", "\xFF"} << QList<int>{2, 3, 1, 0, 4};
    // In UTF-8, Å's lead byte C3 is below Š's C5, which reverses their Windows-1252 order.
    QTest::newRow("UTF-8: Å is C3 85, Š is C5 A0")
        << QByteArrayList{"\xC5\xA0kofja Loka", "\xC3\x85lesund", "Zagreb"} << QList<int>{2, 1, 0};
    QTest::newRow("case-blind on A to Z only")
        << QByteArrayList{"\xE9mile", "beta", "Zeta", "Alpha", "\xC9MILE"} << QList<int>{3, 1, 2, 4, 0};
    QTest::newRow("names equal but for case keep their order")
        << QByteArrayList{"beta", "ALPHA", "Beta", "alpha"} << QList<int>{1, 3, 0, 2};
}

void TestBookFile::sortsByStoredBytes()
{
    QFETCH(QByteArrayList, names);
    QFETCH(QList<int>, sorted);

    QByteArrayList lines;
    for (const QByteArray &name : names)
        lines << name + ";3232235777;40000;4294967295;65535;;;1;1;;;0;;0;0;0\r\n";
    QVERIFY(WriteAll(path("Agenda.csv"), lines.join()));
    CConnectionBook book;
    QCOMPARE(LoadConnectionBook(book, path("Agenda.csv"), nullptr), 0);
    QCOMPARE(book.count(), names.size());
    QStringList loaded;
    for (int i = 0; i < book.count(); ++i)
        loaded << book.at(i)->m_pszName;

    SortBookByName(book);
    QStringList expected;
    QByteArray saved;
    for (int position : sorted) {
        expected << loaded.at(position);
        saved += lines.at(position);
    }
    QCOMPARE(Names(book), expected.join(u'|'));
    QVERIFY(SaveConnectionBook(book, path("Agenda.csv")));
    QCOMPARE(ReadAll(path("Agenda.csv")), saved);
}

// A book the operator may write, in a folder they may not: no new file can
// be made beside it, so the book is written in place. Where the folder allows
// it the save still goes through a new file.
void TestBookFile::savesWhereOnlyTheFileIsWritable()
{
    const QString folder = path("sola lettura");
    const QString book = folder + QStringLiteral("/Agenda.csv");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(WriteAll(book, "Vecchio;1;1;1;1;;;1\r\n"));
    CConnectionBook entries;
    QVERIFY(ParseBookLine("Nuovo;1;1;1;1;;;1", entries, nullptr));

    // Where the folder is writable the book is replaced by a new file.
    const auto inode = [](const QString &file) {
        // The file's inode number, or 0 if stat fails.
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t before = inode(book);
    QVERIFY(SaveConnectionBook(entries, book));
    // A different inode shows the book was replaced by a new file.
    QVERIFY(inode(book) != before);

    // Root may create files in any folder: the save then runs in a child
    // process as an ordinary user.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(book, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther));
    QVERIFY(ParseBookLine("Altro;1;1;1;1;;;1", entries, nullptr));
    const ino_t inPlace = inode(book);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Privileges are dropped only when running as root, and a failed drop exits with 2. _exit
        // skips destructors in the child, so the copied QTemporaryDir cannot delete the folder.
        constexpr uid_t nobody = 65534;
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(2);
        // The folder must really refuse new files to this user.
        if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
            ::_exit(3);
        ::_exit(SaveConnectionBook(entries, book) ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Write permission is restored before any check can fail, so the temporary folder can still be
    // removed.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(ReadAll(book), QByteArray("Nuovo;1;1;1;1;;;1;1;;;0;;0;0;0\r\nAltro;1;1;1;1;;;1;1;;;0;;0;0;0\r\n"));
    // The same inode and no second file show the book was written in place.
    QCOMPARE(inode(book), inPlace);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Agenda.csv")});
}

QTEST_GUILESS_MAIN(TestBookFile)
#include "tst_bookfile.moc"
