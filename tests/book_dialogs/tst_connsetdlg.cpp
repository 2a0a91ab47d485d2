// The general connection settings dialog over a settings store and a
// phonebook in a throwaway folder.

#include "ConnsetDlg.h"
#include "DialogUnits.h"
#include "IpAddressEdit.h"
#include "ModalDriver.h"
#include "PromptRecorder.h"
#include "RasPhonebook.h"
#include "SettingsStore.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Exercises the general connection settings dialog against a settings store and a phonebook that
// each test rebuilds inside a temporary folder. The anonymous helpers read and write settings,
// read and type the four-part gateway address control, and look up the dialog's controls by id.
// Each slot builds a CConnsetDlg, drives its controls or buttons, and checks what it shows, what
// it writes back on accept, and what it asks the PromptRecorder for. The file-dialog answers and
// the messages come from the recorder, so `init` must run before any dialog is built. kFilter is
// the file type filter both file requests are expected to carry.
const QString kFilter = QStringLiteral("File di testo - comma separated values (*.csv)");

// The stored value, or a null text when absent.
QString Setting(const char *name)
{
    QString value;
    return ReadSetting(value, name) ? value : QString();
}

// "a.b.c.d", or an empty text for a blank field.
QString Shown(const IpAddressEdit *control)
{
    if (control->isBlank())
        return QString();
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << control->field(i)->text();
    return parts.join(QLatin1Char('.'));
}

// Clears the control first so nothing from the dialog's own start-up value is left over, then
// fills only as many fields as the text has dot-separated parts: "10.0" sets fields 0 and 1 and
// leaves 2 and 3 blank, and an empty text leaves all four blank.
void Type(IpAddressEdit *control, const QString &text)
{
    control->clear();
    const QStringList parts = text.isEmpty() ? QStringList() : text.split(QLatin1Char('.'));
    for (int i = 0; i < parts.size(); ++i)
        control->field(i)->setText(parts.at(i));
}

IpAddressEdit *Gateway(const CConnsetDlg &dlg)
{
    return GetDlgItemAs<IpAddressEdit>(&dlg, CConnsetDlg::IDC_PPPOE_ADDRESS);
}

QLineEdit *Edit(const CConnsetDlg &dlg, int id)
{
    return GetDlgItemAs<QLineEdit>(&dlg, id);
}

QComboBox *List(const CConnsetDlg &dlg, int id)
{
    return GetDlgItemAs<QComboBox>(&dlg, id);
}

QPushButton *Button(const CConnsetDlg &dlg, int id)
{
    return GetDlgItemAs<QPushButton>(&dlg, id);
}

QStringList Items(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// QVERIFY and QCOMPARE only return from this helper on failure, so the failure is logged but the
// calling test keeps running.
void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// Each slot gets a fresh settings folder and phonebook from `init`; m_dir lasts for the whole run
// and holds the book files the tests name.
class TestConnsetDlg final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void gatewayAddressRoundTrip_data();
    void gatewayAddressRoundTrip();
    void storedAddressShown_data();
    void storedAddressShown();
    void settingsShownAndWrittenBack();
    void staleNameSelectsNothing_data();
    void staleNameSelectsNothing();
    void emptyPortAndNoFile();
    void propertiesOpensTheSelectedEntry();
    void createBookThenCancel_data();
    void createBookThenCancel();
    void createBookFailure_data();
    void createBookFailure();
    void createBookCancelled();
    void browse_data();
    void browse();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<PromptRecorder> m_prompts;
};

// Points the XDG folders and the user-scope QSettings paths into the temporary folder before any
// dialog exists, so nothing reads or writes the real user's configuration.
void TestConnsetDlg::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
}

// Each test gets its own subfolder under m_dir; the XXXXXX suffix lets QTemporaryDir pick a unique
// name.
void TestConnsetDlg::init()
{
    // Settings and phonebook start afresh in a folder of their own.
    m_config = std::make_unique<QTemporaryDir>(m_dir.filePath(QStringLiteral("config-XXXXXX")));
    QVERIFY(m_config->isValid());
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_config->path());

    // Device types are mixed in letter case ("PPPoE" and "pppoe", "isdn" and "ISDN"), so the
    // dialog's lists must group entries without regard to case.
    struct { const char *name; const char *type; const char *device; } const entries[] = {
        {"Modem A", "modem", "/dev/ttyS0"},
        {"Gateway", "PPPoE", "eth0"},
        {"Isdn A", "isdn", "/dev/ttyUSB0"},
        {"Gateway 2", "pppoe", "eth1"},
        {"Isdn B", "ISDN", "/dev/ttyUSB1"},
    };
    RasPhonebook phonebook;
    for (const auto &item : entries) {
        RasEntry entry;
        entry.name = QString::fromUtf8(item.name);
        entry.deviceType = QString::fromUtf8(item.type);
        entry.device = QString::fromUtf8(item.device);
        // A save result of 0 is taken as success; any other value stops the test before a dialog
        // is built.
        QCOMPARE(phonebook.save(entry), 0);
    }
    // Confirms the phonebook file landed inside this test's own settings folder, so phonebook
    // entries cannot leak between tests.
    QVERIFY(QFileInfo(RasPhonebook::fileName()).absolutePath().startsWith(m_config->path()));
    m_prompts = std::make_unique<PromptRecorder>();
}

// The recorder goes first, then the temporary folder, which deletes the settings and phonebook
// written during the test.
void TestConnsetDlg::cleanup()
{
    m_prompts.reset();
    m_config.reset();
}

void TestConnsetDlg::gatewayAddressRoundTrip_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("reopened");

    QTest::newRow("full address") << "192.168.1.10" << "10.1.168.192" << "192.168.1.10";
    QTest::newRow("blank") << "" << "0.0.0.0" << "0.0.0.0";
    QTest::newRow("partly filled") << "10.0" << "0.0.0.10" << "10.0.0.0";
}

void TestConnsetDlg::gatewayAddressRoundTrip()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, reopened);

    {
        CConnsetDlg dlg;
        // With no stored address the control opens blank.
        QVERIFY(Gateway(dlg)->isBlank());
        Type(Gateway(dlg), typed);
        // Id 1 is the button that accepts the dialog, as the Accepted result checks; the closing
        // brace then destroys the dialog before the setting is read back.
        Button(dlg, 1)->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
    QCOMPARE(Setting("PPPoE ip"), stored);

    CConnsetDlg again;
    QCOMPARE(Shown(Gateway(again)), reopened);
}

void TestConnsetDlg::storedAddressShown_data()
{
    QTest::addColumn<QString>("stored");   // null: absent
    QTest::addColumn<QString>("shown");    // empty: blank field

    QTest::newRow("reversed dotted quad") << "10.1.168.192" << "192.168.1.10";
    // Parts may be written in hexadecimal (0x0a is 10) or octal (0250 is 168), giving the same
    // address as the decimal row.
    QTest::newRow("hexadecimal and octal parts") << "0x0a.1.0250.192" << "192.168.1.10";
    QTest::newRow("three parts") << "10.1.43200" << "192.168.1.10";
    QTest::newRow("not an address") << "gateway" << "255.255.255.255";
    QTest::newRow("part over 255") << "256.1.1.1" << "255.255.255.255";
    QTest::newRow("empty text") << "" << "255.255.255.255";
    // Only an absent key leaves the control blank.
    QTest::newRow("absent") << QString() << QString();
}

void TestConnsetDlg::storedAddressShown()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    // A null row means the key is not written at all, which is different from writing an empty
    // text.
    if (!stored.isNull())
        QVERIFY(WriteSetting(stored, "PPPoE ip"));

    CConnsetDlg dlg;
    QCOMPARE(Shown(Gateway(dlg)), shown);
}

void TestConnsetDlg::settingsShownAndWrittenBack()
{
    const QString book = m_dir.filePath(QStringLiteral("Rubrica.csv"));
    QVERIFY(WriteSetting(book, "File"));
    QVERIFY(WriteSetting(QStringLiteral("Gateway 2"), "PPPoE connection"));
    QVERIFY(WriteSetting(QStringLiteral("10.1.168.192"), "PPPoE ip"));
    QVERIFY(WriteSetting(QStringLiteral("40001"), "PPPoE port"));
    QVERIFY(WriteSetting(QStringLiteral("Isdn B"), "Isdn Ras connection"));
    QVERIFY(WriteSetting(QStringLiteral("Modem A"), "Analog Ras connection"));

    CConnsetDlg dlg;
    // The dialog opens with the stored book path in a read-only field, the port as text, the
    // address reversed, and each list set to its stored entry.
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Impostazioni generali di connessione"));
    QVERIFY(!dlg.m_bBookCreated);
    QVERIFY(Edit(dlg, CConnsetDlg::IDC_BOOK_PATH)->isReadOnly());
    QCOMPARE(Edit(dlg, CConnsetDlg::IDC_BOOK_PATH)->text(), book);
    QCOMPARE(Edit(dlg, CConnsetDlg::IDC_PPPOE_PORT)->text(), QStringLiteral("40001"));
    QCOMPARE(Shown(Gateway(dlg)), QStringLiteral("192.168.1.10"));
    // Each list holds its own device type, whatever its letter case.
    QCOMPARE(Items(List(dlg, CConnsetDlg::IDC_PPPOE_LIST)),
             (QStringList{QStringLiteral("Gateway"), QStringLiteral("Gateway 2")}));
    // The ISDN list takes both "isdn" and "ISDN" entries, in phonebook order.
    QCOMPARE(Items(List(dlg, CConnsetDlg::IDC_ISDN_LIST)),
             (QStringList{QStringLiteral("Isdn A"), QStringLiteral("Isdn B")}));
    QCOMPARE(Items(List(dlg, CConnsetDlg::IDC_ANALOG_LIST)), QStringList{QStringLiteral("Modem A")});
    QCOMPARE(List(dlg, CConnsetDlg::IDC_PPPOE_LIST)->currentText(), QStringLiteral("Gateway 2"));
    QCOMPARE(List(dlg, CConnsetDlg::IDC_ISDN_LIST)->currentText(), QStringLiteral("Isdn B"));
    QCOMPARE(List(dlg, CConnsetDlg::IDC_ANALOG_LIST)->currentText(), QStringLiteral("Modem A"));
    // Each list has a current entry here, so all three properties buttons are enabled.
    for (int id : {CConnsetDlg::IDC_PPPOE_PROPERTIES, CConnsetDlg::IDC_ISDN_PROPERTIES,
                   CConnsetDlg::IDC_ANALOG_PROPERTIES})
        QVERIFY(Button(dlg, id)->isEnabled());

    // The operator picks other entries and another port.
    List(dlg, CConnsetDlg::IDC_PPPOE_LIST)->setCurrentIndex(0);
    // Index 0 is "Gateway" in the PPPoE list and "Isdn A" in the ISDN list, the values checked
    // after the accept.
    List(dlg, CConnsetDlg::IDC_ISDN_LIST)->setCurrentIndex(0);
    QLineEdit *port = Edit(dlg, CConnsetDlg::IDC_PPPOE_PORT);
    port->clear();
    // The port field takes only digits and at most five of them: from "4a0-0 02999" the letters,
    // dash and space are dropped, leaving 40002999, which is cut to 40002.
    QTest::keyClicks(port, QStringLiteral("4a0-0 02999"));
    QCOMPARE(port->text(), QStringLiteral("40002"));
    Button(dlg, 1)->click();

    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // Settings the operator did not change are written back with their opened values.
    QCOMPARE(Setting("File"), book);
    QCOMPARE(Setting("PPPoE connection"), QStringLiteral("Gateway"));
    QCOMPARE(Setting("PPPoE ip"), QStringLiteral("10.1.168.192"));
    QCOMPARE(Setting("PPPoE port"), QStringLiteral("40002"));
    QCOMPARE(Setting("Isdn Ras connection"), QStringLiteral("Isdn A"));
    QCOMPARE(Setting("Analog Ras connection"), QStringLiteral("Modem A"));
    // A normal accept raises no message box.
    QVERIFY(m_prompts->messages.isEmpty());
}

void TestConnsetDlg::staleNameSelectsNothing_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("button");

    QTest::newRow("PPPoE") << QByteArray("PPPoE connection") << int(CConnsetDlg::IDC_PPPOE_LIST)
                           << int(CConnsetDlg::IDC_PPPOE_PROPERTIES);
    QTest::newRow("ISDN") << QByteArray("Isdn Ras connection") << int(CConnsetDlg::IDC_ISDN_LIST)
                          << int(CConnsetDlg::IDC_ISDN_PROPERTIES);
    QTest::newRow("analog") << QByteArray("Analog Ras connection") << int(CConnsetDlg::IDC_ANALOG_LIST)
                            << int(CConnsetDlg::IDC_ANALOG_PROPERTIES);
}

void TestConnsetDlg::staleNameSelectsNothing()
{
    QFETCH(QByteArray, setting);
    QFETCH(int, list);
    QFETCH(int, button);
    // "Sparita" names no phonebook entry, so the matching list cannot select it.
    QVERIFY(WriteSetting(QStringLiteral("Sparita"), setting.constData()));

    {
        CConnsetDlg dlg;
        QVERIFY(List(dlg, list)->count() > 0);
        // The list still has entries but none is current, and the properties button stays disabled
        // until one is chosen.
        QCOMPARE(List(dlg, list)->currentIndex(), -1);
        QVERIFY(!Button(dlg, button)->isEnabled());
        // Choosing an entry offers its properties; taking it back does not.
        List(dlg, list)->setCurrentIndex(0);
        QVERIFY(Button(dlg, button)->isEnabled());
        List(dlg, list)->setCurrentIndex(-1);
        QVERIFY(!Button(dlg, button)->isEnabled());
        // Accepting with no entry selected stores an empty text for that setting rather than
        // removing it, as the null check below shows.
        Button(dlg, 1)->click();
    }
    const QString written = Setting(setting.constData());
    QVERIFY(!written.isNull());
    QCOMPARE(written, QString());
}

void TestConnsetDlg::emptyPortAndNoFile()
{
    {
        CConnsetDlg dlg;
        QVERIFY(Edit(dlg, CConnsetDlg::IDC_BOOK_PATH)->text().isEmpty());
        QVERIFY(Edit(dlg, CConnsetDlg::IDC_PPPOE_PORT)->text().isEmpty());
        Button(dlg, 1)->click();
    }
    // With no book path the "File" key is not written and stays absent.
    QVERIFY(Setting("File").isNull());
    // The port is stored as typed, empty included.
    QVERIFY(!Setting("PPPoE port").isNull());
    QCOMPARE(Setting("PPPoE port"), QString());
}

void TestConnsetDlg::propertiesOpensTheSelectedEntry()
{
    QVERIFY(WriteSetting(QStringLiteral("Isdn A"), "Isdn Ras connection"));
    CConnsetDlg dlg;
    // The list follows phonebook order, so index 1 is "Isdn B", overriding the stored "Isdn A".
    List(dlg, CConnsetDlg::IDC_ISDN_LIST)->setCurrentIndex(1);

    // The entry editor comes up modally over this dialog, on "Isdn B".
    QWidget *owner = nullptr;
    QStringList shownTexts;
    // OnNextModal runs the callback once the next modal dialog is up; rejecting it ends that
    // dialog's modal loop so the click below can return.
    OnNextModal([&owner, &shownTexts](QDialog *editor) {
        owner = editor->parentWidget();
        const auto edits = editor->findChildren<QLineEdit *>();
        for (const QLineEdit *edit : edits)
            shownTexts << edit->text();
        editor->reject();
    });
    Button(dlg, CConnsetDlg::IDC_ISDN_PROPERTIES)->click();

    // The entry editor is parented to this dialog and shows the selected entry's name in one of
    // its line edits; the joined texts are printed if the check fails.
    QCOMPARE(owner, &dlg);
    QVERIFY2(shownTexts.contains(QStringLiteral("Isdn B")), qPrintable(shownTexts.join(u'|')));
    QVERIFY(m_prompts->messages.isEmpty());
}

void TestConnsetDlg::createBookThenCancel_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("new file") << false;
    QTest::newRow("replaced file") << true;
}

void TestConnsetDlg::createBookThenCancel()
{
    QFETCH(bool, exists);
    // "Attuale.csv" is the stored book; the cancel at the end must leave it as the stored value.
    const QString current = m_dir.filePath(QStringLiteral("Attuale.csv"));
    QVERIFY(WriteSetting(current, "File"));
    const QString created = m_dir.filePath(QStringLiteral("Nuova.csv"));
    // The remove makes the "new file" row start without the file, whatever an earlier row left
    // behind.
    QFile::remove(created);
    if (exists)
        WriteFile(created, "Uno;1;1;1;1;;;1\r\n");

    CConnsetDlg dlg;
    // The recorder answers the dialog's next file request with this path.
    m_prompts->files.push_back(created);
    Button(dlg, CConnsetDlg::IDC_CREATE_BOOK)->click();

    // The create request is a save dialog that asks before overwriting, with the default book's
    // folder plus "Agenda" as its starting name and "csv" added when no suffix is typed.
    QCOMPARE(m_prompts->fileRequests.size(), 1);
    const Prompt::FileRequest &request = m_prompts->fileRequests.constFirst();
    QVERIFY(request.save);
    QVERIFY(request.confirmOverwrite);
    QCOMPARE(request.title, QStringLiteral("Nuovo file"));
    QCOMPARE(request.filter, kFilter);
    QCOMPARE(request.defaultSuffix, QStringLiteral("csv"));
    const QFileInfo defaultBook(DefaultBookPath());
    QCOMPARE(request.initialPath, defaultBook.path() + QStringLiteral("/Agenda"));
    // The default book's folder exists once the request has been made.
    QVERIFY(QFileInfo(defaultBook.path()).isDir());

    QVERIFY(dlg.m_bBookCreated);
    QCOMPARE(Edit(dlg, CConnsetDlg::IDC_BOOK_PATH)->text(), created);
    QVERIFY(QFileInfo::exists(created));
    // The new book is empty, even in the row where the file already held a 16-byte line, so an
    // existing file is truncated.
    QCOMPARE(QFileInfo(created).size(), 0);

    // Id 2 is the button that rejects the dialog.
    Button(dlg, 2)->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // Cancelling keeps the created file but writes no settings: "File" keeps its old value and
    // "PPPoE ip" stays absent.
    QVERIFY(QFileInfo::exists(created));
    QCOMPARE(Setting("File"), current);
    QVERIFY(Setting("PPPoE ip").isNull());
    QVERIFY(m_prompts->messages.isEmpty());
}

void TestConnsetDlg::createBookFailure_data()
{
    QTest::addColumn<QString>("name");
    // "manca" is never created, so creating a file inside it fails.
    QTest::newRow("missing folder") << QStringLiteral("manca/Nuova.csv");
    // The path is shown as it is, whatever markers it holds.
    QTest::newRow("path with %1 and %2") << QStringLiteral("manca %1 %2/Nuova.csv");
}

void TestConnsetDlg::createBookFailure()
{
    QFETCH(QString, name);
    const QString current = m_dir.filePath(QStringLiteral("Attuale.csv"));
    QVERIFY(WriteSetting(current, "File"));
    // The path points into a folder that does not exist, so the dialog cannot create the file.
    const QString impossible = m_dir.filePath(name);

    CConnsetDlg dlg;
    m_prompts->files.push_back(impossible);
    Button(dlg, CConnsetDlg::IDC_CREATE_BOOK)->click();

    // The expected message contains the path exactly as given, "%1" and "%2" included, followed by
    // error code 2, in a box with no icon.
    QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("File ") + impossible + QStringLiteral(" non creato: errore 2")});
    QCOMPARE(m_prompts->messages.constFirst().icon, Prompt::Icon::None);
    // The flag is set even though creation failed, while the path field keeps the stored book.
    QVERIFY(dlg.m_bBookCreated);
    QCOMPARE(Edit(dlg, CConnsetDlg::IDC_BOOK_PATH)->text(), current);
    QVERIFY(!QFileInfo::exists(impossible));
}

void TestConnsetDlg::createBookCancelled()
{
    CConnsetDlg dlg;
    // Nothing is queued in the recorder, so the file request gets no path and the dialog behaves
    // as after a cancel.
    Button(dlg, CConnsetDlg::IDC_CREATE_BOOK)->click();

    QCOMPARE(m_prompts->fileRequests.size(), 1);
    // Without a chosen file the flag stays false and the path field stays empty.
    QVERIFY(!dlg.m_bBookCreated);
    QVERIFY(Edit(dlg, CConnsetDlg::IDC_BOOK_PATH)->text().isEmpty());
    QVERIFY(m_prompts->messages.isEmpty());
}

void TestConnsetDlg::browse_data()
{
    QTest::addColumn<QString>("current");   // "File"; empty: absent
    QTest::addColumn<QString>("startFolder");   // empty: the default book's
    QTest::addColumn<QString>("chosen");    // empty: cancelled

    QTest::newRow("no path, cancelled") << "" << "" << "";
    QTest::newRow("no path, chosen") << "" << "" << "/srv/rubriche/Altra.csv";
    // With a stored path the browse dialog starts in that path's folder; without one it starts in
    // the default book's folder.
    QTest::newRow("path, chosen") << "/srv/rubriche/Agenda.csv" << "/srv/rubriche" << "/home/op/Mia.csv";
    QTest::newRow("path, cancelled") << "/srv/rubriche/Agenda.csv" << "/srv/rubriche" << "";
}

void TestConnsetDlg::browse()
{
    QFETCH(QString, current);
    QFETCH(QString, startFolder);
    QFETCH(QString, chosen);
    if (!current.isEmpty())
        QVERIFY(WriteSetting(current, "File"));
    // An empty row value is replaced by the default book's folder, computed here in the same way
    // the dialog is expected to.
    if (startFolder.isEmpty())
        startFolder = QFileInfo(DefaultBookPath()).path();

    {
        CConnsetDlg dlg;
        m_prompts->files.push_back(chosen);
        Button(dlg, CConnsetDlg::IDC_BROWSE)->click();

        QCOMPARE(m_prompts->fileRequests.size(), 1);
        const Prompt::FileRequest &request = m_prompts->fileRequests.constFirst();
        // Browsing asks for an existing file: an open request, not a save request.
        QVERIFY(!request.save);
        QCOMPARE(request.title, QStringLiteral("Cerca file della rubrica delle connessioni"));
        QCOMPARE(request.filter, kFilter);
        QCOMPARE(request.defaultSuffix, QStringLiteral("csv"));
        QCOMPARE(request.initialPath, startFolder);
        // A cancelled browse, given as an empty answer, leaves the shown path unchanged.
        QCOMPARE(Edit(dlg, CConnsetDlg::IDC_BOOK_PATH)->text(), chosen.isEmpty() ? current : chosen);
        // Browsing never sets the book-created flag, whether or not a file is chosen.
        QVERIFY(!dlg.m_bBookCreated);
        Button(dlg, 1)->click();
    }
    const QString expected = chosen.isEmpty() ? current : chosen;
    // With no stored path and a cancelled browse the accept leaves "File" absent instead of
    // writing an empty text.
    if (expected.isEmpty())
        QVERIFY(Setting("File").isNull());
    else
        QCOMPARE(Setting("File"), expected);
}

// QTEST_MAIN is used because the dialogs need a widget application.
QTEST_MAIN(TestConnsetDlg)
#include "tst_connsetdlg.moc"
