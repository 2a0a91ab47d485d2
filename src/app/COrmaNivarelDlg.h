#pragma once
// The main window: the operator's console with the capture commands and the
// download of the captured records.

#include "CaptureSession.h"
#include "ProgressDlg.h"
#include "WindowMessages.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <memory>

class QMenu;
class QAction;
class QPushButton;

class COrmaNivarelDlg final : public QDialog, private CaptureView
{
    Q_OBJECT
public:
    COrmaNivarelDlg();
    ~COrmaNivarelDlg() override;
    Q_DISABLE_COPY_MOVE(COrmaNivarelDlg)

    enum Busy { BUSY_IDLE = CaptureSession::BUSY_IDLE, BUSY_DOWNLOAD = CaptureSession::BUSY_DOWNLOAD,
                BUSY_COMMAND = CaptureSession::BUSY_COMMAND };
    enum Phase { PHASE_NONE = CaptureSession::PHASE_NONE, PHASE_BEGIN = CaptureSession::PHASE_BEGIN,
                 PHASE_NEXT = CaptureSession::PHASE_NEXT, PHASE_START = CaptureSession::PHASE_START,
                 PHASE_STOP = CaptureSession::PHASE_STOP };

    static constexpr int IDC_CAPTURE = 1000;
    static constexpr int IDC_START = 1001;
    static constexpr int IDC_STOP = 1003;
    static constexpr int IDC_START_SIP = 1004;
    static constexpr int IDCANCEL = 2;
    static constexpr std::uint32_t IDM_SYS_ABOUT = 0x0010;
    static constexpr std::uint32_t IDM_SYS_CONNECT = 0x0020;

    // The last step before the window shows: the connection toggle, which at
    // start runs the connect dialog.
    void OnInitDialog();
    void UpdateControls();
    void EndOperation();
    void ToggleConnection();
    void OnSysCommand(std::uint32_t command);

    HWND GetSafeHwnd() const;
    // Handles a message at once, as if it had been posted and arrived.
    void SendMessage(std::uint32_t message, std::uintptr_t wParam = 0, Frame payload = {});

    QMenu *WindowMenu() const { return m_pWindowMenu; }
    QAction *ConnectAction() const { return m_pConnectAction; }

    // The capture commands and the download; the window shows what it reports.
    CaptureSession m_session;
    // The session's state, under the names the window has always used.
    std::unique_ptr<CaptureFile> &m_pCaptureFile = m_session.m_pCaptureFile;
    int &m_nBusy = m_session.m_nBusy;
    int &m_nPhase = m_session.m_nPhase;
    std::uint32_t &m_dwTotal = m_session.m_dwTotal;
    std::uint32_t &m_dwReceived = m_session.m_dwReceived;
    std::int32_t &m_nRecords = m_session.m_nRecords;
    QPointer<CProgressDlg> m_pProgressDlg;

public slots:
    void reject() override;   // "Esci", Esc and the close box

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void dispatch(WindowMessage &message);
    void OnCapture();
    void SendCaptureCommand(std::uint8_t command);
    void OnConnChanged(std::uintptr_t connected);
    void ShowAbout();

    // What the session reports.
    void OnBusyChanged() override;
    void OnDownloadOpened(std::uint32_t total) override;
    void OnRecordWritten(std::uint32_t received, std::uint32_t total, std::int32_t records) override;
    void OnDownloadClosed() override;
    void OnOperationEnded(CaptureEnd end, const Notice &notice) override;
    QPushButton *addButton(QWidget *client, int id, const QString &text, int x, int y, int width, int height);

    class MessageWindow *m_pWindow;
    QMenu *m_pWindowMenu = nullptr;
    QAction *m_pConnectAction = nullptr;
};
