// The connection editor against a real book file: every accepted OK saves
// and reloads the book, as the connect dialog does.

#include "BookFile.h"
#include "ConnEdit.h"
#include "DialogUnits.h"
#include "IpAddressEdit.h"
#include "ModalDriver.h"
#include "PromptRecorder.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kCreated = QStringLiteral("Nuova connessione creata con successo");

// What the operator types; an address is "a.b.c.d" with empty parts left blank,
// or an empty text for a blank control.
struct Form
{
    QString name;
    // Index into the mode list, with -1 meaning no selection. By the check messages, 0 to 4 are
    // LAN, WAN, PPPoE, ISDN and analog, and the entry stores index + 1 as its preferred mode.
    int mode = -1;
    QString lanAddress;
    // Port texts such as 99999 or 70000 reach the OK checks as set; their range is judged only
    // there.
    QString lanPort;
    QString wanAddress;
    QString wanPort;
    // Also the number PPPoE mode needs, as the PPPoE rows of checksInOrder_data show.
    QString isdn;
    QString analog;
};

// These lookups find the control by id on each call, so they work on any CConnEdit passed,
// including one shown through exec.
QLineEdit *Edit(const CConnEdit &dlg, int id)
{
    return GetDlgItemAs<QLineEdit>(&dlg, id);
}

IpAddressEdit *Address(const CConnEdit &dlg, int id)
{
    return GetDlgItemAs<IpAddressEdit>(&dlg, id);
}

QComboBox *ModeList(const CConnEdit &dlg)
{
    return GetDlgItemAs<QComboBox>(&dlg, CConnEdit::IDC_MODE);
}

QPushButton *Button(const CConnEdit &dlg, int id)
{
    return GetDlgItemAs<QPushButton>(&dlg, id);
}

// Clears all four fields first, so an empty text leaves the control blank. Parts past the end come
// out of parts.value as empty text, so "10..." fills only the first field and "1.2" fills two.
void TypeAddress(IpAddressEdit *control, const QString &text)
{
    control->clear();
    if (text.isEmpty())
        return;
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        control->field(i)->setText(parts.value(i));
}

// Sets every control, blank ones included, so nothing typed in an earlier round on the same dialog
// remains.
void Fill(const CConnEdit &dlg, const Form &form)
{
    Edit(dlg, CConnEdit::IDC_NAME)->setText(form.name);
    ModeList(dlg)->setCurrentIndex(form.mode);
    TypeAddress(Address(dlg, CConnEdit::IDC_LAN_ADDRESS), form.lanAddress);
    Edit(dlg, CConnEdit::IDC_LAN_PORT)->setText(form.lanPort);
    TypeAddress(Address(dlg, CConnEdit::IDC_WAN_ADDRESS), form.wanAddress);
    Edit(dlg, CConnEdit::IDC_WAN_PORT)->setText(form.wanPort);
    Edit(dlg, CConnEdit::IDC_ISDN_NUMBER)->setText(form.isdn);
    Edit(dlg, CConnEdit::IDC_ANALOG_NUMBER)->setText(form.analog);
}

// A file that cannot be opened reads as empty, so tests can compare contents even when nothing was
// saved.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Lets Form be a data column in checksInOrder_data.
Q_DECLARE_METATYPE(Form)

class TestConnEdit final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checksInOrder_data();
    void checksInOrder();
    void storesAsTyped_data();
    void storesAsTyped();
    void longNameIsCut();
    void portEditTakesFiveDigitsOnly();
    void createsSeveralInARow();
    void createWithFailedSaveClearsTheForm();
    void modifyShowsTheEntry();
    void modifyUnchangedStillSavesOnEnter();
    void modifyKeepsCarriedFields();
    void cancelStoresNothing();
    void duplicateNameRefused_data();
    void duplicateNameRefused();

private:
    // The connect dialog's save and reload, on a file of the test; records the
    // names and the new entry as it was just before the save.
    CConnEdit::SaveAndReload SaveAndReload();
    // A create dialog on m_book that shows the first entry when there is one and saves through
    // SaveAndReload.
    std::unique_ptr<CConnEdit> Creator();
    // Only the name and the mode are set; every other field keeps CConnectionEntry's defaults.
    void AddEntry(const QString &name, ConnMode mode);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    // The book every dialog edits; each successful save through SaveAndReload reloads it from
    // m_path.
    CConnectionBook m_book;
    QStringList m_savedNames;
    // Copies, not pointers, so they keep the entry as the dialog left it, whatever the reload does
    // to the book.
    QList<CConnectionEntry> m_lastBeforeSave;
    // Made anew in init and dropped in cleanup, so each test sees only its own prompts.
    std::unique_ptr<PromptRecorder> m_prompts;
};

CConnEdit::SaveAndReload TestConnEdit::SaveAndReload()
{
    return [this](const QString &name) {
        m_savedNames << name;
        // Takes the book's last entry as the one just written, which is where a create puts it;
        // for a modify it is simply the last entry.
        m_lastBeforeSave << *m_book.at(m_book.count() - 1);
        // A failed save returns false before any reload, leaving the book as the dialog left it.
        if (!SaveConnectionBook(m_book, m_path))
            return false;
        const QString select = name;
        // Reloads with the saved name as the one to select, so after each save only that entry has
        // m_bSelected, as createsSeveralInARow checks.
        LoadConnectionBook(m_book, m_path, &select);
        return true;
    };
}

std::unique_ptr<CConnEdit> TestConnEdit::Creator()
{
    return std::make_unique<CConnEdit>(true, &m_book, m_book.isEmpty() ? nullptr : m_book.at(0), SaveAndReload());
}

void TestConnEdit::AddEntry(const QString &name, ConnMode mode)
{
    auto entry = std::make_unique<CConnectionEntry>();
    entry->m_pszName = name;
    entry->m_nPreferredMode = mode;
    m_book.append(std::move(entry));
}

void TestConnEdit::init()
{
    // A new folder each test, so m_path exists only once a save writes it; cancelStoresNothing
    // relies on that.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("Agenda.csv"));
    m_book.clear();
    m_savedNames.clear();
    m_lastBeforeSave.clear();
    m_prompts = std::make_unique<PromptRecorder>();
}

void TestConnEdit::cleanup()
{
    m_prompts.reset();
    m_dir.reset();
}

// The rows pin the order of the OK checks: the name, then the mode, then the range of both ports
// whatever the mode, then the fields the chosen mode needs. Several rows break an earlier check
// together with a later one and expect only the earlier message.
void TestConnEdit::checksInOrder_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("message");   // the first failed check; empty: accepted

    // Both ports default to 40000 in a new form, as createsSeveralInARow shows; the nothing-typed
    // row keeps them.
    const QString p40000 = QStringLiteral("40000");
    const QString lan = QStringLiteral("192.168.0.5");
    // Filled for every mode, so each row below clears or changes only what it tests.
    Form full{QStringLiteral("Unità"), 0, lan, p40000, QStringLiteral("10.0.0.1"), p40000,
              QStringLiteral("021234"), QStringLiteral("021235")};

    Form f;
    QTest::newRow("nothing typed") << Form{{}, -1, {}, p40000, {}, p40000, {}, {}}
                                   << QStringLiteral("Nome connessione non impostato");
    f = full; f.name.clear(); f.lanPort = QStringLiteral("99999");
    QTest::newRow("name before ports") << f << QStringLiteral("Nome connessione non impostato");
    f = full; f.mode = -1;
    QTest::newRow("no mode, all else filled") << f
        << QStringLiteral("Prego selezionare una modalità di collegamento preferenziale");
    f = full; f.mode = -1; f.lanPort = QStringLiteral("65535");
    QTest::newRow("mode before ports") << f
        << QStringLiteral("Prego selezionare una modalità di collegamento preferenziale");
    // 65535 is refused even in ISDN mode, where neither port is used; the LAN and WAN rows with
    // 65534 and 0 below are accepted.
    f = full; f.mode = 3; f.lanPort = QStringLiteral("65535"); f.wanPort = QStringLiteral("65535");
    QTest::newRow("LAN port 65535 in ISDN mode") << f << QStringLiteral("Porta base Ethernet LAN non valida");
    f = full; f.mode = 0; f.wanPort = QStringLiteral("99999");
    QTest::newRow("WAN port 99999 in LAN mode") << f << QStringLiteral("Porta base Ethernet WAN non valida");
    // The WAN address is blank in WAN mode and the LAN port is out of range: the port message
    // wins.
    f = full; f.mode = 1; f.wanAddress.clear(); f.lanPort = QStringLiteral("70000");
    QTest::newRow("ports before addresses") << f << QStringLiteral("Porta base Ethernet LAN non valida");
    // Address and port both blank in LAN mode: the address message comes first.
    f = full; f.lanAddress.clear(); f.lanPort.clear();
    QTest::newRow("LAN blank address") << f << QStringLiteral("Indirizzo IP Ethernet LAN non impostato");
    f = full; f.lanPort.clear();
    QTest::newRow("LAN empty port") << f << QStringLiteral("Porta base Ethernet LAN non impostata");
    // One typed part is enough for an address to count as set.
    f = full; f.lanAddress = QStringLiteral("10...");
    QTest::newRow("LAN partial address") << f << QString();
    f = full; f.lanPort = QStringLiteral("65534");
    QTest::newRow("LAN port 65534") << f << QString();
    f = full; f.lanPort = QStringLiteral("0");
    QTest::newRow("LAN port 0") << f << QString();
    f = full; f.mode = 1; f.wanAddress.clear();
    QTest::newRow("WAN blank address") << f << QStringLiteral("Indirizzo IP Ethernet WAN non impostato");
    f = full; f.mode = 1; f.wanPort.clear();
    QTest::newRow("WAN empty port") << f << QStringLiteral("Porta base Ethernet WAN non impostata");
    // WAN mode needs nothing from the LAN controls.
    f = full; f.mode = 1; f.lanAddress.clear(); f.lanPort.clear();
    QTest::newRow("WAN mode ignores LAN") << f << QString();
    f = full; f.mode = 2; f.isdn.clear();
    QTest::newRow("PPPoE without number") << f << QStringLiteral("Modem di connessione PPPoE non impostato");
    // Blanks count as a number; the text is not trimmed before the check.
    f = full; f.mode = 2; f.isdn = QStringLiteral("   ");
    QTest::newRow("PPPoE number of blanks") << f << QString();
    f = full; f.mode = 3; f.isdn.clear();
    QTest::newRow("ISDN without number") << f << QStringLiteral("Modem di connessione ISDN non impostato");
    f = full; f.mode = 4; f.analog.clear();
    QTest::newRow("analog without number") << f << QStringLiteral("Modem di connessione analogica non impostato");
    // Analog mode with a number is accepted with every address and port field empty.
    f = Form{QStringLiteral("Solo analogico"), 4, {}, {}, {}, {}, {}, QStringLiteral("1")};
    QTest::newRow("analog needs nothing else") << f << QString();
}

void TestConnEdit::checksInOrder()
{
    QFETCH(Form, form);
    QFETCH(QString, message);
    // An existing entry, so the dialog has one to show and the book size tells whether an entry
    // was added.
    AddEntry(QStringLiteral("Esistente"), CONN_LAN);
    auto dlg = Creator();

    Fill(*dlg, form);
    // Id 1 is the accept button (Crea when creating, OK when modifying), id 2 the exit button.
    Button(*dlg, 1)->click();

    // Every outcome shows exactly one prompt: the created notice or the first failed check.
    QCOMPARE(m_prompts->messages.size(), 1);
    if (message.isEmpty()) {
        QCOMPARE(m_prompts->lastText(), kCreated);
        QCOMPARE(m_prompts->messages.constLast().icon, Prompt::Icon::Information);
        QCOMPARE(m_savedNames, QStringList{form.name});
        QCOMPARE(m_book.count(), 2);
        return;
    }
    QCOMPARE(m_prompts->lastText(), message);
    QCOMPARE(m_prompts->messages.constLast().icon, Prompt::Icon::Stop);
    QVERIFY(m_savedNames.isEmpty());
    // On refusal no entry is added and nothing is saved.
    QCOMPARE(m_book.count(), 1);
    // The form stays as typed.
    QCOMPARE(Edit(*dlg, CConnEdit::IDC_NAME)->text(), form.name);
    QCOMPARE(Edit(*dlg, CConnEdit::IDC_LAN_PORT)->text(), form.lanPort);
    QCOMPARE(ModeList(*dlg)->currentIndex(), form.mode);
}

void TestConnEdit::storesAsTyped_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address");   // typed into LAN and WAN alike
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("isdn");
    QTest::addColumn<QString>("analog");
    QTest::addColumn<quint32>("storedAddress");
    QTest::addColumn<int>("storedPort");

    // Analog mode with a number needs no address or port.
    QTest::newRow("address and port") << 4 << "192.168.0.5" << "40000" << "" << "1" << 0xC0A80005u << 40000;
    QTest::newRow("port without address") << 4 << "" << "40000" << "" << "1" << 0xFFFFFFFFu << 0xFFFF;
    QTest::newRow("address without port") << 4 << "192.168.0.5" << "" << "" << "1" << 0xC0A80005u << 0xFFFF;
    QTest::newRow("partial address, port 0") << 4 << "10..." << "0" << "" << "1" << 0x0A000000u << 0;
    // Numbers are stored exactly as typed, plus sign, quote and spaces included.
    QTest::newRow("numbers with plus and spaces") << 3 << "" << "" << "+39 02 1234" << " 0'2 "
                                                  << 0xFFFFFFFFu << 0xFFFF;
    QTest::newRow("empty numbers") << 0 << "1.2.3.4" << "1" << "" << "" << 0x01020304u << 1;
}

void TestConnEdit::storesAsTyped()
{
    QFETCH(int, mode);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, isdn);
    QFETCH(QString, analog);
    QFETCH(quint32, storedAddress);
    QFETCH(int, storedPort);
    auto dlg = Creator();

    // The same address and port go to LAN and WAN, so both pairs must store alike.
    Fill(*dlg, Form{QStringLiteral("Nuova"), mode, address, port, address, port, isdn, analog});
    Button(*dlg, 1)->click();

    QCOMPARE(m_prompts->texts(), QStringList{kCreated});
    QCOMPARE(m_lastBeforeSave.size(), 1);
    const CConnectionEntry &stored = m_lastBeforeSave.constFirst();
    QCOMPARE(stored.m_pszName, QStringLiteral("Nuova"));
    // The list index plus one is the stored mode.
    QCOMPARE(int(stored.m_nPreferredMode), mode + 1);
    QCOMPARE(stored.m_dwLanAddress, storedAddress);
    QCOMPARE(int(stored.m_wLanBasePort), storedPort);
    QCOMPARE(stored.m_dwWanAddress, storedAddress);
    QCOMPARE(int(stored.m_wWanBasePort), storedPort);
    QCOMPARE(stored.m_pszIsdnNumber, isdn);
    QCOMPARE(stored.m_pszAnalogNumber, analog);
    // An empty number is an empty text, not "not set".
    QVERIFY(!stored.m_pszIsdnNumber.isNull());
    QVERIFY(!stored.m_pszAnalogNumber.isNull());
    // The file holds the typed form until the next save.
    const QByteArray line = ReadAll(m_path);
    // The saved line holds the ISDN and analog numbers as neighbouring semicolon-separated fields,
    // written as typed.
    QVERIFY2(line.contains(";" + isdn.toLatin1() + ";" + analog.toLatin1() + ";"), line.constData());
}

void TestConnEdit::longNameIsCut()
{
    auto dlg = Creator();
    const QString name(300, QLatin1Char('n'));
    Fill(*dlg, Form{name, 4, {}, {}, {}, {}, {}, QStringLiteral("1")});
    Button(*dlg, 1)->click();

    // A 300-character name is cut to its first 259 characters, both in the save call and in the
    // reloaded entry.
    QCOMPARE(m_savedNames, QStringList{name.left(259)});
    QCOMPARE(m_book.count(), 1);
    QCOMPARE(m_book.at(0)->m_pszName, name.left(259));
}

void TestConnEdit::portEditTakesFiveDigitsOnly()
{
    auto dlg = Creator();
    for (int id : {CConnEdit::IDC_LAN_PORT, CConnEdit::IDC_WAN_PORT}) {
        QLineEdit *edit = Edit(*dlg, id);
        edit->clear();
        // Letters, '-' and spaces are dropped, and input stops at five digits, so "9012" keeps
        // only its 9. 65539 is above any port, yet typing allows it, which leaves the range to the
        // OK check.
        QTest::keyClicks(edit, QStringLiteral("6a5-5 3x9012"));
        QCOMPARE(edit->text(), QStringLiteral("65539"));
    }
}

void TestConnEdit::createsSeveralInARow()
{
    AddEntry(QStringLiteral("Esistente"), CONN_LAN);
    // Saved first, so the file already holds the existing entry when each round counts the entries
    // on disk.
    QVERIFY(SaveConnectionBook(m_book, m_path));
    auto dlg = Creator();
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Crea nuova connessione"));
    QCOMPARE(Button(*dlg, 1)->text(), QStringLiteral("Crea"));
    QCOMPARE(Button(*dlg, 2)->text(), QStringLiteral("Esci"));

    const QStringList names{QStringLiteral("Uno"), QStringLiteral("Due"), QStringLiteral("Tre")};
    // One dialog creates all three: it stays open after each success and resets the form.
    for (int i = 0; i < names.size(); ++i) {
        // The form comes up (again) empty, with the default ports.
        QVERIFY(Edit(*dlg, CConnEdit::IDC_NAME)->text().isEmpty());
        QCOMPARE(ModeList(*dlg)->currentIndex(), -1);
        QCOMPARE(Edit(*dlg, CConnEdit::IDC_LAN_PORT)->text(), QStringLiteral("40000"));
        QCOMPARE(Edit(*dlg, CConnEdit::IDC_WAN_PORT)->text(), QStringLiteral("40000"));
        QVERIFY(Address(*dlg, CConnEdit::IDC_LAN_ADDRESS)->isBlank());
        QVERIFY(Address(*dlg, CConnEdit::IDC_WAN_ADDRESS)->isBlank());
        QVERIFY(Edit(*dlg, CConnEdit::IDC_ISDN_NUMBER)->text().isEmpty());
        QVERIFY(Edit(*dlg, CConnEdit::IDC_ANALOG_NUMBER)->text().isEmpty());

        Fill(*dlg, Form{names.at(i), 0, QStringLiteral("10.0.0.%1").arg(i + 1), QStringLiteral("40000"),
                        {}, QStringLiteral("40000"), QStringLiteral("0%1").arg(i), {}});
        Button(*dlg, 1)->click();

        QCOMPARE(m_savedNames, names.mid(0, i + 1));
        QCOMPARE(m_prompts->texts(), QStringList(i + 1, kCreated));
        // A successful create does not accept the dialog, which is why it can go on to the next
        // entry.
        QVERIFY(dlg->result() != QDialog::Accepted);
        // Saved and reloaded: the new entry is the selected one.
        CConnectionBook onDisk;
        // A separate book loaded from the file shows that the file grew, not just memory; 0 is the
        // success result here.
        QCOMPARE(LoadConnectionBook(onDisk, m_path, nullptr), 0);
        QCOMPARE(onDisk.count(), i + 2);
        QCOMPARE(m_book.count(), i + 2);
        for (int j = 0; j < m_book.count(); ++j)
            QCOMPARE(m_book.at(j)->m_bSelected, m_book.at(j)->m_pszName == names.at(i));
    }
    CConnectionEntry *last = m_book.findByName(QStringLiteral("Tre"));
    QVERIFY(last);
    QCOMPARE(last->m_dwLanAddress, 0x0A000003u);
    QCOMPARE(last->m_wLanBasePort, std::uint16_t(40000));
    // With no WAN address, the typed WAN port 40000 is stored as not set too.
    QCOMPARE(last->m_dwWanAddress, ADDRESS_NOT_SET);
    QCOMPARE(last->m_wWanBasePort, PORT_NOT_SET);
    QCOMPARE(last->m_pszIsdnNumber, QStringLiteral("02"));
}

void TestConnEdit::createWithFailedSaveClearsTheForm()
{
    AddEntry(QStringLiteral("Selezionata"), CONN_LAN);
    m_book.at(0)->m_bSelected = true;
    int calls = 0;
    // A save callback that always fails and counts its calls.
    CConnEdit dlg(true, &m_book, m_book.at(0), [&calls](const QString &) {
        ++calls;
        return false;
    });
    Fill(dlg, Form{QStringLiteral("Persa"), 4, {}, {}, {}, {}, {}, QStringLiteral("1")});
    Button(dlg, 1)->click();

    QCOMPARE(calls, 1);
    // After a failed save the editor shows no prompt, not even the created notice.
    QVERIFY(m_prompts->messages.isEmpty());
    // The form still clears as after a success.
    QVERIFY(Edit(dlg, CConnEdit::IDC_NAME)->text().isEmpty());
    QCOMPARE(ModeList(dlg)->currentIndex(), -1);
    // Not saved, but kept in memory, as the connect dialog reports; the new
    // entry is the only one selected.
    QCOMPARE(m_book.count(), 2);
    QVERIFY(!m_book.at(0)->m_bSelected);
    QVERIFY(m_book.at(1)->m_bSelected);
    QCOMPARE(m_book.at(1)->m_pszName, QStringLiteral("Persa"));
}

void TestConnEdit::modifyShowsTheEntry()
{
    auto entry = std::make_unique<CConnectionEntry>();
    entry->m_pszName = QStringLiteral("Centrale");
    entry->m_nPreferredMode = CONN_WAN;
    entry->m_dwLanAddress = 0xC0A80105;
    // A not-set port shows as an empty field, whereas port 0 shows as "0".
    entry->m_wLanBasePort = PORT_NOT_SET;
    entry->m_wWanBasePort = 0;
    entry->m_pszIsdnNumber = QStringLiteral("0039021234");
    CConnectionEntry *shown = m_book.append(std::move(entry));
    // Mode 7 matches none of the five list items.
    AddEntry(QStringLiteral("Modo ignoto"), 7);

    CConnEdit dlg(false, &m_book, shown, SaveAndReload());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Modifica connessione"));
    QCOMPARE(Button(dlg, 1)->text(), QStringLiteral("OK"));
    QCOMPARE(Button(dlg, 2)->text(), QStringLiteral("Annulla"));
    QCOMPARE(Edit(dlg, CConnEdit::IDC_NAME)->text(), QStringLiteral("Centrale"));
    // The WAN mode shows as list index 1.
    QCOMPARE(ModeList(dlg)->currentIndex(), 1);
    QCOMPARE(ModeList(dlg)->count(), 5);
    QCOMPARE(ModeList(dlg)->itemText(4), QStringLiteral("Accesso remoto analogico"));
    QCOMPARE(Address(dlg, CConnEdit::IDC_LAN_ADDRESS)->address(), 0xC0A80105u);
    QVERIFY(Address(dlg, CConnEdit::IDC_WAN_ADDRESS)->isBlank());
    QVERIFY(Edit(dlg, CConnEdit::IDC_LAN_PORT)->text().isEmpty());
    QCOMPARE(Edit(dlg, CConnEdit::IDC_WAN_PORT)->text(), QStringLiteral("0"));
    QCOMPARE(Edit(dlg, CConnEdit::IDC_ISDN_NUMBER)->text(), QStringLiteral("0039021234"));
    QVERIFY(Edit(dlg, CConnEdit::IDC_ANALOG_NUMBER)->text().isEmpty());

    // A mode no item stands for shows none, and OK then asks for one.
    CConnEdit unknown(false, &m_book, m_book.at(1), SaveAndReload());
    QCOMPARE(ModeList(unknown)->currentIndex(), -1);
    Button(unknown, 1)->click();
    QCOMPARE(m_prompts->texts(),
             QStringList{QStringLiteral("Prego selezionare una modalità di collegamento preferenziale")});
}

void TestConnEdit::modifyUnchangedStillSavesOnEnter()
{
    AddEntry(QStringLiteral("Alfa"), CONN_ISDN);
    m_book.at(0)->m_pszIsdnNumber = QStringLiteral("021234");
    AddEntry(QStringLiteral("Beta"), CONN_ANALOG);
    m_book.at(1)->m_pszAnalogNumber = QStringLiteral("031234");
    // The reference bytes come from a save of the same book; the file is then removed, so only the
    // dialog's save can recreate it.
    QVERIFY(SaveConnectionBook(m_book, m_path));
    const QByteArray before = ReadAll(m_path);
    QFile::remove(m_path);

    CConnEdit dlg(false, &m_book, m_book.at(1), SaveAndReload());
    // Enter in the name field presses the default button.
    OnNextModal([](QDialog *modal) { QTest::keyClick(GetDlgItem(modal, CConnEdit::IDC_NAME), Qt::Key_Return); });
    // Accepted even though nothing was changed.
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));

    QCOMPARE(m_savedNames, QStringList{QStringLiteral("Beta")});
    // Saving the unchanged entry writes the same bytes as the earlier save.
    QCOMPARE(ReadAll(m_path), before);
    // A successful modify shows no prompt.
    QVERIFY(m_prompts->messages.isEmpty());
    QCOMPARE(m_book.count(), 2);
    QVERIFY(m_book.at(1)->m_bSelected);
}

void TestConnEdit::modifyKeepsCarriedFields()
{
    AddEntry(QStringLiteral("Vecchio"), CONN_ANALOG);
    CConnectionEntry *entry = m_book.at(0);
    entry->m_pszAnalogNumber = QStringLiteral("1");
    entry->m_bExtraFlag = false;
    entry->m_lstExtraItems = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    entry->m_pszExtraText1 = QStringLiteral("uno");
    entry->m_bExtraFlags2Bit1 = true;
    entry->m_nExtraValue = -5;
    entry->m_nExtraByte = 9;
    QVERIFY(SaveConnectionBook(m_book, m_path));
    // Saved and loaded once, so the edited entry is the one read from the file, extra fields
    // included.
    QVERIFY(LoadConnectionBook(m_book, m_path, nullptr) == 0);

    CConnEdit dlg(false, &m_book, m_book.at(0), SaveAndReload());
    // Only the name changes; every field the form has no control for must come through the save
    // and reload unchanged.
    Edit(dlg, CConnEdit::IDC_NAME)->setText(QStringLiteral("Nuovo"));
    Button(dlg, 1)->click();

    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(m_book.count(), 1);
    const CConnectionEntry *reloaded = m_book.at(0);
    QCOMPARE(reloaded->m_pszName, QStringLiteral("Nuovo"));
    QVERIFY(reloaded->m_bSelected);
    QCOMPARE(reloaded->m_bExtraFlag, false);
    QCOMPARE(reloaded->m_lstExtraItems, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(reloaded->m_pszExtraText1, QStringLiteral("uno"));
    QCOMPARE(reloaded->m_bExtraFlags2Bit1, true);
    QCOMPARE(reloaded->m_nExtraValue, -5);
    QCOMPARE(reloaded->m_nExtraByte, std::uint8_t(9));
}

void TestConnEdit::cancelStoresNothing()
{
    AddEntry(QStringLiteral("Fermo"), CONN_ANALOG);
    m_book.at(0)->m_pszAnalogNumber = QStringLiteral("1");
    CConnEdit dlg(false, &m_book, m_book.at(0), SaveAndReload());
    Fill(dlg, Form{QStringLiteral("Cambiato"), 0, QStringLiteral("1.2.3.4"), QStringLiteral("1"), {}, {}, {}, {}});
    // Id 2 is Annulla in a modify dialog.
    Button(dlg, 2)->click();

    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(m_savedNames.isEmpty());
    QCOMPARE(m_book.at(0)->m_pszName, QStringLiteral("Fermo"));
    QCOMPARE(m_book.at(0)->m_nPreferredMode, CONN_ANALOG);
    QCOMPARE(m_book.at(0)->m_dwLanAddress, ADDRESS_NOT_SET);
    // Nothing was saved, so the fresh folder still has no book file.
    QVERIFY(!QFile::exists(m_path));
}

// A name the reload would find twice would lose one of the entries: the
// editor refuses it, compared as the loader compares (exact, quotes dropped).
void TestConnEdit::duplicateNameRefused_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");

    // In create mode even the shown entry's name is refused; in modify mode the entry may keep its
    // own name.
    QTest::newRow("create: an existing name") << true << QStringLiteral("Centrale") << true;
    QTest::newRow("create: the shown entry's name") << true << QStringLiteral("Zona Nord") << true;
    QTest::newRow("create: the same once quotes drop") << true << QStringLiteral("Cen'tra\"le") << true;
    QTest::newRow("create: quotes only") << true << QStringLiteral("'\"") << true;
    // The comparison is case-sensitive.
    QTest::newRow("create: another case") << true << QStringLiteral("centrale") << false;
    QTest::newRow("modify: onto another entry's name") << false << QStringLiteral("Centrale") << true;
    QTest::newRow("modify: its own name") << false << QStringLiteral("Zona Nord") << false;
}

void TestConnEdit::duplicateNameRefused()
{
    QFETCH(bool, create);
    QFETCH(QString, name);
    QFETCH(bool, refused);

    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Two entries written by hand with CRLF line ends; after loading, Zona Nord is the entry at
    // index 1 that each row's dialog shows.
    file.write("Centrale;;;;;0211;;4\r\nZona Nord;;;;;0212;;4\r\n");
    file.close();
    QCOMPARE(LoadConnectionBook(m_book, m_path, nullptr), 0);
    const QByteArray before = ReadAll(m_path);

    // create picks a create or a modify dialog on the same shown entry.
    CConnEdit dlg(create, &m_book, m_book.at(1), SaveAndReload());
    // Shown, so isVisible can prove that a refusal leaves the dialog open.
    dlg.show();
    // ISDN mode with a number, so only the name can fail.
    Fill(dlg, Form{name, 3, {}, {}, {}, {}, QStringLiteral("0213"), {}});
    Button(dlg, 1)->click();

    // Accepted names pass every check and reach exactly one save.
    if (!refused) {
        QCOMPARE(m_savedNames.size(), 1);
        return;
    }
    // The name as the loader would read it. When nothing is left, as in the quotes-only row, the
    // refusal is the name-not-set message rather than the duplicate one.
    const QString shown = BookNameAsLoaded(name);
    QCOMPARE(m_prompts->texts(),
             QStringList{shown.isEmpty() ? QStringLiteral("Nome connessione non impostato")
                                         : QStringLiteral("Esiste già una connessione di nome \"%1\": "
                                                          "scegliere un altro nome").arg(shown)});
    QCOMPARE(m_prompts->messages.constFirst().icon, Prompt::Icon::Stop);
    QVERIFY(dlg.isVisible());
    QCOMPARE(Edit(dlg, CConnEdit::IDC_NAME)->text(), name);
    QVERIFY(m_savedNames.isEmpty());
    QCOMPARE(m_book.count(), 2);
    // A refusal leaves the file untouched.
    QCOMPARE(ReadAll(m_path), before);
}

QTEST_MAIN(TestConnEdit)
#include "tst_connedit.moc"
