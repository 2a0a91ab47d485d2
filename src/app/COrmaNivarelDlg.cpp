#include "COrmaNivarelDlg.h"

#include "AboutDlg.h"
#include "Artwork.h"
#include "CaptureFile.h"
#include "ConnDlg.h"
#include "Connection.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "ModalDialog.h"
#include "ProgressDlg.h"
#include "Prompt.h"
#include "StringTable.h"
#include "UnitFrames.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char *const kInvalidReply = "Risposta non valida dall'unit\u00e0: operazione interrotta";

void ShowStop(QWidget *parent, const QString &text)
{
    Prompt::Message(parent, text, Prompt::Icon::Stop);
}

} // namespace

COrmaNivarelDlg::COrmaNivarelDlg()
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_pWindow(new MessageWindow([this](WindowMessage &message) { dispatch(message); }, this))
{
    setWindowTitle(QStringLiteral("Tessnap Ver. 1.004"));
    setWindowIcon(AppIcon());

    // Linux window managers own the system menu: the window carries its own
    // menu with the same entries, also on a right click.
    auto *menuBar = new QMenuBar(this);
    m_pWindowMenu = menuBar->addMenu(QStringLiteral("&Sistema"));
    m_pWindowMenu->addSeparator();
    m_pConnectAction = m_pWindowMenu->addAction(LoadString(IDS_CONNECT));
    m_pWindowMenu->addSeparator();
    QAction *about = m_pWindowMenu->addAction(LoadString(IDS_ABOUTBOX));
    connect(m_pConnectAction, &QAction::triggered, this, [this] { OnSysCommand(IDM_SYS_CONNECT); });
    connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_SYS_ABOUT); });
    auto *client = new QWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(client);

    const DialogUnits units(this);
    client->setFixedSize(units.toPixels(300, 111));
    auto *picture = new QLabel(client);
    picture->setPixmap(LogoBitmap());
    picture->setAlignment(Qt::AlignCenter);
    units.place(picture, 0, 25, 22, 130, 43);
    QPushButton *start = addButton(client, IDC_START, QStringLiteral("Avvia"), 214, 7, 79, 17);
    QPushButton *startSip = addButton(client, IDC_START_SIP, QStringLiteral("Avvia (solo SIP)"), 214, 27, 79, 17);
    QPushButton *stop = addButton(client, IDC_STOP, QStringLiteral("Termina"), 214, 47, 79, 17);
    QPushButton *capture = addButton(client, IDC_CAPTURE, QStringLiteral("Cattura..."), 214, 67, 79, 18);
    QPushButton *exit = addButton(client, IDCANCEL, QStringLiteral("Esci"), 214, 87, 79, 18);
    setTabOrder(exit, capture);
    setTabOrder(capture, start);
    setTabOrder(start, stop);
    setTabOrder(stop, startSip);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(start, &QPushButton::clicked, this, [this] { SendCaptureCommand(CMD_CAPTURE_START, PHASE_START); });
    connect(startSip, &QPushButton::clicked, this, [this] { SendCaptureCommand(CMD_CAPTURE_START_SIP, PHASE_START); });
    connect(stop, &QPushButton::clicked, this, [this] { SendCaptureCommand(CMD_CAPTURE_STOP, PHASE_STOP); });
    connect(capture, &QPushButton::clicked, this, &COrmaNivarelDlg::OnCapture);
    connect(exit, &QPushButton::clicked, this, &COrmaNivarelDlg::reject);
}

COrmaNivarelDlg::~COrmaNivarelDlg() = default;

QPushButton *COrmaNivarelDlg::addButton(QWidget *client, int id, const QString &text, int x, int y, int width,
                                         int height)
{
    auto *button = new QPushButton(text, client);
    // Enter presses the focused button; the window has no default one.
    button->setAutoDefault(true);
    DialogUnits(this).place(button, id, x, y, width, height);
    return button;
}

void COrmaNivarelDlg::OnInitDialog()
{
    ToggleConnection();
    GetDlgItem(this, IDCANCEL)->setFocus();
}

HWND COrmaNivarelDlg::GetSafeHwnd() const
{
    return m_pWindow->handle();
}

void COrmaNivarelDlg::contextMenuEvent(QContextMenuEvent *event)
{
    m_pWindowMenu->popup(event->globalPos());
}

void COrmaNivarelDlg::OnSysCommand(std::uint32_t command)
{
    switch (command & 0xFFF0) {
    case IDM_SYS_ABOUT:
        ShowAbout();
        break;
    case IDM_SYS_CONNECT:
        ToggleConnection();
        break;
    default:
        break;
    }
}

void COrmaNivarelDlg::ShowAbout()
{
    ModalDialog<CAboutDlg> about(this);
    about.exec();
}

void COrmaNivarelDlg::UpdateControls()
{
    const bool idle = m_nBusy == BUSY_IDLE;
    const bool operations = idle && g_nConnMode != CONN_NONE;
    for (int id : {IDC_CAPTURE, IDC_START, IDC_START_SIP, IDC_STOP})
        GetDlgItem(this, id)->setEnabled(operations);
    GetDlgItem(this, IDCANCEL)->setEnabled(idle);
}

void COrmaNivarelDlg::reject()
{
    // While an operation is pending "Esci" is disabled, and so are Esc and
    // the close box.
    if (!GetDlgItem(this, IDCANCEL)->isEnabled())
        return;
    if (Prompt::Message(this, LoadString(IDS_EXIT_QUESTION), Prompt::Icon::Question, Prompt::Buttons::YesNo)
        != Prompt::Answer::Yes)
        return;
    EndOperation();
    if (g_nConnMode != CONN_NONE)
        DisconnectAll();
    QDialog::reject();
}

void COrmaNivarelDlg::ToggleConnection()
{
    bool connected = false;
    if (g_nConnMode == CONN_NONE) {
        CConnDlg dialog;
        dialog.m_hNotifyWnd = GetSafeHwnd();
        dialog.m_nDataMsg = WM_UNIT_DATA;
        dialog.m_nTimeoutMsg = WM_UNIT_TIMEOUT;
        dialog.m_nHeaderVariant = 0;
        dialog.m_nPortOffset = 2;
        connected = dialog.exec() == QDialog::Accepted;
    } else {
        // Nothing can answer on a closed link: end what is pending first.
        EndOperation();
        DisconnectAll();
    }
    PostMessage(GetSafeHwnd(), WM_CONN_CHANGED, connected ? 1 : 0);
}

void COrmaNivarelDlg::OnConnChanged(std::uintptr_t connected)
{
    m_pConnectAction->setText(LoadString(connected ? IDS_DISCONNECT : IDS_CONNECT));
    UpdateControls();
}

void COrmaNivarelDlg::SendMessage(std::uint32_t message, std::uintptr_t wParam, Frame payload)
{
    WindowMessage posted{message, wParam, std::move(payload)};
    dispatch(posted);
}

void COrmaNivarelDlg::dispatch(WindowMessage &message)
{
    switch (message.message) {
    case WM_CONN_CHANGED:
        OnConnChanged(message.wParam);
        break;
    case WM_DOWNLOAD_BEGIN:
        OnDownloadBegin();
        break;
    case WM_DOWNLOAD_NEXT:
        OnDownloadNext();
        break;
    case WM_DOWNLOAD_CANCEL:
        EndOperation();
        break;
    case WM_UNIT_DATA:
        OnUnitData(message.payload);
        break;
    case WM_UNIT_TIMEOUT:
        OnUnitTimeout();
        break;
    default:
        break;
    }
}

void COrmaNivarelDlg::SendCaptureCommand(std::uint8_t command, int phase)
{
    m_nBusy = BUSY_COMMAND;
    UpdateControls();
    m_nPhase = phase;
    SendUnitCommand(g_pProgLink, command, COMMAND_TIMEOUT_MS);
}

void COrmaNivarelDlg::OnCapture()
{
    Prompt::FileRequest request;
    request.parent = this;
    request.save = true;
    request.filter = QStringLiteral("Winpcap (*.pcap)");
    request.defaultSuffix = QStringLiteral("pcap");
    request.confirmOverwrite = true;
    const QString path = Prompt::ChooseFile(request);
    if (path.isEmpty())
        return;

    m_pCaptureFile = CaptureFile::Create(path);
    if (!m_pCaptureFile) {
        ShowStop(this, QStringLiteral("Errore apertura file"));
        return;
    }
    if (!m_pCaptureFile->WriteHeader()) {
        m_pCaptureFile.reset();
        ShowStop(this, QStringLiteral("Errore scrittura file"));
        QFile::remove(path);
        return;
    }
    m_nBusy = BUSY_DOWNLOAD;
    UpdateControls();
    SendMessage(WM_DOWNLOAD_BEGIN);
}

void COrmaNivarelDlg::OnDownloadBegin()
{
    m_nPhase = PHASE_BEGIN;
    SendUnitCommand(g_pProgLink, CMD_DOWNLOAD_BEGIN, DOWNLOAD_BEGIN_TIMEOUT_MS);
}

void COrmaNivarelDlg::OnDownloadNext()
{
    m_nPhase = PHASE_NEXT;
    SendUnitCommand(g_pProgLink, CMD_DOWNLOAD_NEXT, COMMAND_TIMEOUT_MS);
}

void COrmaNivarelDlg::OnUnitData(Frame &frame)
{
    ShortReply reply;
    if (!ReadShortReply(frame, reply))
        return;
    if (reply.status != 0) {
        EndOperation();
        ShowStop(this, QStringLiteral("Errore %1 nell'esecuzione del comando").arg(static_cast<unsigned>(reply.status), 0, 16));
        return;
    }
    if (m_nBusy == BUSY_DOWNLOAD && m_nPhase == PHASE_BEGIN)
        OnDownloadTotal(reply.payload, reply.payloadSize);
    else if (m_nBusy == BUSY_DOWNLOAD && m_nPhase == PHASE_NEXT)
        OnRecord(frame, SHORT_HEADER_SIZE, reply.payloadSize);
    else if (m_nBusy == BUSY_COMMAND && (m_nPhase == PHASE_START || m_nPhase == PHASE_STOP))
        EndOperation();
}

void COrmaNivarelDlg::OnDownloadTotal(const std::uint8_t *payload, std::size_t length)
{
    if (length < 4)
        return FailDownload(QString::fromUtf8(kInvalidReply));
    m_dwTotal = ReadBigEndian32(payload);
    m_dwReceived = 0;
    m_nRecords = 0;
    if (m_dwTotal == 0) {
        EndOperation();
        Prompt::Message(this, QStringLiteral("Download completato correttamente"), Prompt::Icon::Exclamation);
        return;
    }
    // A second answer to the begin request, come before the first record was
    // asked for, takes the place of the first: still one progress dialog and
    // one request on its way.
    if (m_pProgressDlg) {
        m_pProgressDlg->SetRange(m_dwTotal);
        return;
    }
    m_pProgressDlg = new CProgressDlg(this);
    m_pProgressDlg->setWindowTitle(QStringLiteral("Scaricamento record in corso..."));
    m_pProgressDlg->SetRange(m_dwTotal);
    m_pProgressDlg->show();
    PostMessage(GetSafeHwnd(), WM_DOWNLOAD_NEXT);
}

void COrmaNivarelDlg::OnRecord(Frame &frame, std::size_t offset, std::size_t length)
{
    // A captured length other than the packet bytes that follow would leave
    // the file unreadable from this record on.
    if (length < CaptureFile::RECORD_HEADER_SIZE
        || ReadBigEndian32(frame.data() + offset + 8) != length - CaptureFile::RECORD_HEADER_SIZE)
        return FailDownload(QString::fromUtf8(kInvalidReply));
    if (!m_pCaptureFile->WriteRecord(frame.data() + offset, length))
        return FailDownload(QStringLiteral("Errore scrittura file"));
    m_dwReceived += static_cast<std::uint32_t>(length);
    m_nRecords += 1;
    if (m_pProgressDlg)
        m_pProgressDlg->SetPos(m_dwReceived);
    if (m_dwReceived < m_dwTotal) {
        PostMessage(GetSafeHwnd(), WM_DOWNLOAD_NEXT);
        return;
    }
    EndOperation();
    Prompt::Message(this, LoadString(IDS_DOWNLOAD_DONE).arg(m_nRecords), Prompt::Icon::Exclamation);
}

void COrmaNivarelDlg::FailDownload(const QString &text)
{
    EndOperation();
    ShowStop(this, text);
}

void COrmaNivarelDlg::OnUnitTimeout()
{
    EndOperation();
    ShowStop(this, QStringLiteral("Timeout scaduto: operazione interrotta"));
}

void COrmaNivarelDlg::EndOperation()
{
    m_nBusy = BUSY_IDLE;
    m_nPhase = PHASE_NONE;
    if (m_pProgressDlg) {
        m_pProgressDlg->hide();
        // Its cancel question may still be open: delete it once that returns.
        m_pProgressDlg->deleteLater();
        m_pProgressDlg = nullptr;
    }
    m_pCaptureFile.reset();
    UpdateControls();
}
