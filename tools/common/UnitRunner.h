#pragma once
// One unit's road for a command-line front end: connect in the chosen way,
// optionally send a capture command, optionally download into a capture
// file, then release the unit and hang up, whatever happened. The capture
// core does the work; this class waits for it, prints its messages and turns
// the outcome into the program's exit status. Ctrl-C or SIGTERM cancel what
// is under way: a download keeps its whole records. Main thread only.

#include "CaptureSession.h"
#include "ConnectSession.h"
#include "ProgressLine.h"

#include <QEventLoop>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class CConnectionEntry;

// Exit statuses of the command-line front ends.
enum ExitStatus : int {
    EXIT_OK = 0,
    EXIT_USAGE = 2,          // bad command line, unknown unit or way
    EXIT_CONNECTION = 3,     // the connection could not be established
    EXIT_REFUSED = 4,        // the unit refused a request or answered outside the protocol
    EXIT_TIMEOUT = 5,        // the unit did not answer in time
    EXIT_FILE = 6,           // the address book or the capture file could not be read or written
    EXIT_INTERRUPTED = 130,  // Ctrl-C, SIGTERM or SIGHUP
};

struct UnitJob
{
    // CMD_CAPTURE_START, CMD_CAPTURE_START_SIP or CMD_CAPTURE_STOP; 0 for none.
    std::uint8_t command = 0;
    // Called once connected (after the command) when a download is wanted:
    // the capture file with its header written, or null with a message.
    std::function<std::unique_ptr<CaptureFile>(QString &error)> openCaptureFile;
    // A write that fails means the reader went away (the extcap's fifo): the
    // download stops there like a cancel, and that is no error.
    bool writeErrorIsStop = false;
    // An interruption is the expected way to stop (Wireshark's SIGTERM):
    // nothing to say about it.
    bool interruptIsStop = false;
};

class UnitRunner final : public ConnectView, public CaptureView
{
public:
    // program prefixes every message; progress draws a progress line on
    // stderr; chatty also prints the messages of a success.
    UnitRunner(QString program, bool progress, bool chatty);
    ~UnitRunner() override;
    UnitRunner(const UnitRunner &) = delete;
    UnitRunner &operator=(const UnitRunner &) = delete;

    int Run(const CConnectionEntry &entry, ConnMode mode, UnitJob &job);

    // ConnectView
    void OnConnectBusy(bool busy) override;
    void OnConnectNotice(const Notice &notice) override;
    void OnConnected() override;
    // CaptureView
    void OnBusyChanged() override;
    void OnDownloadOpened(std::uint32_t total) override;
    void OnRecordWritten(std::uint32_t received, std::uint32_t total, std::int32_t records) override;
    void OnDownloadClosed() override;
    void OnOperationEnded(CaptureEnd end, const Notice &notice) override;

    // Prints "program: text" on stderr.
    void Say(const QString &text) const;

private:
    int connect(ConnectSession &session, const CConnectionEntry &entry, ConnMode mode);
    int runOperation(CaptureSession &session, const std::function<void()> &begin, const UnitJob &job);
    void onInterrupt();
    void waitFor(const std::function<bool()> &done);
    void wake();

    QString m_program;
    bool m_chatty;
    ProgressLine m_progress;

    QEventLoop *m_loop = nullptr;
    CaptureSession *m_capture = nullptr;
    bool m_connected = false;
    QStringList m_connectNotices;
    bool m_ended = false;
    CaptureEnd m_end = CaptureEnd::CommandDone;
    Notice m_endNotice;
    bool m_interrupted = false;
};
