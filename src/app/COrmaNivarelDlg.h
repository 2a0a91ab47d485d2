#pragma once
// The main window: the operator's console with the capture commands and the
// download of the captured records.

#include "ProgressDlg.h"
#include "WindowMessages.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <memory>

class CaptureFile;
class QMenu;
class QAction;
class QPushButton;

class COrmaNivarelDlg final : public QDialog
{
    Q_OBJECT
public:
    COrmaNivarelDlg();
    ~COrmaNivarelDlg() override;
    Q_DISABLE_COPY_MOVE(COrmaNivarelDlg)

    enum Busy { BUSY_IDLE = 0, BUSY_DOWNLOAD = 1, BUSY_COMMAND = 2 };
    enum Phase { PHASE_NONE = 0, PHASE_BEGIN = 1, PHASE_NEXT = 2, PHASE_START = 3, PHASE_STOP = 4 };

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

    std::unique_ptr<CaptureFile> m_pCaptureFile;
    int m_nBusy = BUSY_IDLE;
    int m_nPhase = PHASE_NONE;
    std::uint32_t m_dwTotal = 0;
    std::uint32_t m_dwReceived = 0;
    std::int32_t m_nRecords = 0;
    QPointer<CProgressDlg> m_pProgressDlg;

public slots:
    void reject() override;   // "Esci", Esc and the close box

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void dispatch(WindowMessage &message);
    void OnCapture();
    void SendCaptureCommand(std::uint8_t command, int phase);
    void OnDownloadBegin();
    void OnDownloadNext();
    void OnUnitData(Frame &frame);
    void OnUnitTimeout();
    void OnConnChanged(std::uintptr_t connected);
    void OnRecord(Frame &frame, std::size_t offset, std::size_t length);
    void OnDownloadTotal(const std::uint8_t *payload, std::size_t length);
    void FailDownload(const QString &text);
    void ShowAbout();
    QPushButton *addButton(QWidget *client, int id, const QString &text, int x, int y, int width, int height);

    class MessageWindow *m_pWindow;
    QMenu *m_pWindowMenu = nullptr;
    QAction *m_pConnectAction = nullptr;
};
