/*
 * The main window builds its own menu and buttons, sends the capture commands to the session, and
 * handles the messages posted to its MessageWindow in dispatch. dispatch keeps connection changes
 * for itself and passes download and unit messages on to the session. The session reports back
 * through the CaptureView overrides: these enable the controls, run a modeless progress dialog and
 * show end notices. The capture buttons need an idle session and a connection, while "Esci" needs
 * only an idle session. OnInitDialog must run before exec, because it opens the connect dialog.
 */
#include "COrmaNivarelDlg.h"

#include "AboutDlg.h"
#include "Artwork.h"
#include "CaptureFile.h"
#include "ConnDlg.h"
#include "Connection.h"
#include "ConnectionState.h"
#include "DialogUnits.h"
#include "GuiBlockingWait.h"
#include "ModalDialog.h"
#include "ProgressDlg.h"
#include "Prompt.h"
#include "StringTable.h"
#include "UnitFrames.h"
#include "WaitCursor.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void ShowStop(QWidget *parent, const QString &text)
{
    Prompt::Message(parent, text, Prompt::Icon::Stop);
}

} // namespace

COrmaNivarelDlg::COrmaNivarelDlg()
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_session(*this),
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
    // The menu goes through OnSysCommand with ids that keep their value after its 0xFFF0 mask.
    connect(m_pConnectAction, &QAction::triggered, this, [this] { OnSysCommand(IDM_SYS_CONNECT); });
    connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_SYS_ABOUT); });
    auto *client = new QWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(client);

    const DialogUnits units(this);
    // The client area is 300 by 111 dialog units. Together with SetFixedSize below, the window is
    // that area plus the menu bar, and it cannot be resized.
    client->setFixedSize(units.toPixels(300, 111));
    auto *picture = new QLabel(client);
    picture->setPixmap(LogoBitmap());
    picture->setAlignment(Qt::AlignCenter);
    units.place(picture, 0, 25, 22, 130, 43);
    // These ids are the ones UpdateControls and OnInitDialog look up with GetDlgItem.
    QPushButton *start = addButton(client, IDC_START, QStringLiteral("Avvia"), 214, 7, 79, 17);
    QPushButton *startSip = addButton(client, IDC_START_SIP, QStringLiteral("Avvia (solo SIP)"), 214, 27, 79, 17);
    QPushButton *stop = addButton(client, IDC_STOP, QStringLiteral("Termina"), 214, 47, 79, 17);
    QPushButton *capture = addButton(client, IDC_CAPTURE, QStringLiteral("Cattura..."), 214, 67, 79, 18);
    QPushButton *exit = addButton(client, IDCANCEL, QStringLiteral("Esci"), 214, 87, 79, 18);
    // Tab order runs Esci, Cattura, Avvia, Termina, Avvia (solo SIP).
    setTabOrder(exit, capture);
    setTabOrder(capture, start);
    setTabOrder(start, stop);
    setTabOrder(stop, startSip);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(start, &QPushButton::clicked, this, [this] { SendCaptureCommand(CMD_CAPTURE_START); });
    connect(startSip, &QPushButton::clicked, this, [this] { SendCaptureCommand(CMD_CAPTURE_START_SIP); });
    connect(stop, &QPushButton::clicked, this, [this] { SendCaptureCommand(CMD_CAPTURE_STOP); });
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
    // With no connection up, this runs the connect dialog. Focus then starts on "Esci", which is
    // enabled whatever the connection state.
    ToggleConnection();
    GetDlgItem(this, IDCANCEL)->setFocus();
}

HWND COrmaNivarelDlg::GetSafeHwnd() const
{
    return m_pWindow->handle();
}

void COrmaNivarelDlg::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click anywhere opens the same menu the menu bar holds.
    m_pWindowMenu->popup(event->globalPos());
}

void COrmaNivarelDlg::OnSysCommand(std::uint32_t command)
{
    // The low four bits are masked off, so 0x0023 still selects IDM_SYS_CONNECT (0x0020). Any
    // other value does nothing.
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
    // For example, a download in progress with a connection disables all five buttons; idle and
    // disconnected leaves only "Esci" enabled.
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
    // Any answer other than Yes keeps the window open and the connection as it is.
    if (Prompt::Message(this, LoadString(IDS_EXIT_QUESTION), Prompt::Icon::Question, Prompt::Buttons::YesNo)
        != Prompt::Answer::Yes)
        return;
    // The pending operation ends before the link closes, as in ToggleConnection.
    EndOperation();
    if (g_nConnMode != CONN_NONE) {
        const GuiBlockingWait wait(nullptr);
        WaitCursor::Show();
        DisconnectAll();
        WaitCursor::Remove();
    }
    // This ends exec in InitInstance, which then runs EndSession.
    QDialog::reject();
}

void COrmaNivarelDlg::ToggleConnection()
{
    bool connected = false;
    // The same entry both connects and disconnects; the global connection mode chooses which.
    if (g_nConnMode == CONN_NONE) {
        CConnDlg dialog;
        // Unit data and timeouts go to this window's handle as WM_UNIT_DATA and WM_UNIT_TIMEOUT,
        // and dispatch forwards both to the session.
        dialog.m_hNotifyWnd = GetSafeHwnd();
        dialog.m_nDataMsg = WM_UNIT_DATA;
        dialog.m_nTimeoutMsg = WM_UNIT_TIMEOUT;
        dialog.m_nHeaderVariant = 0;
        dialog.m_nPortOffset = 2;
        // Cancelling the connect dialog leaves connected false, as a disconnect does.
        connected = dialog.exec() == QDialog::Accepted;
    } else {
        // Nothing can answer on a closed link: end what is pending first.
        EndOperation();
        // The hang-up and the link closes repaint while input and messages wait.
        const GuiBlockingWait wait(nullptr);
        WaitCursor::Show();
        DisconnectAll();
        WaitCursor::Remove();
    }
    // This is posted, not handled at once: the menu text and buttons change when the event loop
    // delivers it. From OnInitDialog that happens only once exec runs.
    PostMessage(GetSafeHwnd(), WM_CONN_CHANGED, connected ? 1 : 0);
}

void COrmaNivarelDlg::OnConnChanged(std::uintptr_t connected)
{
    // The entry offers the opposite of the current state.
    m_pConnectAction->setText(LoadString(connected ? IDS_DISCONNECT : IDS_CONNECT));
    UpdateControls();
}

void COrmaNivarelDlg::SendMessage(std::uint32_t message, std::uintptr_t wParam, Frame payload)
{
    // Skips the queue: dispatch runs before this returns.
    WindowMessage posted{message, wParam, std::move(payload)};
    dispatch(posted);
}

// The programming link notifies this window; what belongs to the capture
// commands and the download goes on to the session.
void COrmaNivarelDlg::dispatch(WindowMessage &message)
{
    // Messages not listed here are ignored.
    switch (message.message) {
    case WM_CONN_CHANGED:
        OnConnChanged(message.wParam);
        break;
    case WM_DOWNLOAD_BEGIN:
        m_session.OnDownloadBegin();
        break;
    case WM_DOWNLOAD_NEXT:
        m_session.OnDownloadNext();
        break;
    case WM_DOWNLOAD_CANCEL:
        m_session.Cancel();
        break;
    case WM_UNIT_DATA:
        m_session.OnUnitData(message.payload);
        break;
    case WM_UNIT_TIMEOUT:
        m_session.OnUnitTimeout();
        break;
    default:
        break;
    }
}

void COrmaNivarelDlg::SendCaptureCommand(std::uint8_t command)
{
    m_session.SendCaptureCommand(command);
}

void COrmaNivarelDlg::OnCapture()
{
    Prompt::FileRequest request;
    request.parent = this;
    request.save = true;
    request.filter = QStringLiteral("Winpcap (*.pcap)");
    request.defaultSuffix = QStringLiteral("pcap");
    request.confirmOverwrite = true;
    // An empty path means the operator cancelled the file chooser.
    const QString path = Prompt::ChooseFile(request);
    if (path.isEmpty())
        return;

    // A null result means the file could not be opened; nothing has been written.
    std::unique_ptr<CaptureFile> file = CaptureFile::Create(path);
    if (!file) {
        ShowStop(this, QStringLiteral("Errore apertura file"));
        return;
    }
    if (!file->WriteHeader()) {
        // The file is closed before it is removed, so the half-written file does not stay on disk.
        file.reset();
        ShowStop(this, QStringLiteral("Errore scrittura file"));
        QFile::remove(path);
        return;
    }
    // The session takes the file from here on.
    m_session.StartDownload(std::move(file));
}

void COrmaNivarelDlg::OnBusyChanged()
{
    UpdateControls();
}

void COrmaNivarelDlg::OnDownloadOpened(std::uint32_t total)
{
    // A second answer to the begin request: the same dialog, the new range.
    if (!m_pProgressDlg) {
        m_pProgressDlg = new CProgressDlg(this);
        m_pProgressDlg->setWindowTitle(QStringLiteral("Scaricamento record in corso..."));
        // SetRange also sets the position back to 0.
        m_pProgressDlg->SetRange(total);
        m_pProgressDlg->show();
        return;
    }
    m_pProgressDlg->SetRange(total);
}

void COrmaNivarelDlg::OnRecordWritten(std::uint32_t received, std::uint32_t, std::int32_t)
{
    // The pointer is null once the download has closed, so late records draw nothing.
    if (m_pProgressDlg)
        m_pProgressDlg->SetPos(received);
}

void COrmaNivarelDlg::OnDownloadClosed()
{
    if (m_pProgressDlg) {
        m_pProgressDlg->hide();
        // Its cancel question may still be open: delete it once that returns.
        m_pProgressDlg->deleteLater();
        // Clearing the pointer makes CProgressDlg::reject see that the dialog is no longer the
        // owner's, so a late Yes to its cancel question sends nothing.
        m_pProgressDlg = nullptr;
    }
}

void COrmaNivarelDlg::OnOperationEnded(CaptureEnd, const Notice &notice)
{
    // An empty notice shows nothing; a Stop notice shows with the stop icon and every other notice
    // with the exclamation icon.
    if (notice.text.isEmpty())
        return;
    Prompt::Message(this, notice.text,
                    notice.icon == NoticeIcon::Stop ? Prompt::Icon::Stop : Prompt::Icon::Exclamation);
}

void COrmaNivarelDlg::EndOperation()
{
    m_session.EndOperation();
}
