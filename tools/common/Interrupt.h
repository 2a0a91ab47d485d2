#pragma once
// Ctrl-C, SIGTERM and SIGHUP for the command-line front ends. The signal
// handler only sets a flag and writes a byte to a pipe; the event loop reads
// the pipe and calls the handler given here, and the long blocking calls of a
// connection see the flag through their wait hook. SIGPIPE is ignored, so a
// reader that goes away shows up as a failed write. Main thread only.

#include <QObject>

#include <functional>

class QSocketNotifier;

class Interrupt final : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers and the blocking-wait hook; one instance at a time.
    explicit Interrupt(QObject *parent = nullptr);
    ~Interrupt() override;
    Q_DISABLE_COPY_MOVE(Interrupt)

    // Called from the event loop, once per arrival of a signal.
    void SetHandler(std::function<void()> handler) { m_handler = std::move(handler); }
    // True once a signal arrived.
    static bool Raised();
    // The long waits keep waiting even after a signal: for the release and
    // the hang-up, which must not be abandoned.
    void LetWaitsRun();

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    std::function<void()> m_handler;
};
