#pragma once
// The capture commands and the download of the captured records, without a
// widget: one request outstanding at a time on the programming link, the
// unit's replies and the reply timeout, the capture file. A front end (the
// main window, the command line, the extcap) drives it and is told what
// happens through CaptureView. User-interface (main) thread only.

#include "CaptureFile.h"
#include "Notice.h"
#include "WindowMessages.h"

#include <cstdint>
#include <memory>

// How an operation ended.
enum class CaptureEnd {
    CommandDone,    // a capture command was carried out (no message)
    Completed,      // every announced record byte arrived
    Empty,          // the unit holds no records
    Refused,        // a reply with a non-zero status
    Timeout,        // no reply within the request's timeout
    WriteError,     // a record could not be written
    InvalidReply,   // a reply outside the frame formats
    Cancelled,      // the front end cancelled (no message)
};

class CaptureView
{
public:
    virtual ~CaptureView() = default;
    // The session went busy or idle: buttons follow.
    virtual void OnBusyChanged() = 0;
    // The unit announced the total of record bytes; a progress display opens
    // (or, for a second answer to the same request, takes the new total).
    virtual void OnDownloadOpened(std::uint32_t total) = 0;
    // One more record is in the file.
    virtual void OnRecordWritten(std::uint32_t received, std::uint32_t total, std::int32_t records) = 0;
    // The progress display closes (EndOperation of a download).
    virtual void OnDownloadClosed() = 0;
    // An operation ended; EndOperation has run, so the session is idle. The
    // notice's text is empty where nothing is to be shown.
    virtual void OnOperationEnded(CaptureEnd end, const Notice &notice) = 0;
};

class CaptureSession final
{
public:
    enum Busy { BUSY_IDLE = 0, BUSY_DOWNLOAD = 1, BUSY_COMMAND = 2 };
    enum Phase { PHASE_NONE = 0, PHASE_BEGIN = 1, PHASE_NEXT = 2, PHASE_START = 3, PHASE_STOP = 4 };

    explicit CaptureSession(CaptureView &view);
    ~CaptureSession();
    CaptureSession(const CaptureSession &) = delete;
    CaptureSession &operator=(const CaptureSession &) = delete;

    // The window the programming link notifies (WM_UNIT_DATA, WM_UNIT_TIMEOUT)
    // and the session posts its own WM_DOWNLOAD_NEXT to.
    HWND NotifyWindow() const;

    // CMD_CAPTURE_START, CMD_CAPTURE_START_SIP or CMD_CAPTURE_STOP on g_pProgLink.
    // Only when idle; false (and nothing sent) otherwise.
    bool SendCaptureCommand(std::uint8_t command);
    // Takes a capture file whose header is written and starts the download.
    // Only when idle; false (and the file closed) otherwise.
    bool StartDownload(std::unique_ptr<CaptureFile> file);
    // The operator's cancel: ends what is pending, keeping the download's
    // whole records; the last request stays unanswered.
    void Cancel();
    // Ends whatever is pending, without a message.
    void EndOperation();

    // The message handlers; what the notify window dispatches to.
    void OnDownloadBegin();
    void OnDownloadNext();
    void OnUnitData(Frame &frame);
    void OnUnitTimeout();

    int m_nBusy = BUSY_IDLE;
    int m_nPhase = PHASE_NONE;
    std::uint32_t m_dwTotal = 0;
    std::uint32_t m_dwReceived = 0;
    std::int32_t m_nRecords = 0;
    std::unique_ptr<CaptureFile> m_pCaptureFile;

private:
    void dispatch(WindowMessage &message);
    void HandleReply(Frame &frame);
    void OnDownloadTotal(const std::uint8_t *payload, std::size_t length);
    void OnRecord(std::uint8_t *payload, std::size_t length);
    void Finish(CaptureEnd end, const QString &text, NoticeIcon icon);

    CaptureView &m_view;
    bool m_bProgressOpen = false;   // between OnDownloadOpened and OnDownloadClosed
    bool m_bAskNext = false;        // a record was written and more are announced
    std::uintptr_t m_nDownload = 0; // downloads started, names the current one
    MessageWindow m_window;
};
