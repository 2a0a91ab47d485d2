// The connect dialog without any network: the book it shows, the ways it
// offers, deleting, the settings handler, the editor handlers and the error
// report.

#include "ConnDlg.h"
#include "ConnEdit.h"
#include "ConnErrorReport.h"
#include "ConnectTestEnv.h"
#include "ConnectionBook.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "IpAddressEdit.h"
#include "ModalDriver.h"
#include "PromptRecorder.h"
#include "RasService.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

namespace {

// The order is LAN, WAN, PPPoE, ISDN, analog; index i plus 1 is the mode number that CheckedMode
// reports, so 1 is LAN and 5 is analog.
const int kRadios[] = {CConnDlg::IDC_RADIO_LAN, CConnDlg::IDC_RADIO_WAN, CConnDlg::IDC_RADIO_PPPOE,
                       CConnDlg::IDC_RADIO_ISDN, CConnDlg::IDC_RADIO_ANALOG};

QStringList Rows(const CConnDlg &dlg)
{
    QStringList rows;
    const auto *list = GetDlgItemAs<QListWidget>(&dlg, CConnDlg::IDC_ENTRY_LIST);
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

QString SelectedRow(const CConnDlg &dlg)
{
    const auto items = GetDlgItemAs<QListWidget>(&dlg, CConnDlg::IDC_ENTRY_LIST)->selectedItems();
    // Null rather than empty when nothing is selected, so a data row's null "selected" compares
    // equal.
    return items.isEmpty() ? QString() : items.constFirst()->text();
}

void SelectRow(CConnDlg &dlg, const QString &name)
{
    auto *list = GetDlgItemAs<QListWidget>(&dlg, CConnDlg::IDC_ENTRY_LIST);
    const auto found = list->findItems(name, Qt::MatchExactly);
    // On failure QVERIFY returns only from this helper and records the failure; the calling test
    // goes on running.
    QVERIFY(!found.isEmpty());
    list->setCurrentItem(found.constFirst());
}

// "10110": which of the five ways are enabled, LAN first.
QString EnabledRadios(const CConnDlg &dlg)
{
    QString flags;
    for (int id : kRadios)
        flags += GetDlgItem(&dlg, id)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

// 0 when no way is checked, 1 to 5 for the single checked way, -1 as soon as a second checked one
// turns up.
int CheckedMode(const CConnDlg &dlg)
{
    int checked = 0;
    for (int i = 0; i < 5; ++i) {
        if (GetDlgItemAs<QRadioButton>(&dlg, kRadios[i])->isChecked()) {
            if (checked != 0)
                return -1;   // two at once
            checked = i + 1;
        }
    }
    return checked;
}

bool Enabled(const CConnDlg &dlg, int id)
{
    return GetDlgItem(&dlg, id)->isEnabled();
}

QString Text(const CConnDlg &dlg, int id)
{
    return GetDlgItemAs<QLineEdit>(&dlg, id)->text();
}

// "a.b.c.d", or an empty text for a blank field.
QString Address(const CConnDlg &dlg, int id)
{
    const auto *field = GetDlgItemAs<IpAddressEdit>(&dlg, id);
    // A blank field gives a null QString, so it compares equal to the null expectations in the
    // data tables.
    if (field->isBlank())
        return QString();
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << field->field(i)->text();
    return parts.join(QLatin1Char('.'));
}

void Click(CConnDlg &dlg, int id)
{
    GetDlgItemAs<QPushButton>(&dlg, id)->click();
}

} // namespace

class TestConnDlg final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartStoresDefaultBook();
    void remembersEntryAndWay_data();
    void remembersEntryAndWay();
    void selectingRowFollowsPreferredWay();
    void showsEntryAndGateway_data();
    void showsEntryAndGateway();
    void sortsCaseBlindAndStable_data();
    void sortsCaseBlindAndStable();
    void deleteAnsweredNoChangesNothing();
    void deletingLastEntryDisablesButtons();
    void failedSaveAfterDeleteShowsBookInMemory();
    void partlyReadBookRefusesEdits();
    void editorHandlers();
    void settingsHandler_data();
    void settingsHandler();
    void reportFormats_data();
    void reportFormats();
    void reportIsStopBox();
    void cancelIgnoredWhileBusy();

private:
    std::unique_ptr<ThrowawayEnv> m_env;
    std::unique_ptr<PromptRecorder> m_prompts;
};

// Runs before each test function and each data row, so every case gets a new folder before any
// CConnDlg reads a setting. The recorder collects the message boxes and hands out the answers
// queued in it.
void TestConnDlg::init()
{
    m_env = std::make_unique<ThrowawayEnv>();
    QVERIFY(m_env->isValid());
    m_prompts = std::make_unique<PromptRecorder>();
}

// The globals are zeroed because the report tests set them and the report leaves some of them
// nonzero, as the "after" column shows; otherwise they would carry over into the next test.
void TestConnDlg::cleanup()
{
    m_prompts.reset();
    m_env.reset();
    g_nProgLinkError = 0;
    g_nConfLinkError = 0;
    g_nRasError = 0;
}

// With no book file stored, the dialog is expected to store DefaultBookPath as "File", register
// itself in g_pConnDlg, and show an empty book where only Add is enabled.
void TestConnDlg::firstStartStoresDefaultBook()
{
    CConnDlg dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Connessione a sistema remoto"));
    QCOMPARE(g_pConnDlg, &dlg);
    QCOMPARE(Setting("File"), DefaultBookPath());
    QVERIFY(Rows(dlg).isEmpty());
    QVERIFY(!Enabled(dlg, CConnDlg::IDC_DELETE));
    QVERIFY(!Enabled(dlg, CConnDlg::IDC_MODIFY));
    QVERIFY(Enabled(dlg, CConnDlg::IDC_ADD));
    QCOMPARE(EnabledRadios(dlg), QStringLiteral("00000"));
    QCOMPARE(CheckedMode(dlg), 0);
    QVERIFY(Text(dlg, CConnDlg::IDC_PPPOE_PORT).isEmpty());
    QVERIFY(Setting("PPPoE port").isNull());   // nothing shown, nothing stored
    QVERIFY(m_prompts->messages.isEmpty());
}

void TestConnDlg::remembersEntryAndWay_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("lastName");   // null: not stored
    QTest::addColumn<QString>("lastType");   // null: not stored
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<int>("checked");

    const QString none;
    // An ISDN number alone enables both PPPoE and ISDN ("00110"), and the remembered LastType 4 is
    // the one checked.
    QTest::newRow("remembered ISDN way")
        << BookLine("alpha", none, none, none, none, "0212345", none, 3) << "alpha" << "4" << "alpha" << "00110" << 4;
    // A LAN address without a port does not enable LAN, so the remembered LAN way cannot be used
    // and WAN (2) ends up checked, not the preferred analog (5).
    QTest::newRow("remembered LAN without base port")
        << BookLine("alpha", "10.0.0.1", none, "10.0.0.2", "40000", none, "055", 5) << "alpha" << "1" << "alpha"
        << "01001" << 2;
    // Preferred mode 255 is out of range; analog is the only way offered and ends up checked.
    QTest::newRow("only an analog number")
        << BookLine("alpha", none, none, none, none, none, "055123", 255) << "alpha" << none << "alpha" << "00001"
        << 5;
    QTest::newRow("no LastType: preferred way")
        << BookLine("alpha", "10.0.0.1", "40000", "10.0.0.2", "40000", "0212", none, 2) << "alpha" << none << "alpha"
        << "11110" << 2;
    // A non-numeric LastType is expected to leave LAN (1) checked even though the entry prefers
    // WAN (2).
    QTest::newRow("LastType not a number")
        << BookLine("alpha", "10.0.0.1", "40000", "10.0.0.2", "40000", none, none, 2) << "alpha" << "abc" << "alpha"
        << "11000" << 1;
    // 260 mod 256 = 4, so the remembered way reads as ISDN, which this entry offers.
    QTest::newRow("LastType cut to 8 bits")
        << BookLine("alpha", "10.0.0.1", "40000", none, none, "0212", none, 1) << "alpha" << "260" << "alpha"
        << "10110" << 4;
    // -1 counts as no remembered way, so the entry's preferred mode 3 (PPPoE) is checked.
    QTest::newRow("LastType -1 reads as none")
        << BookLine("alpha", "10.0.0.1", "40000", none, none, "0212", none, 3) << "alpha" << "-1" << "alpha"
        << "10110" << 3;
    // LastName matches no entry, so nothing is selected or shown and no way is enabled.
    QTest::newRow("unknown LastName")
        << BookLine("alpha", "10.0.0.1", "40000", none, none, "0212", none, 1) << "beta" << "1" << none << "00000"
        << 0;
}

void TestConnDlg::remembersEntryAndWay()
{
    QFETCH(QString, line);
    QFETCH(QString, lastName);
    QFETCH(QString, lastType);
    QFETCH(QString, selected);
    QFETCH(QString, enabled);
    QFETCH(int, checked);

    // "zeta" sorts after "alpha", so the remembered name, not list position, has to pick the
    // entry.
    m_env->writeBook({line, BookLine("zeta", "10.9.9.9", "40000", {}, {}, {}, {}, 1)});
    if (!lastName.isNull())
        WriteSetting(lastName, "LastName");
    if (!lastType.isNull())
        WriteSetting(lastType, "LastType");

    CConnDlg dlg;
    QCOMPARE(SelectedRow(dlg), selected);
    QCOMPARE(EnabledRadios(dlg), enabled);
    QCOMPARE(CheckedMode(dlg), checked);
    // The ISDN and analog labels are expected to follow their radios' enabled state.
    QCOMPARE(Enabled(dlg, CConnDlg::IDC_ISDN_LABEL), enabled.at(3) == QLatin1Char('1'));
    QCOMPARE(Enabled(dlg, CConnDlg::IDC_ANALOG_LABEL), enabled.at(4) == QLatin1Char('1'));
    QCOMPARE(dlg.shownEntry() != nullptr, !selected.isNull());
}

void TestConnDlg::selectingRowFollowsPreferredWay()
{
    m_env->writeBook({BookLine("alpha", "10.0.0.1", "40000", {}, {}, {}, {}, 1),
                      BookLine("beta", {}, {}, {}, {}, "0212", "055", 5),
                      BookLine("gamma", "10.0.0.3", "40000", {}, {}, "0213", {}, 2)});
    WriteSetting(QStringLiteral("alpha"), "LastName");
    WriteSetting(QStringLiteral("4"), "LastType");
    CConnDlg dlg;
    // alpha only has a LAN address, so the remembered ISDN way falls back to LAN.
    QCOMPARE(CheckedMode(dlg), 1);   // ISDN remembered but not offered

    SelectRow(dlg, QStringLiteral("beta"));
    // Selecting a row alone leaves requestedMode at CONN_NONE.
    QCOMPARE(dlg.requestedMode(), CONN_NONE);
    // beta has ISDN and analog numbers, so PPPoE, ISDN and analog are enabled, and its preferred 5
    // (analog) is checked.
    QCOMPARE(EnabledRadios(dlg), QStringLiteral("00111"));
    QCOMPARE(CheckedMode(dlg), 5);
    QVERIFY(Enabled(dlg, CConnDlg::IDC_DELETE));
    QVERIFY(Enabled(dlg, CConnDlg::IDC_MODIFY));

    SelectRow(dlg, QStringLiteral("gamma"));   // prefers WAN, which it lacks
    QCOMPARE(EnabledRadios(dlg), QStringLiteral("10110"));
    // gamma's preferred WAN has no address, so the check falls to LAN (1).
    QCOMPARE(CheckedMode(dlg), 1);
    int selectedCount = 0;
    // Exactly one entry in the book may carry m_bSelected, so moving to another row must clear the
    // flag on the previous one.
    for (int i = 0; i < dlg.book()->count(); ++i)
        selectedCount += dlg.book()->at(i)->m_bSelected ? 1 : 0;
    QCOMPARE(selectedCount, 1);
    QCOMPARE(dlg.FindSelectedEntry()->m_pszName, QStringLiteral("gamma"));
    QCOMPARE(dlg.shownEntry(), dlg.FindSelectedEntry());

    int mode = 0;
    // Returns the same entry as FindSelectedEntry and writes the checked mode through its
    // reference argument.
    QCOMPARE(dlg.GetSelectedEntryAndMode(mode), dlg.FindSelectedEntry());
    QCOMPARE(mode, 1);
}

void TestConnDlg::showsEntryAndGateway_data()
{
    QTest::addColumn<QString>("storedIp");     // null: absent
    QTest::addColumn<QString>("storedPort");   // null: absent
    QTest::addColumn<QString>("shownIp");
    QTest::addColumn<QString>("shownPort");

    // The four stored octets are shown in reverse order.
    QTest::newRow("reversed octets") << "10.1.168.192" << "40001" << "192.168.1.10" << "40001";
    // Text that does not parse as an address shows as 255.255.255.255.
    QTest::newRow("unparsable address") << "gateway" << "5000" << "255.255.255.255" << "5000";
    // Nothing stored: the address stays blank, and the default port 40001 is shown and also
    // written back, which the Setting check below confirms.
    QTest::newRow("nothing stored: default port stored") << QString() << QString() << QString() << "40001";
    // A stored empty port stays empty and is not replaced by the default.
    QTest::newRow("empty port stays empty") << "1.0.0.127" << "" << "127.0.0.1" << "";
}

void TestConnDlg::showsEntryAndGateway()
{
    QFETCH(QString, storedIp);
    QFETCH(QString, storedPort);
    QFETCH(QString, shownIp);
    QFETCH(QString, shownPort);

    // The WAN field "3232235777" is 0xC0A80101, the bytes 192, 168, 1, 1 that the WAN check
    // expects; "+39 02 1234" is expected as 0039021234, with the plus turned into 00 and the
    // spaces dropped, in both the PPPoE and ISDN number fields.
    m_env->writeBook({BookLine("alpha", "192.168.0.5", "40000", "3232235777", "1", "+39 02 1234", "055", 1)});
    WriteSetting(QStringLiteral("alpha"), "LastName");
    WriteSetting(QStringLiteral("pppoe-entry"), "PPPoE connection");
    WriteSetting(QStringLiteral("isdn-entry"), "Isdn Ras connection");
    WriteSetting(QStringLiteral("modem-entry"), "Analog Ras connection");
    if (!storedIp.isNull())
        WriteSetting(storedIp, "PPPoE ip");
    if (!storedPort.isNull())
        WriteSetting(storedPort, "PPPoE port");

    CConnDlg dlg;
    QCOMPARE(Address(dlg, CConnDlg::IDC_LAN_ADDRESS), QStringLiteral("192.168.0.5"));
    QCOMPARE(Text(dlg, CConnDlg::IDC_LAN_PORT), QStringLiteral("40000"));
    QCOMPARE(Address(dlg, CConnDlg::IDC_WAN_ADDRESS), QStringLiteral("192.168.1.1"));
    QCOMPARE(Text(dlg, CConnDlg::IDC_WAN_PORT), QStringLiteral("1"));
    QCOMPARE(Text(dlg, CConnDlg::IDC_PPPOE_NUMBER), QStringLiteral("0039021234"));
    QCOMPARE(Text(dlg, CConnDlg::IDC_ISDN_NUMBER), QStringLiteral("0039021234"));
    QCOMPARE(Text(dlg, CConnDlg::IDC_ANALOG_NUMBER), QStringLiteral("055"));
    QCOMPARE(Text(dlg, CConnDlg::IDC_PPPOE_ENTRY), QStringLiteral("pppoe-entry"));
    QCOMPARE(Text(dlg, CConnDlg::IDC_ISDN_ENTRY), QStringLiteral("isdn-entry"));
    QCOMPARE(Text(dlg, CConnDlg::IDC_ANALOG_ENTRY), QStringLiteral("modem-entry"));
    QCOMPARE(Address(dlg, CConnDlg::IDC_PPPOE_ADDRESS), shownIp);
    QCOMPARE(Text(dlg, CConnDlg::IDC_PPPOE_PORT), shownPort);
    QCOMPARE(Setting("PPPoE port"), shownPort);

    // The front ends without the dialog make the request it would make; an
    // address never stored is refused there rather than read as 0.0.0.0.
    const ConnectRequest request = RequestFromSettings(*dlg.shownEntry(), CONN_PPPOE);
    QCOMPARE(request.entry, dlg.shownEntry());
    QCOMPARE(request.mode, int(CONN_PPPOE));
    QCOMPARE(request.pppoeRasEntry, Text(dlg, CConnDlg::IDC_PPPOE_ENTRY));
    QCOMPARE(request.gatewayPortText, shownPort);
    QCOMPARE(request.isdnRasEntry, Text(dlg, CConnDlg::IDC_ISDN_ENTRY));
    QCOMPARE(request.analogRasEntry, Text(dlg, CConnDlg::IDC_ANALOG_ENTRY));
    // When an address is stored, the request must carry exactly what the address field holds, so
    // the reversed and unparsable rows are checked against the displayed value.
    QCOMPARE(request.gatewayAddress, storedIp.isNull() ? 0xFFFFFFFFu
                                                        : GetDlgItemAs<IpAddressEdit>(&dlg, CConnDlg::IDC_PPPOE_ADDRESS)->address());

    // With no entry shown every display is empty again.
    dlg.ShowEntry(nullptr);
    for (int id : {CConnDlg::IDC_LAN_PORT, CConnDlg::IDC_WAN_PORT, CConnDlg::IDC_PPPOE_NUMBER,
                   CConnDlg::IDC_PPPOE_ENTRY, CConnDlg::IDC_PPPOE_PORT, CConnDlg::IDC_ISDN_NUMBER,
                   CConnDlg::IDC_ISDN_ENTRY, CConnDlg::IDC_ANALOG_NUMBER, CConnDlg::IDC_ANALOG_ENTRY})
        QVERIFY2(Text(dlg, id).isEmpty(), qPrintable(QString::number(id)));
    for (int id : {CConnDlg::IDC_LAN_ADDRESS, CConnDlg::IDC_WAN_ADDRESS, CConnDlg::IDC_PPPOE_ADDRESS})
        QVERIFY(Address(dlg, id).isEmpty());
}

void TestConnDlg::sortsCaseBlindAndStable_data()
{
    QTest::addColumn<QStringList>("inFile");
    QTest::addColumn<QStringList>("listed");

    // "alpha" and "Alpha" compare equal when case is ignored, so they keep their order from the
    // file.
    QTest::newRow("case-blind, equal names keep their order")
        << QStringList{"beta", "alpha", "Alpha"} << QStringList{"alpha", "Alpha", "beta"};
    QTest::newRow("capital first stays first") << QStringList{"Alpha", "beta", "alpha"}
                                               << QStringList{"Alpha", "alpha", "beta"};
    // Only A to Z are lowered before the byte comparison: "[" (0x5B) comes before "a" (0x61), "A"
    // reads as "a", which is a prefix of "a_", and "b" comes last.
    QTest::newRow("bytes after lowering A-Z") << QStringList{"b", "A", "[", "a_"}
                                              << QStringList{"[", "A", "a_", "b"};
    // "a" is a prefix of "aa" (from "AA"), and "aa" comes before "ab".
    QTest::newRow("prefix first") << QStringList{"ab", "a", "AA"} << QStringList{"a", "AA", "ab"};
}

void TestConnDlg::sortsCaseBlindAndStable()
{
    QFETCH(QStringList, inFile);
    QFETCH(QStringList, listed);

    QStringList lines;
    for (const QString &name : inFile)
        lines << BookLine(name, "10.0.0.1", "40000", {}, {}, {}, {}, 1);
    // "~" (0x7E) sorts after every name above, so "~gone" is the last row; being remembered, it is
    // selected and gets deleted below.
    lines << BookLine("~gone", "10.0.0.1", "40000", {}, {}, {}, {}, 1);
    m_env->writeBook(lines);
    WriteSetting(QStringLiteral("~gone"), "LastName");

    CConnDlg dlg;
    QCOMPARE(Rows(dlg), listed + QStringList{"~gone"});

    // The book itself is in the new order, so that is the order it is saved in.
    m_prompts->answers.push_back(Prompt::Answer::Yes);
    // Deleting saves the book, so reading the file back shows the order in which it was saved.
    dlg.OnDelete();
    QCOMPARE(Rows(dlg), listed);
    QStringList saved;
    // Splitting on '\n' leaves a trailing '\r' on each line, but only the text before the first
    // ';' is kept.
    const QList<QByteArray> savedLines = m_env->readBook().split('\n');
    for (const QByteArray &line : savedLines) {
        if (!line.isEmpty())
            saved << QString::fromLatin1(line.left(line.indexOf(';')));
    }
    QCOMPARE(saved, listed);
}

void TestConnDlg::deleteAnsweredNoChangesNothing()
{
    m_env->writeBook({BookLine("alpha", "10.0.0.1", "40000", {}, {}, {}, {}, 1),
                      BookLine("beta", "10.0.0.2", "40000", {}, {}, {}, {}, 1)});
    WriteSetting(QStringLiteral("beta"), "LastName");
    const QByteArray before = m_env->readBook();
    CConnDlg dlg;

    // No answer is queued; the test expects exactly one question, with No as its default, and the
    // file left byte for byte the same.
    Click(dlg, CConnDlg::IDC_DELETE);
    QCOMPARE(m_prompts->messages.size(), 1);
    const Prompt::MessageRequest question = m_prompts->messages.constFirst();
    QCOMPARE(question.text, QStringLiteral("Confermi la cancellazione della connessione selezionata?"));
    QCOMPARE(question.icon, Prompt::Icon::Question);
    QCOMPARE(question.buttons, Prompt::Buttons::YesNo);
    QVERIFY(question.defaultNo);

    QCOMPARE(m_env->readBook(), before);
    QCOMPARE(Rows(dlg), (QStringList{"alpha", "beta"}));
    QCOMPARE(SelectedRow(dlg), QStringLiteral("beta"));
    QCOMPARE(dlg.shownEntry()->m_pszName, QStringLiteral("beta"));
}

void TestConnDlg::deletingLastEntryDisablesButtons()
{
    m_env->writeBook({BookLine("alpha", "10.0.0.1", "40000", {}, {}, {}, {}, 1),
                      BookLine("beta", "10.0.0.2", "40000", {}, {}, {}, {}, 1)});
    WriteSetting(QStringLiteral("beta"), "LastName");
    CConnDlg dlg;

    m_prompts->answers = {Prompt::Answer::Yes};
    Click(dlg, CConnDlg::IDC_DELETE);
    // After the selected entry is deleted nothing is selected or shown and no way is enabled.
    QCOMPARE(Rows(dlg), QStringList{"alpha"});
    QVERIFY(SelectedRow(dlg).isNull());
    QVERIFY(!dlg.shownEntry());
    QVERIFY(!dlg.FindSelectedEntry());
    QCOMPARE(EnabledRadios(dlg), QStringLiteral("00000"));

    // The second deletion empties the book and saves an empty file; only the two confirmation
    // questions are recorded.
    SelectRow(dlg, QStringLiteral("alpha"));
    m_prompts->answers = {Prompt::Answer::Yes};
    Click(dlg, CConnDlg::IDC_DELETE);
    QVERIFY(Rows(dlg).isEmpty());
    QVERIFY(!Enabled(dlg, CConnDlg::IDC_DELETE));
    QVERIFY(!Enabled(dlg, CConnDlg::IDC_MODIFY));
    QVERIFY(!dlg.shownEntry());
    QVERIFY(m_env->readBook().isEmpty());
    QCOMPARE(m_prompts->messages.size(), 2);   // the two questions, no error
}

void TestConnDlg::failedSaveAfterDeleteShowsBookInMemory()
{
    m_env->writeBook({BookLine("alpha", "10.0.0.1", "40000", {}, {}, {}, {}, 1),
                      BookLine("beta", "10.0.0.2", "40000", {}, {}, {}, {}, 1)});
    WriteSetting(QStringLiteral("alpha"), "LastName");
    CConnDlg dlg;
    QCOMPARE(dlg.shownEntry()->m_pszName, QStringLiteral("alpha"));

    // The book file can no longer be replaced.
    QVERIFY(QFile::remove(m_env->bookPath()));
    // A directory with the book's name makes the save fail.
    QVERIFY(QDir().mkdir(m_env->bookPath()));

    m_prompts->answers = {Prompt::Answer::Yes};
    Click(dlg, CConnDlg::IDC_DELETE);
    QCOMPARE(m_prompts->lastText(), QStringLiteral("Errore aggiornamento file .csv di agenda connessioni"));
    QCOMPARE(m_prompts->messages.constLast().icon, Prompt::Icon::Stop);
    // Even though the save failed, the entry is gone from memory and the list shows only beta,
    // with nothing selected.
    QCOMPARE(dlg.book()->count(), 1);
    QCOMPARE(Rows(dlg), QStringList{"beta"});
    QVERIFY(SelectedRow(dlg).isNull());
    QVERIFY(!dlg.shownEntry());

    // The remaining row is a live entry.
    SelectRow(dlg, QStringLiteral("beta"));
    // The remaining row maps to the book's first entry, so selecting it shows a real entry.
    QCOMPARE(dlg.shownEntry(), dlg.book()->at(0));
}

void TestConnDlg::partlyReadBookRefusesEdits()
{
    // A file that opens but cannot be read: the load stops at line 1.
    WriteSetting(QStringLiteral("/proc/self/mem"), "File");
    // The refusals must go through the prompt recorder; any real modal dialog would be caught here
    // and its title recorded.
    ModalWatcher modals;
    CConnDlg dlg;
    QVERIFY(Rows(dlg).isEmpty());

    const QString refusal = QStringLiteral("Agenda connessioni letta solo in parte (errore alla riga 1): "
                                           "modifiche non consentite per non perdere dati.");
    Click(dlg, CConnDlg::IDC_ADD);
    QCOMPARE(m_prompts->texts(), QStringList{refusal});
    // Calling OnDelete directly skips the button's enabled state; it is still refused before any
    // question is asked.
    dlg.OnDelete();
    QCOMPARE(m_prompts->texts(), (QStringList{refusal, refusal}));   // asked nothing
    // Nor does the editor's save get through.
    QCOMPARE(dlg.SaveAndReloadBook(QStringLiteral("alpha")), 0);
    QCOMPARE(m_prompts->texts(), (QStringList{refusal, refusal, refusal}));
    QCOMPARE(m_prompts->messages.constLast().icon, Prompt::Icon::Stop);
    QVERIFY(modals.titles.isEmpty());
}

void TestConnDlg::editorHandlers()
{
    // An entry with only an ISDN number and preferred mode 4, so its addresses and ports are
    // blank.
    m_env->writeBook({BookLine("alpha", {}, {}, {}, {}, "+39 02 1234", {}, 4)});
    WriteSetting(QStringLiteral("alpha"), "LastName");
    CConnDlg dlg;
    // The dialog is shown and exposed so that visualItemRect gives real geometry for the mouse
    // clicks below.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    // Create mode on Aggiungi.
    QString title;
    // The callback gets the next modal dialog; rejecting it keeps the book unchanged.
    OnNextModal([&title](QDialog *editor) {
        title = editor->windowTitle();
        editor->reject();
    });
    Click(dlg, CConnDlg::IDC_ADD);
    QCOMPARE(title, QStringLiteral("Crea nuova connessione"));

    // Modify mode on a double click: OK with nothing changed still saves,
    // writing the number in the form it was read in.
    bool isEditor = false;
    OnNextModal([&](QDialog *editor) {
        isEditor = qobject_cast<CConnEdit *>(editor) != nullptr;
        title = editor->windowTitle();
        // Clicking control 1 accepts the editor with its fields as loaded.
        GetDlgItemAs<QPushButton>(editor, 1)->click();
    });
    auto *list = GetDlgItemAs<QListWidget>(&dlg, CConnDlg::IDC_ENTRY_LIST);
    const QRect row = list->visualItemRect(list->item(0));
    // The single click selects the row before the double click opens the editor.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QVERIFY(isEditor);
    QCOMPARE(title, QStringLiteral("Modifica connessione"));
    // The blank addresses are written back as 4294967295 (0xFFFFFFFF) and the blank ports as
    // 65535.
    QVERIFY(m_env->readBook().startsWith("alpha;4294967295;65535;4294967295;65535;0039021234;"));
    QCOMPARE(dlg.shownEntry()->m_pszName, QStringLiteral("alpha"));

    // Nothing to modify when no entry is shown.
    dlg.ShowEntry(nullptr);
    // With no entry shown, Modify must open no dialog; any that came up would show in the
    // watcher's titles.
    ModalWatcher modals;
    Click(dlg, CConnDlg::IDC_MODIFY);
    QVERIFY(modals.titles.isEmpty());
}

void TestConnDlg::settingsHandler_data()
{
    QTest::addColumn<QString>("file");   // "File" before the settings dialog; null: absent
    QTest::addColumn<bool>("hasBook");
    QTest::addColumn<QStringList>("rows");

    // The book on disk gained "beta" meanwhile: only a reload shows it.
    QTest::newRow("same path keeps the book") << "Agenda.csv" << true << QStringList{"alpha"};
    // A path that differs only in case counts as new: the other file is loaded and its rows are
    // sorted, alpha before other.
    QTest::newRow("path differing in case reloads") << "agenda.CSV" << true << QStringList{"alpha", "other"};
    // Without "File" the book is dropped and the controls that need it are disabled.
    QTest::newRow("no File: no book") << QString() << false << QStringList();
}

void TestConnDlg::settingsHandler()
{
    QFETCH(QString, file);
    QFETCH(bool, hasBook);
    QFETCH(QStringList, rows);

    m_env->writeBook({BookLine("alpha", "10.0.0.1", "40000", {}, {}, {}, {}, 1)});
    WriteSetting(QStringLiteral("alpha"), "LastName");
    CConnDlg dlg;
    const CConnectionEntry *before = dlg.shownEntry();
    QVERIFY(before);

    m_env->writeBook({BookLine("alpha", "10.0.0.1", "40000", {}, {}, {}, {}, 1),
                      BookLine("beta", "10.0.0.2", "40000", {}, {}, {}, {}, 1)});
    QFile other(m_env->filePath(QStringLiteral("agenda.CSV")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    // Lines of 8 fields, fewer than BookLine's 16, which the reload is expected to accept.
    other.write("other;10.0.0.3;40000;;;;;1\r\nalpha;10.0.0.4;40000;;;;;1\r\n");
    other.close();
    if (file.isNull())
        RemoveSetting("File");
    else
        WriteSetting(m_env->filePath(file), "File");
    // Stored before the settings dialog closes, so the redisplay must pick up 5000.
    WriteSetting(QStringLiteral("5000"), "PPPoE port");

    OnNextModal([](QDialog *settings) { GetDlgItemAs<QPushButton>(settings, 1)->click(); });
    Click(dlg, CConnDlg::IDC_SETTINGS);

    QCOMPARE(Rows(dlg), rows);
    QCOMPARE(dlg.book() != nullptr, hasBook);
    // The list, Add and Connect follow whether a book is loaded; Settings and Cancel stay enabled
    // in both cases.
    for (int id : {CConnDlg::IDC_ENTRY_LIST, CConnDlg::IDC_ADD, CConnDlg::IDC_CONNECT})
        QCOMPARE(Enabled(dlg, id), hasBook);
    QVERIFY(Enabled(dlg, CConnDlg::IDC_SETTINGS));
    QVERIFY(Enabled(dlg, CConnDlg::IDC_CANCEL));
    if (!hasBook) {
        QVERIFY(!dlg.shownEntry());
        QVERIFY(!Enabled(dlg, CConnDlg::IDC_DELETE));
        QVERIFY(!Enabled(dlg, CConnDlg::IDC_MODIFY));
        QCOMPARE(EnabledRadios(dlg), QStringLiteral("00000"));
        return;
    }
    // The remembered entry is shown again, with the new gateway port.
    QCOMPARE(SelectedRow(dlg), QStringLiteral("alpha"));
    QCOMPARE(dlg.shownEntry(), dlg.FindSelectedEntry());
    // After the reload alpha comes from the other file, so its LAN address is 10.0.0.4.
    QCOMPARE(Address(dlg, CConnDlg::IDC_LAN_ADDRESS),
             rows.size() == 1 ? QStringLiteral("10.0.0.1") : QStringLiteral("10.0.0.4"));
    QCOMPARE(Text(dlg, CConnDlg::IDC_PPPOE_PORT), QStringLiteral("5000"));
}

void TestConnDlg::reportFormats_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<int>("progError");
    QTest::addColumn<int>("confError");
    QTest::addColumn<int>("rasError");
    QTest::addColumn<int>("pppoeCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("after");   // prog, conf, ras, pppoe

    // The 0x1000 bit selects the socket report; programming error 111 is shown and then cleared.
    QTest::newRow("programming socket")
        << 0x1002u << 111 << 0 << 0 << 0
        << "Errore 00001002 (Errore nella creazione del socket) nel socket di programmazione: 111"
        << QList<int>{0, 0, 0, 0};
    // A programming-socket error is reported ahead of a configuration one, and only the one
    // reported is cleared, so 110 remains.
    QTest::newRow("programming error first")
        << 0x1001u << 24 << 110 << 0 << 0 << "Errore 00001001 (Errore in apertura socket) nel socket di programmazione: 24"
        << QList<int>{0, 110, 0, 0};
    QTest::newRow("configuration socket")
        << 0x1003u << 0 << 11 << 0 << 0
        << "Errore 00001003 (Errore nella creazione del thread) nel socket di configurazione: 11"
        << QList<int>{0, 0, 0, 0};
    // With no socket error set there is no detail and the text says so.
    QTest::newRow("socket without detail")
        << 0x1004u << 0 << 0 << 0 << 0
        << "Errore 00001004 (Errore selezione degli eventi): nessun dettaglio disponibile" << QList<int>{0, 0, 0, 0};
    QTest::newRow("socket code outside the table")
        << 0x1005u << -5 << 0 << 0 << 0 << "Errore 00001005 (Errore inatteso) nel socket di programmazione: -5"
        << QList<int>{0, 0, 0, 0};
    // The 0x2000 bit selects the remote-access report; %1 is filled from RasErrorText below, and
    // the RAS error is cleared.
    QTest::newRow("remote access") << 0x2003u << 0 << 0 << 613 << 0
                                   << "Errore 00002003 (Errore digitazione) in accesso remoto: 613 -%1-"
                                   << QList<int>{0, 0, 0, 0};
    // A RAS report clears only the RAS error, leaving programming error 5 in place.
    QTest::newRow("remote access properties")
        << 0x2002u << 5 << 0 << 601 << 0
        << "Errore 00002002 (Errore nella richiesta delle proprietà) in accesso remoto: 601 -%1-"
        << QList<int>{5, 0, 0, 0};
    QTest::newRow("projection") << 0x2004u << 0 << 0 << 621 << 0
                                << "Errore 00002004 (Errore nella richiesta dell'indirizzo IP proiettato) "
                                   "in accesso remoto: 621 -%1-"
                                << QList<int>{0, 0, 0, 0};
    QTest::newRow("dial parameters") << 0x2001u << 0 << 0 << 602 << 0
                                     << "Errore 00002001 (Errore nella richiesta dei parametri di digitazione) "
                                        "in accesso remoto: 602 -%1-"
                                     << QList<int>{0, 0, 0, 0};
    // Code 0x4002 reports the PPPoE detail and clears it, while 0x4001 below keeps it.
    QTest::newRow("gateway refusal")
        << 0x4002u << 0 << 0 << 0 << 7 << "Errore 00004002 (Errore nella connessione PPPoE) in connessione PPPoE: 7"
        << QList<int>{0, 0, 0, 0};
    QTest::newRow("bad mode keeps its detail")
        << 0x4001u << 0 << 0 << 0 << 9
        << "Errore 00004001 (Modalità di connessione non valida) in connessione PPPoE: 9" << QList<int>{0, 0, 0, 9};
    QTest::newRow("connection code outside the table")
        << 0x4003u << 0 << 0 << 0 << 9 << "Errore 00004003 (Errore inatteso): nessun dettaglio disponibile"
        << QList<int>{0, 0, 0, 9};
    // With no category bit, no detail is shown and programming error 3 is left as it was.
    QTest::newRow("no category") << 0u << 3 << 0 << 0 << 0
                                 << "Errore 00000000 (Errore inatteso): nessun dettaglio disponibile"
                                 << QList<int>{3, 0, 0, 0};
    // 0x3001 has both the 0x1000 and 0x2000 bits; the socket report wins and the RAS error 8 is
    // left untouched.
    QTest::newRow("socket bit decides first")
        << 0x3001u << 4 << 0 << 8 << 0 << "Errore 00003001 (Errore inatteso) nel socket di programmazione: 4"
        << QList<int>{0, 0, 8, 0};
    // The whole 32-bit code is printed as eight lowercase hex digits, and the description is
    // "Errore inatteso" even though the low bits are 0x1001.
    QTest::newRow("eight hex digits") << 0xabcd1001u << 1 << 0 << 0 << 0
                                      << "Errore abcd1001 (Errore inatteso) nel socket di programmazione: 1"
                                      << QList<int>{0, 0, 0, 0};
}

void TestConnDlg::reportFormats()
{
    QFETCH(uint, code);
    QFETCH(int, progError);
    QFETCH(int, confError);
    QFETCH(int, rasError);
    QFETCH(int, pppoeCode);
    QFETCH(QString, text);
    QFETCH(QList<int>, after);

    g_nProgLinkError = progError;
    g_nConfLinkError = confError;
    g_nRasError = rasError;
    // The report takes the detail by reference and may clear it, so it is read back into the
    // "after" list.
    std::int32_t detail = pppoeCode;
    // The expected text is completed with RasErrorText, so the system's message for the code is
    // never hard-coded.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(RasErrorText(rasError));

    QCOMPARE(ComposeConnErrorReport(code, detail), text);
    QCOMPARE((QList<int>{g_nProgLinkError, g_nConfLinkError, g_nRasError, detail}), after);
}

void TestConnDlg::reportIsStopBox()
{
    CConnDlg dlg;
    g_nProgLinkError = 111;
    // The same text as the 0x1002 data row, but shown as a Stop box with a single OK button, after
    // which the programming error is cleared.
    dlg.ReportConnError(CONNERR_SOCKET_CONNECT);
    QCOMPARE(m_prompts->messages.size(), 1);
    const Prompt::MessageRequest box = m_prompts->messages.constFirst();
    QCOMPARE(box.text, QStringLiteral("Errore 00001002 (Errore nella creazione del socket) nel socket di programmazione: 111"));
    QCOMPARE(box.icon, Prompt::Icon::Stop);
    QCOMPARE(box.buttons, Prompt::Buttons::Ok);
    QCOMPARE(g_nProgLinkError, 0);
}

void TestConnDlg::cancelIgnoredWhileBusy()
{
    m_env->writeBook({BookLine("alpha", "10.0.0.1", "40000", {}, {}, {}, {}, 1)});
    CConnDlg dlg;
    // Busy disables every control, Cancel and the ISDN label included, and all five ways.
    dlg.SetBusy(true);
    for (int id : {CConnDlg::IDC_ENTRY_LIST, CConnDlg::IDC_ADD, CConnDlg::IDC_DELETE, CConnDlg::IDC_MODIFY,
                   CConnDlg::IDC_CONNECT, CConnDlg::IDC_CANCEL, CConnDlg::IDC_SETTINGS, CConnDlg::IDC_ISDN_LABEL})
        QVERIFY(!Enabled(dlg, id));
    QCOMPARE(EnabledRadios(dlg), QStringLiteral("00000"));

    // Escape and the close box do nothing while busy.
    OnNextModal([](QDialog *self) {
        QTest::keyClick(self, Qt::Key_Escape);
        self->close();
        self->setProperty("stillOpen", self->isVisible());
        qobject_cast<CConnDlg *>(self)->SetBusy(false);
        QTest::keyClick(self, Qt::Key_Escape);
    });
    // If the dialog never closes, ExecWithin ends it with -1 after the timeout, so the comparison
    // fails instead of the test hanging.
    QCOMPARE(ExecWithin(dlg), int(QDialog::Rejected));
    QVERIFY(dlg.property("stillOpen").toBool());
    QVERIFY(Enabled(dlg, CConnDlg::IDC_CANCEL));
}

QTEST_MAIN(TestConnDlg)
#include "tst_conndlg.moc"
