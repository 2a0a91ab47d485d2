/*
 * Edits the general connection settings: the book file path, the PPPoE connection with its gateway
 * address and port, and the ISDN and analog remote-access connections. OnInitDialog reads each
 * value with ReadSetting and fills the three lists with FillRasEntryCombo for their device types.
 * Each list's Properties button is enabled only while the list has a selection, and it opens the
 * shown entry with EditRasEntry. Browse and Create only set the path field. OK writes every value
 * back with WriteSetting, while Cancel writes nothing.
 */
#include "ConnsetDlg.h"

#include "DialogKeys.h"
#include "DialogUnits.h"
#include "IpAddressEdit.h"
#include "Prompt.h"
#include "RasService.h"
#include "RasUi.h"
#include "SettingsStore.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// Shared by the browse and create requests, so both show the same file type.
const char *const kBookFilter = "File di testo - comma separated values (*.csv)";

// "PPPoE ip" holds the gateway with its octets reversed: 192.168.1.10 is
// stored as "10.1.168.192". The connect dialog reads the same format.
std::uint32_t StoredTextToShownAddress(const QString &text)
{
    in_addr parsed{};
    // Parsed like inet_addr: what does not parse is 255.255.255.255.
    const std::uint32_t address = inet_aton(text.toLatin1().constData(), &parsed) != 0
                                      ? ntohl(parsed.s_addr)
                                      : 0xFFFFFFFF;
    return qbswap(address);
}

QString ShownAddressToStoredText(std::uint32_t address)
{
    // The lowest byte is written first, which reverses the order that StoredTextToShownAddress
    // applied.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg(address >> 24);
}

QString SelectedName(const QComboBox *list)
{
    // With no selection the setting is written as an empty text. Otherwise it is the item's data,
    // not its shown text.
    return list->currentIndex() < 0 ? QStringLiteral("") : list->currentData().toString();
}

QComboBox *MakeList(QWidget *parent, const DialogUnits &du, int id, int x, int y, int width, int height)
{
    auto *list = new QComboBox(parent);
    du.place(list, id, x, y, width, height);
    // The template's height is that of the open list.
    list->resize(list->width(), list->sizeHint().height());
    return list;
}

QPushButton *MakeButton(QWidget *parent, const DialogUnits &du, const QString &text, int id, int x, int y)
{
    auto *button = new QPushButton(text, parent);
    du.place(button, id, x, y, 50, 14);
    return button;
}

} // namespace

CConnsetDlg::CConnsetDlg(QWidget *parent)
    : QDialog(parent)
{
    // ApplyDialogKeys comes after CreateControls, once the controls exist, and OnInitDialog fills
    // them last.
    CreateControls();
    ApplyDialogKeys(this);
    OnInitDialog();
}

void CConnsetDlg::CreateControls()
{
    const DialogUnits du(this);
    du.setDialogSize(this, 310, 234);
    setWindowTitle(QStringLiteral("Impostazioni generali di connessione"));

    // Created in tab order; the labels and the group box follow.
    auto *ok = MakeButton(this, du, QStringLiteral("OK"), 1, 97, 213);
    ok->setDefault(true);
    auto *cancel = MakeButton(this, du, QStringLiteral("Annulla"), 2, 163, 213);
    m_editBookPath = new QLineEdit(this);
    // The path can change only through Browse or Create.
    m_editBookPath->setReadOnly(true);
    du.place(m_editBookPath, IDC_BOOK_PATH, 15, 24, 167, 12);
    auto *browse = MakeButton(this, du, QStringLiteral("Sfoglia..."), IDC_BROWSE, 190, 23);
    auto *create = MakeButton(this, du, QStringLiteral("Crea nuova"), IDC_CREATE_BOOK, 245, 23);
    m_cbPppoe = MakeList(this, du, IDC_PPPOE_LIST, 15, 57, 222, 58);
    m_btnPppoeProperties = MakeButton(this, du, QStringLiteral("Proprietà"), IDC_PPPOE_PROPERTIES, 245, 56);
    m_ipPppoeAddress = new IpAddressEdit(this);
    du.place(m_ipPppoeAddress, IDC_PPPOE_ADDRESS, 15, 89, 100, 15);
    m_editPppoePort = new QLineEdit(this);
    m_editPppoePort->setMaxLength(5);
    m_editPppoePort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), m_editPppoePort));
    du.place(m_editPppoePort, IDC_PPPOE_PORT, 130, 90, 40, 14);
    m_cbIsdn = MakeList(this, du, IDC_ISDN_LIST, 15, 126, 222, 62);
    m_btnIsdnProperties = MakeButton(this, du, QStringLiteral("Proprietà"), IDC_ISDN_PROPERTIES, 245, 125);
    m_cbAnalog = MakeList(this, du, IDC_ANALOG_LIST, 15, 157, 222, 54);
    m_btnAnalogProperties = MakeButton(this, du, QStringLiteral("Proprietà"), IDC_ANALOG_PROPERTIES, 245, 156);

    const auto label = [this, &du](const QString &text, int x, int y, int width) {
        auto *control = new QLabel(text, this);
        du.placeText(control, 0, x, y, width, 8);
    };
    label(QStringLiteral("Rubrica:"), 7, 10, 28);
    label(QStringLiteral("Indirizzo"), 15, 77, 28);
    label(QStringLiteral("Porta"), 130, 77, 18);
    label(QStringLiteral("Connessione in Accesso Remoto ISDN:"), 7, 115, 124);
    label(QStringLiteral("Connessione in Accesso Remoto analogico:"), 7, 145, 138);
    auto *group = new QGroupBox(QStringLiteral("Connessione PPPoE"), this);
    du.place(group, 0, 7, 44, 296, 66);
    group->lower();   // beneath the controls it frames, so they keep their clicks

    connect(ok, &QPushButton::clicked, this, &CConnsetDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &CConnsetDlg::OnBrowse);
    connect(create, &QPushButton::clicked, this, &CConnsetDlg::OnCreateBook);
    const std::pair<QComboBox *, QPushButton *> pairs[] = {
        {m_cbPppoe, m_btnPppoeProperties},
        {m_cbIsdn, m_btnIsdnProperties},
        {m_cbAnalog, m_btnAnalogProperties},
    };
    for (const auto &[list, button] : pairs) {
        // The button is captured by copy, because a structured binding cannot be captured in a
        // lambda before C++20.
        connect(list, &QComboBox::currentIndexChanged, button, [button = button](int index) {
            button->setEnabled(index >= 0);
        });
        connect(button, &QPushButton::clicked, this, [this, list = list]() { OnProperties(list); });
    }
}

void CConnsetDlg::OnInitDialog()
{
    // Our phonebook always has the "PPPoE" device type, so the PPPoE list
    // shows those entries on every system (older Windows offered "isdn" here).
    const QString pppoeDeviceType = QStringLiteral("PPPoE");

    QString value;
    // Only the "PPPoE ip" result is tested below, so that a missing value leaves the address field
    // blank.
    ReadSetting(value, "File");
    m_editBookPath->setText(value);

    ReadSetting(value, "PPPoE connection");
    FillRasEntryCombo(m_cbPppoe, pppoeDeviceType, value);

    if (ReadSetting(value, "PPPoE ip"))
        m_ipPppoeAddress->setAddress(StoredTextToShownAddress(value));
    else
        m_ipPppoeAddress->clear();

    ReadSetting(value, "PPPoE port");
    m_editPppoePort->setText(value);

    ReadSetting(value, "Isdn Ras connection");
    FillRasEntryCombo(m_cbIsdn, QStringLiteral("isdn"), value);
    ReadSetting(value, "Analog Ras connection");
    FillRasEntryCombo(m_cbAnalog, QStringLiteral("modem"), value);

    // The buttons are set from the selection each fill left, since the connections above were made
    // before the lists were filled.
    m_btnPppoeProperties->setEnabled(m_cbPppoe->currentIndex() >= 0);
    m_btnIsdnProperties->setEnabled(m_cbIsdn->currentIndex() >= 0);
    m_btnAnalogProperties->setEnabled(m_cbAnalog->currentIndex() >= 0);
    m_bBookCreated = false;
}

void CConnsetDlg::OnBrowse()
{
    // Only the folder of the path is used; the dialog opens there.
    const QString start = m_editBookPath->text().isEmpty() ? DefaultBookPath() : m_editBookPath->text();
    Prompt::FileRequest request;
    request.parent = this;
    request.save = false;
    request.title = QStringLiteral("Cerca file della rubrica delle connessioni");
    request.filter = QString::fromLatin1(kBookFilter);
    request.defaultSuffix = QStringLiteral("csv");
    request.initialPath = QFileInfo(start).path();
    const QString chosen = Prompt::ChooseFile(request);
    // Cancelling the file dialog keeps the current path.
    if (!chosen.isEmpty())
        m_editBookPath->setText(chosen);
}

void CConnsetDlg::OnCreateBook()
{
    const QFileInfo defaultBook(DefaultBookPath());
    // The per-user data folder exists only once something was written there;
    // make it so the dialog can start in it.
    QDir().mkpath(defaultBook.path());

    Prompt::FileRequest request;
    request.parent = this;
    request.save = true;
    request.title = QStringLiteral("Nuovo file");
    request.filter = QString::fromLatin1(kBookFilter);
    // "csv", as the filter shows: a book created as "Agenda.dat" could never
    // be found again with "Sfoglia...".
    request.defaultSuffix = QStringLiteral("csv");
    // The name is given without its extension; defaultSuffix adds ".csv".
    request.initialPath = defaultBook.path() + QLatin1Char('/') + defaultBook.completeBaseName();
    request.confirmOverwrite = true;
    const QString chosen = Prompt::ChooseFile(request);
    if (chosen.isEmpty())
        return;

    // Created empty, or emptied once the operator agreed to replace it.
    const int fd = ::open(QFile::encodeName(chosen).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        m_editBookPath->setText(chosen);
    } else {
        // errno is read at once, before any other call can change it.
        const int error = errno;
        Prompt::Message(this, QStringLiteral("File %1 non creato: errore %2").arg(chosen, QString::number(error)),
                        Prompt::Icon::None);
    }
    m_bBookCreated = true;
}

void CConnsetDlg::OnProperties(QComboBox *list)
{
    // EditRasEntry is given the shown text, whereas OK stores the item data.
    if (list->currentIndex() >= 0)
        EditRasEntry(this, list->currentText());
}

void CConnsetDlg::OnOK()
{
    const QString bookPath = m_editBookPath->text();
    // An empty path is not written, so a stored path is kept.
    if (!bookPath.isEmpty())
        WriteSetting(bookPath, "File");
    WriteSetting(SelectedName(m_cbPppoe), "PPPoE connection");
    // A blank field reads as 0 and is stored as 0.0.0.0.
    WriteSetting(ShownAddressToStoredText(m_ipPppoeAddress->address()), "PPPoE ip");
    // The port is written as typed, including an empty one.
    WriteSetting(m_editPppoePort->text(), "PPPoE port");
    WriteSetting(SelectedName(m_cbIsdn), "Isdn Ras connection");
    WriteSetting(SelectedName(m_cbAnalog), "Analog Ras connection");
    accept();
}
