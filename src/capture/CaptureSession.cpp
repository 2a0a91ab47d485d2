#include "CaptureSession.h"

#include "ConnectionState.h"
#include "UnitFrames.h"

namespace {

const char *const kInvalidReply = "Risposta non valida dall'unit\u00e0: operazione interrotta";

} // namespace

CaptureSession::CaptureSession(CaptureView &view)
    : m_view(view), m_window([this](WindowMessage &message) { dispatch(message); })
{
}

CaptureSession::~CaptureSession() = default;

HWND CaptureSession::NotifyWindow() const
{
    return m_window.handle();
}

void CaptureSession::dispatch(WindowMessage &message)
{
    switch (message.message) {
    case WM_DOWNLOAD_BEGIN:
        OnDownloadBegin();
        break;
    case WM_DOWNLOAD_NEXT:
        // Only for the download that posted it, while it runs: a request left
        // in the queue by a download that has ended would draw a reply that
        // is taken for the answer to whatever is asked next.
        if (message.wParam == m_nDownload && m_nBusy == BUSY_DOWNLOAD)
            OnDownloadNext();
        break;
    case WM_DOWNLOAD_CANCEL:
        Cancel();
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

bool CaptureSession::SendCaptureCommand(std::uint8_t command)
{
    if (m_nBusy != BUSY_IDLE)
        return false;
    m_nBusy = BUSY_COMMAND;
    m_view.OnBusyChanged();
    m_nPhase = command == CMD_CAPTURE_STOP ? PHASE_STOP : PHASE_START;
    SendUnitCommand(g_pProgLink, command, COMMAND_TIMEOUT_MS);
    return true;
}

bool CaptureSession::StartDownload(std::unique_ptr<CaptureFile> file)
{
    if (m_nBusy != BUSY_IDLE || !file)
        return false;
    m_pCaptureFile = std::move(file);
    ++m_nDownload;
    m_nBusy = BUSY_DOWNLOAD;
    m_view.OnBusyChanged();
    OnDownloadBegin();
    return true;
}

void CaptureSession::Cancel()
{
    const bool busy = m_nBusy != BUSY_IDLE;
    EndOperation();
    if (busy)
        m_view.OnOperationEnded(CaptureEnd::Cancelled, Notice());
}

void CaptureSession::OnDownloadBegin()
{
    m_nPhase = PHASE_BEGIN;
    SendUnitCommand(g_pProgLink, CMD_DOWNLOAD_BEGIN, DOWNLOAD_BEGIN_TIMEOUT_MS);
}

void CaptureSession::OnDownloadNext()
{
    m_nPhase = PHASE_NEXT;
    SendUnitCommand(g_pProgLink, CMD_DOWNLOAD_NEXT, COMMAND_TIMEOUT_MS);
}

void CaptureSession::OnUnitData(Frame &frame)
{
    m_bAskNext = false;
    HandleReply(frame);
    // The reply is handled and the record in the file: the next request
    // leaves now, without a round through the event queue.
    if (m_bAskNext)
        OnDownloadNext();
    m_bAskNext = false;
}

void CaptureSession::HandleReply(Frame &frame)
{
    ShortReply reply;
    if (!ReadShortReply(frame, reply))
        return;
    if (reply.status != 0) {
        return Finish(CaptureEnd::Refused,
                      QStringLiteral("Errore %1 nell'esecuzione del comando").arg(unsigned(reply.status), 0, 16),
                      NoticeIcon::Stop);
    }
    if (m_nBusy == BUSY_DOWNLOAD && m_nPhase == PHASE_BEGIN)
        OnDownloadTotal(reply.payload, reply.payloadSize);
    else if (m_nBusy == BUSY_DOWNLOAD && m_nPhase == PHASE_NEXT)
        OnRecord(frame.data() + SHORT_HEADER_SIZE, reply.payloadSize);
    else if (m_nBusy == BUSY_COMMAND && (m_nPhase == PHASE_START || m_nPhase == PHASE_STOP))
        Finish(CaptureEnd::CommandDone, QString(), NoticeIcon::None);
}

void CaptureSession::OnDownloadTotal(const std::uint8_t *payload, std::size_t length)
{
    if (length < 4)
        return Finish(CaptureEnd::InvalidReply, QString::fromUtf8(kInvalidReply), NoticeIcon::Stop);
    m_dwTotal = ReadBigEndian32(payload);
    m_dwReceived = 0;
    m_nRecords = 0;
    if (m_dwTotal == 0)
        return Finish(CaptureEnd::Empty, QStringLiteral("Download completato correttamente"), NoticeIcon::Exclamation);
    // A second answer to the begin request, come before the first record was
    // asked for, takes the place of the first: still one progress display and
    // one request on its way.
    // The first record is asked for by a posted message, so that such a second
    // answer, already waiting, is still taken as the answer to the begin.
    const bool second = m_bProgressOpen;
    m_bProgressOpen = true;
    m_view.OnDownloadOpened(m_dwTotal);
    if (!second)
        PostMessage(m_window.handle(), WM_DOWNLOAD_NEXT, m_nDownload);
}

void CaptureSession::OnRecord(std::uint8_t *payload, std::size_t length)
{
    // A captured length other than the packet bytes that follow would leave
    // the file unreadable from this record on.
    if (length < CaptureFile::RECORD_HEADER_SIZE
        || ReadBigEndian32(payload + 8) != length - CaptureFile::RECORD_HEADER_SIZE)
        return Finish(CaptureEnd::InvalidReply, QString::fromUtf8(kInvalidReply), NoticeIcon::Stop);
    if (!m_pCaptureFile || !m_pCaptureFile->WriteRecord(payload, length))
        return Finish(CaptureEnd::WriteError, QStringLiteral("Errore scrittura file"), NoticeIcon::Stop);
    m_dwReceived += static_cast<std::uint32_t>(length);
    m_nRecords += 1;
    m_view.OnRecordWritten(m_dwReceived, m_dwTotal, m_nRecords);
    if (m_nBusy != BUSY_DOWNLOAD)
        return;   // the front end stopped the download while it was told
    if (m_dwReceived < m_dwTotal) {
        m_bAskNext = true;
        return;
    }
    Finish(CaptureEnd::Completed,
           QStringLiteral("Correttamente catturati %1 record. Operazione completata con successo.").arg(m_nRecords),
           NoticeIcon::Exclamation);
}

void CaptureSession::OnUnitTimeout()
{
    Finish(CaptureEnd::Timeout, QStringLiteral("Timeout scaduto: operazione interrotta"), NoticeIcon::Stop);
}

// The message comes after EndOperation, so the front end is idle again when
// the operator reads it. Nothing of the session is touched afterwards: the
// front end may run a nested event loop while it shows the message.
void CaptureSession::Finish(CaptureEnd end, const QString &text, NoticeIcon icon)
{
    EndOperation();
    Notice notice;
    notice.text = text;
    notice.icon = icon;
    m_view.OnOperationEnded(end, notice);
}

void CaptureSession::EndOperation()
{
    m_nBusy = BUSY_IDLE;
    m_nPhase = PHASE_NONE;
    m_bAskNext = false;
    if (m_bProgressOpen) {
        m_bProgressOpen = false;
        m_view.OnDownloadClosed();
    }
    m_pCaptureFile.reset();
    m_view.OnBusyChanged();
}
