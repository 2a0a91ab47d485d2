// The phonebook, the entry list for the settings dialog, the entry editor,
// the error texts and the tessnap-phonebook program.

#include "ModalDriver.h"
#include "PromptRecorder.h"
#include "RasEntryDialog.h"
#include "RasErrors.h"
#include "RasPhonebook.h"
#include "RasService.h"
#include "RasUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(RasEntry)

namespace {

// The gateway is set to true, so a test can see it shown and then cleared.
RasEntry Entry(const QString &name, const QString &type, const QString &device, const QString &number)
{
    RasEntry entry;
    entry.name = name;
    entry.deviceType = type;
    entry.device = device;
    entry.phoneNumber = number;
    entry.remoteDefaultGateway = true;
    return entry;
}

// The names come in the order in which the phonebook holds its entries.
QStringList Names(const RasPhonebook &phonebook)
{
    QStringList names;
    for (const RasEntry &entry : phonebook.entries())
        names << entry.name;
    return names;
}

// Returns an empty array when the file cannot be read, so a missing file compares equal to an
// empty one.
QByteArray FileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// These tests check the phonebook stored through QSettings, the entry list for the combo box, the
// entry editor dialog, the error texts and the phonebook tool.
class TestRasPhonebook final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fieldsRefusedNotCut_data();
    void fieldsRefusedNotCut();
    void saveRenameRemove();
    void malformedPhonebook();
    void claimedCountBeyondEntries();
    void fillRasEntryCombo_data();
    void fillRasEntryCombo();
    void fillFromEmptyPhonebook();
    void editorSavesEntry();
    void editorRefusesTooLongName();
    void editUnknownEntry();
    void errorTexts();
    void phonebookTool();

private:
    QTemporaryDir m_dir;
    QString m_strConfig;
};

void TestRasPhonebook::initTestCase()
{
    // Never the user's own phonebook.
    QVERIFY(m_dir.isValid());
    m_strConfig = m_dir.filePath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_strConfig));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_strConfig);
    // Checks that the redirection took effect before any test writes a phonebook.
    QVERIFY(RasPhonebook::fileName().startsWith(m_dir.path()));
}

void TestRasPhonebook::init()
{
    // Each test starts without a phonebook file.
    QFile::remove(RasPhonebook::fileName());
}

void TestRasPhonebook::fieldsRefusedNotCut_data()
{
    QTest::addColumn<RasEntry>("entry");
    QTest::addColumn<int>("code");

    // The name is RAS_MAX_ENTRY_NAME characters of è, each two bytes in UTF-8, so a limit counted
    // in bytes would refuse it.
    const QString name256(RAS_MAX_ENTRY_NAME, QChar(0x00e8));   // è: characters, not bytes
    const QString number128(RAS_MAX_PHONE_NUMBER, '9');
    QTest::newRow("name of 256") << Entry(name256, "isdn", "/dev/ttyUSB0", "1") << 0;
    QTest::newRow("name of 257") << Entry(name256 + 'x', "isdn", "/dev/ttyUSB0", "1") << RASERR_NAME_TOO_LONG;
    QTest::newRow("empty name") << Entry("", "isdn", "/dev/ttyUSB0", "1") << RASERR_NAME_EMPTY;
    QTest::newRow("name with a line break") << Entry("a\nb", "isdn", "/dev/ttyUSB0", "1") << RASERR_NAME_INVALID;
    QTest::newRow("number of 128") << Entry("N", "modem", "/dev/ttyS0", number128) << 0;
    QTest::newRow("number of 129") << Entry("N", "modem", "/dev/ttyS0", number128 + '9') << RASERR_NUMBER_TOO_LONG;
    QTest::newRow("number with letters") << Entry("N", "modem", "/dev/ttyS0", "02ABC") << RASERR_INVALID_NUMBER;
    QTest::newRow("colon") << Entry("N", "modem", "/dev/ttyS0", "+39:02") << RASERR_INVALID_NUMBER;
    QTest::newRow("brackets") << Entry("N", "modem", "/dev/ttyS0", "+39 [0]2") << RASERR_INVALID_NUMBER;
    // Besides digits, the accepted characters are +, space, -, comma, W, *, #, P and t. Other
    // letters, colons and square brackets are refused.
    QTest::newRow("dialable characters") << Entry("N", "modem", "/dev/ttyS0", "+39 02-123,W*31#P9t") << 0;
    QTest::newRow("characters that make a number readable")
        << Entry("N", "modem", "/dev/ttyS0", "+39 (0)2 123.45/67") << 0;
    // A PPPoE service is held in the number field. It has the number's length limit but accepts
    // spaces, though not tabs.
    QTest::newRow("service of 129") << Entry("P", "PPPoE", "eth0", number128 + 'x') << RASERR_NUMBER_TOO_LONG;
    QTest::newRow("service with spaces") << Entry("P", "PPPoE", "eth0", "Servizio Orma") << 0;
    QTest::newRow("service with a tab") << Entry("P", "PPPoE", "eth0", "a\tb") << RASERR_INVALID_SERVICE;
    QTest::newRow("empty number") << Entry("N", "isdn", "/dev/ttyUSB0", "") << 0;
    QTest::newRow("unknown type") << Entry("N", "ADSL", "/dev/ttyS0", "1") << RASERR_BAD_DEVICE_TYPE;
    QTest::newRow("modem on an interface") << Entry("N", "modem", "eth0", "1") << RASERR_BAD_DEVICE;
    QTest::newRow("PPPoE on a serial port") << Entry("P", "PPPoE", "/dev/ttyS0", "") << RASERR_BAD_DEVICE;
    // Linux interface names hold at most 15 characters, so 16 is refused. A leading '-' is refused
    // too.
    QTest::newRow("interface name of 16") << Entry("P", "PPPoE", QString(16, 'e'), "") << RASERR_BAD_DEVICE;
    QTest::newRow("interface like an option") << Entry("P", "PPPoE", "-eth0", "") << RASERR_BAD_DEVICE;

    RasEntry peer = Entry("N", "isdn", "/dev/ttyUSB0", "1");
    peer.peer = QStringLiteral("../../etc/shadow");
    // A peer name that could leave the peers folder or be read as an option is refused; dots and
    // underscores are allowed.
    QTest::newRow("peer outside the peers folder") << peer << RASERR_BAD_PEER;
    peer.peer = QStringLiteral("-x");
    QTest::newRow("peer like an option") << peer << RASERR_BAD_PEER;
    peer.peer = QStringLiteral("isp.provider_2");
    QTest::newRow("peer") << peer << 0;

    RasEntry user = Entry("N", "isdn", "/dev/ttyUSB0", "1");
    user.userName = QString(RAS_MAX_USER_NAME + 1, 'u');
    QTest::newRow("user name of 257") << user << RASERR_BAD_USER;
}

void TestRasPhonebook::fieldsRefusedNotCut()
{
    QFETCH(RasEntry, entry);
    QFETCH(int, code);

    // An existing entry first, so a refused save can be shown to leave the file byte for byte as
    // it was.
    QCOMPARE(RasPhonebook().save(Entry("Prima", "isdn", "/dev/ttyUSB0", "1")), 0);
    const QByteArray before = FileContent(RasPhonebook::fileName());

    QCOMPARE(RasPhonebook().save(entry), code);
    RasPhonebook phonebook;
    QVERIFY(phonebook.load());
    // A save that succeeds keeps every character, with nothing cut.
    if (code == 0) {
        const RasEntry *saved = phonebook.find(entry.name);
        QVERIFY(saved);
        QCOMPARE(saved->phoneNumber, entry.phoneNumber);
        QCOMPARE(saved->peer, entry.peer);
    } else {
        QCOMPARE(FileContent(RasPhonebook::fileName()), before);
    }
}

void TestRasPhonebook::saveRenameRemove()
{
    for (const char *name : {"A", "B", "C"})
        QCOMPARE(RasPhonebook().save(Entry(name, "isdn", "/dev/ttyUSB0", "1")), 0);

    RasPhonebook phonebook;
    QCOMPARE(phonebook.save(Entry("A", "modem", "/dev/ttyS0", "2")), RASERR_ENTRY_EXISTS);
    // The second argument renames entry B. A new name already held by another entry is refused, as
    // a new entry with that name is.
    QCOMPARE(phonebook.save(Entry("A", "modem", "/dev/ttyS0", "2"), QStringLiteral("B")), RASERR_ENTRY_EXISTS);
    QCOMPARE(phonebook.save(Entry("B2", "modem", "/dev/ttyS0", "2"), QStringLiteral("B")), 0);
    QCOMPARE(phonebook.remove(QStringLiteral("A")), 0);
    QCOMPARE(phonebook.remove(QStringLiteral("A")), RASERR_ENTRY_NOT_FOUND);

    QVERIFY(phonebook.load());
    // B2 stands where B stood, before C.
    QCOMPARE(Names(phonebook), QStringList({"B2", "C"}));
    QCOMPARE(phonebook.find(QStringLiteral("B2"))->deviceType, QStringLiteral("modem"));
    // Lookup by name is case-sensitive.
    QCOMPARE(phonebook.find(QStringLiteral("b2")), nullptr);
}

void TestRasPhonebook::malformedPhonebook()
{
    QVERIFY(QDir().mkpath(QFileInfo(RasPhonebook::fileName()).path()));
    // The missing ']' makes the file unreadable to load.
    const QByteArray malformed = "[Entries\nsize=1\n1\\Name=ISDN\n1\\DeviceType=isdn\n";
    WriteFile(RasPhonebook::fileName(), malformed);

    RasPhonebook phonebook;
    QVERIFY(!phonebook.load());
    // Save and remove refuse a phonebook that cannot be read, so it is left exactly as it was.
    QCOMPARE(phonebook.save(Entry("Nuova", "isdn", "/dev/ttyUSB0", "1")), RASERR_PHONEBOOK_READ);
    QCOMPARE(phonebook.remove(QStringLiteral("ISDN")), RASERR_PHONEBOOK_READ);
    QCOMPARE(FileContent(RasPhonebook::fileName()), malformed);

    QComboBox list;
    // An unreadable phonebook gives -1, unlike an empty one, which gives 0 in
    // fillFromEmptyPhonebook.
    QCOMPARE(FillRasEntryCombo(&list, QStringLiteral("isdn"), QStringLiteral("ISDN")), -1);
    QCOMPARE(list.count(), 0);

    std::uint32_t address = 0;
    QCOMPARE(DialRasEntry(QStringLiteral("ISDN"), nullptr, address), CONNERR_RAS_DIALPARAMS);
    QCOMPARE(g_nRasError, RASERR_PHONEBOOK_READ);
    // The global error is reset so later tests do not see it.
    g_nRasError = 0;
}

// A damaged phonebook claiming far more entries than it holds: only those
// present are read, and at once.
void TestRasPhonebook::claimedCountBeyondEntries()
{
    QVERIFY(QDir().mkpath(QFileInfo(RasPhonebook::fileName()).path()));
    // Entries 1 and 3 exist while size claims 300000; entry 2 is missing and skipped.
    WriteFile(RasPhonebook::fileName(),
              "[Entries]\n"
              "1\\Name=ISDN\n1\\DeviceType=isdn\n1\\Device=/dev/ttyUSB0\n"
              "3\\Name=Modem\n3\\DeviceType=modem\n3\\Device=/dev/ttyS0\n"
              "size=300000\n");
    RasPhonebook phonebook;
    QVERIFY(phonebook.load());
    QCOMPARE(Names(phonebook), QStringList({"ISDN", "Modem"}));
}

void TestRasPhonebook::fillRasEntryCombo_data()
{
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<QString>("nameToSelect");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("selected");

    // The type is matched without regard to case, so "ISDN" and "Isdn" entries are listed for
    // "isdn". The name to select must match exactly.
    const QStringList isdn = {"ISDN A", "isdn b", "ISDN C"};
    QTest::newRow("isdn lists ISDN, selects exact name") << "isdn" << "isdn b" << isdn << 1;
    QTest::newRow("name differing in case selects nothing") << "ISDN" << "ISDN B" << isdn << -1;
    QTest::newRow("no name to select") << "isdn" << "" << isdn << -1;
    QTest::newRow("PPPoE") << "pppoe" << "PPPoE" << QStringList{"PPPoE"} << 0;
    QTest::newRow("modem, stored name gone") << "modem" << "Vecchio" << QStringList{"Modem"} << -1;
    // A type no entry has gives an empty list with nothing selected, and still 0.
    QTest::newRow("no entry of the type") << "x25" << "" << QStringList() << -1;
}

void TestRasPhonebook::fillRasEntryCombo()
{
    QFETCH(QString, deviceType);
    QFETCH(QString, nameToSelect);
    QFETCH(QStringList, names);
    QFETCH(int, selected);

    // Written by hand: the second entry has lost its name and is left out
    // without hiding the entries after it; the last one reuses the name of
    // an earlier entry of another type, which a dial by that name reaches.
    QVERIFY(QDir().mkpath(QFileInfo(RasPhonebook::fileName()).path()));
    WriteFile(RasPhonebook::fileName(),
              "[Entries]\n"
              "1\\Name=ISDN A\n1\\DeviceType=ISDN\n1\\Device=/dev/ttyUSB0\n"
              "2\\DeviceType=isdn\n2\\Device=/dev/ttyUSB1\n"
              "3\\Name=Modem\n3\\DeviceType=modem\n3\\Device=/dev/ttyS0\n"
              "4\\Name=isdn b\n4\\DeviceType=isdn\n4\\Device=/dev/ttyUSB2\n"
              "5\\Name=PPPoE\n5\\DeviceType=PPPoE\n5\\Device=eth0\n"
              "6\\Name=ISDN C\n6\\DeviceType=Isdn\n6\\Device=/dev/ttyUSB3\n"
              "7\\Name=Modem\n7\\DeviceType=isdn\n7\\Device=/dev/ttyUSB4\n"
              "size=7\n");

    QComboBox list;
    QCOMPARE(FillRasEntryCombo(&list, deviceType, nameToSelect), 0);
    QStringList listed;
    for (int i = 0; i < list.count(); ++i) {
        listed << list.itemText(i);
        // Each item's data is the entry name itself.
        QCOMPARE(list.itemData(i).toString(), list.itemText(i));
    }
    // Entry 7, a second "Modem" of type isdn, is left out of the isdn list, so each name is listed
    // once.
    QCOMPARE(listed, names);
    QCOMPARE(list.currentIndex(), selected);
}

void TestRasPhonebook::fillFromEmptyPhonebook()
{
    QComboBox list;
    QCOMPARE(FillRasEntryCombo(&list, QStringLiteral("isdn"), QStringLiteral("ISDN")), 0);
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.currentIndex(), -1);
}

void TestRasPhonebook::editorSavesEntry()
{
    RasEntry entry = Entry("ISDN", "isdn", "/dev/ttyUSB0", "0000");
    entry.peer = QStringLiteral("isp");
    QCOMPARE(RasPhonebook().save(entry), 0);
    PromptRecorder prompts;

    // What the dialog showed; the dialog is closed whatever happens, so a
    // failure cannot leave the test waiting on it.
    QStringList shown;
    // OnNextModal hands the next modal dialog to the callback. EditRasEntry opens that dialog, and
    // the callback closes it.
    OnNextModal([&shown](QDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("name"));
        auto *number = dialog->findChild<QLineEdit *>(QStringLiteral("phoneNumber"));
        auto *type = dialog->findChild<QComboBox *>(QStringLiteral("deviceType"));
        auto *peer = dialog->findChild<QLineEdit *>(QStringLiteral("peer"));
        auto *gateway = dialog->findChild<QCheckBox *>(QStringLiteral("remoteDefaultGateway"));
        QLabel *numberLabel = nullptr;
        // The number field's label is found as the label whose buddy it is.
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->buddy() == number)
                numberLabel = label;
        }
        if (name && number && type && peer && gateway && numberLabel) {
            shown << name->text() << type->currentText() << number->text() << peer->text()
                  << (gateway->isChecked() ? "gateway" : "no gateway") << numberLabel->text();
            // Switching the type to PPPoE changes the label to the service's; switching back
            // restores the isdn type before saving.
            type->setCurrentText(QStringLiteral("PPPoE"));
            shown << numberLabel->text();
            type->setCurrentText(QStringLiteral("isdn"));
            name->setText(QStringLiteral("ISDN Milano"));
            number->setText(QStringLiteral("02 1234"));
            gateway->setChecked(false);
            dialog->accept();
        }
        if (dialog->isVisible())
            dialog->reject();
    });
    EditRasEntry(nullptr, QStringLiteral("ISDN"));

    // The label texts recorded before and after the switch differ, and the peer kept its saved
    // value.
    QCOMPARE(shown, QStringList({"ISDN", "isdn", "0000", "isp", "gateway", "Numero di telefono", "Nome servizio"}));
    QCOMPARE(prompts.texts(), QStringList());
    RasPhonebook phonebook;
    QVERIFY(phonebook.load());
    QCOMPARE(Names(phonebook), QStringList{"ISDN Milano"});
    const RasEntry &saved = phonebook.entries().first();
    QCOMPARE(saved.phoneNumber, QStringLiteral("02 1234"));
    QCOMPARE(saved.peer, QStringLiteral("isp"));
    // The rename kept the peer, and the cleared check box reached the saved entry.
    QVERIFY(!saved.remoteDefaultGateway);
}

void TestRasPhonebook::editorRefusesTooLongName()
{
    QCOMPARE(RasPhonebook().save(Entry("ISDN", "isdn", "/dev/ttyUSB0", "0000")), 0);
    const QByteArray before = FileContent(RasPhonebook::fileName());
    PromptRecorder prompts;

    bool stayedOpen = false;
    OnNextModal([&stayedOpen](QDialog *dialog) {
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("name"))) {
            name->setText(QString(RAS_MAX_ENTRY_NAME + 1, 'n'));
            // Accepting with a name one character too long must leave the dialog open, with a Stop
            // prompt, and save nothing.
            dialog->accept();
            stayedOpen = dialog->isVisible();
        }
        // The dialog is closed here, since the refused accept leaves it open.
        dialog->reject();
    });
    EditRasEntry(nullptr, QStringLiteral("ISDN"));

    QVERIFY(stayedOpen);
    QCOMPARE(prompts.texts(), QStringList{RasErrorText(RASERR_NAME_TOO_LONG)});
    QCOMPARE(prompts.messages.first().icon, Prompt::Icon::Stop);
    QCOMPARE(FileContent(RasPhonebook::fileName()), before);
}

void TestRasPhonebook::editUnknownEntry()
{
    PromptRecorder prompts;
    // An unknown name gives only the not-found prompt.
    EditRasEntry(nullptr, QStringLiteral("Nessuna"));
    QCOMPARE(prompts.texts(), QStringList{RasErrorText(RASERR_ENTRY_NOT_FOUND)});
}

void TestRasPhonebook::errorTexts()
{
    // Every code has a text of its own; pppd's statuses name the status.
    const QString unknown = RasErrorText(-1);
    QSet<QString> texts;
    QList<std::int32_t> codes;
    // The library's codes run without a gap from RASERR_ENTRY_NOT_FOUND to
    // RASERR_NO_REMOTE_ADDRESS. pppd's statuses 1 to 21 are added after RASERR_PPPD_EXIT.
    for (std::int32_t code = RASERR_ENTRY_NOT_FOUND; code <= RASERR_NO_REMOTE_ADDRESS; ++code)
        codes << code;
    for (std::int32_t status = 1; status <= 21; ++status)
        codes << RASERR_PPPD_EXIT + status;
    for (const std::int32_t code : codes) {
        const QString text = RasErrorText(code);
        QVERIFY2(text != unknown && !text.endsWith(QLatin1String("motivo sconosciuto")),
                 qPrintable(QString::number(code)));
        // No text may be longer than 254 characters.
        QVERIFY2(text.size() <= 254, qPrintable(text));
        if (code > RASERR_PPPD_EXIT)
            QVERIFY(text.startsWith(QStringLiteral("pppd è terminato con lo stato %1:").arg(code - RASERR_PPPD_EXIT)));
        texts.insert(text);
    }
    // A set as large as the list shows that no two codes share a text.
    QCOMPARE(texts.size(), codes.size());
    // A pppd status with no known reason still names the status, followed by the generic ending.
    QCOMPARE(RasErrorText(RASERR_PPPD_EXIT + 99),
             QStringLiteral("pppd è terminato con lo stato 99: motivo sconosciuto"));
}

void TestRasPhonebook::phonebookTool()
{
    // Runs the tool with the redirected config folder. Standard output comes before standard error
    // in the result; the result is -1 on a timeout or a crash.
    const auto run = [this](const QStringList &arguments, QByteArray *output = nullptr) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_strConfig);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(PHONEBOOK_TOOL), arguments);
        if (!tool.waitForFinished(10000))
            return -1;
        if (output)
            *output = tool.readAllStandardOutput() + tool.readAllStandardError();
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    };

    QCOMPARE(run({"set", "ISDN 1", "--type", "isdn", "--device", "/dev/ttyUSB0", "--number", "02 1234", "--user",
                  "operatore", "--gateway", "sì"}),
             0);
    QCOMPARE(run({"set", "PPPoE", "--type", "PPPoE", "--device", "eth0", "--peer", "dsl"}), 0);
    QByteArray output;
    QCOMPARE(run({"list"}, &output), 0);
    // Each entry is one line of tab-separated fields: name, type, device, number, user, gateway as
    // "sì" or "no", and peer. Empty fields stay as empty fields.
    QCOMPARE(QString::fromUtf8(output), QStringLiteral("ISDN 1\tisdn\t/dev/ttyUSB0\t02 1234\toperatore\tsì\t\n"
                                                       "PPPoE\tPPPoE\teth0\t\t\tno\tdsl\n"));

    // Refused values leave the entry as it was.
    QCOMPARE(run({"set", "ISDN 1", "--number", "1;id"}, &output), 1);
    QVERIFY(QString::fromUtf8(output).contains(RasErrorText(RASERR_INVALID_NUMBER)));
    QCOMPARE(run({"set", "ISDN 1", "--gateway", "forse"}), 2);
    QCOMPARE(run({"set", QString(RAS_MAX_ENTRY_NAME + 1, 'x'), "--type", "isdn", "--device", "/dev/ttyS0"}), 1);
    // A set on an existing entry changes only the options given, so the user name set earlier
    // stays.
    QCOMPARE(run({"set", "ISDN 1", "--number", "0312", "--gateway", "no"}), 0);
    QCOMPARE(run({"delete", "PPPoE"}), 0);
    // Deleting an entry that is already gone gives exit 1.
    QCOMPARE(run({"delete", "PPPoE"}), 1);
    QCOMPARE(run({"frobnicate"}), 2);
    QCOMPARE(run({"--help"}, &output), 0);
    QVERIFY(output.contains("tessnap-phonebook set NOME"));

    RasPhonebook phonebook;
    QVERIFY(phonebook.load());
    QCOMPARE(Names(phonebook), QStringList{"ISDN 1"});
    const RasEntry &entry = phonebook.entries().first();
    QCOMPARE(entry.phoneNumber, QStringLiteral("0312"));
    QCOMPARE(entry.userName, QStringLiteral("operatore"));
    QVERIFY(!entry.remoteDefaultGateway);
}

QTEST_MAIN(TestRasPhonebook)
#include "tst_rasphonebook.moc"
