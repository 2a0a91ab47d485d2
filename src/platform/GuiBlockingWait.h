#pragma once
// The windows' hook for the long blocking calls of a connect (BlockingWait):
// while a call waits, the windows repaint, their timers run and the wait
// cursor shows, so the desktop never sees a hung program; but no operator
// input and no posted window message is handled until the call has returned.
// They are held back and then handed on in the order they came, ahead of
// anything newer. Esc in the given window, or its close box, abandons the
// call that is waiting. Installed for as long as the object lives. Main
// thread only.

#include "BlockingWait.h"
#include "WindowMessages.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QEvent;
class QWidget;

class GuiBlockingWait final : public QObject
{
    Q_OBJECT
public:
    explicit GuiBlockingWait(QWidget *abandonWindow);
    ~GuiBlockingWait() override;
    Q_DISABLE_COPY_MOVE(GuiBlockingWait)

    // What the blocking calls pump: false once the operator abandoned the call.
    bool Pump();
    // The program is ending (a signal): the call waiting now, if any, gives up.
    static void AbandonCurrent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    struct Held
    {
        QPointer<QObject> receiver;          // operator input: its event
        std::unique_ptr<QEvent> event;
        HeldMessage message;                 // otherwise a posted message
    };

    bool IsAbandonRequest(QObject *watched, QEvent *event) const;
    void Release();

    static GuiBlockingWait *s_pCurrent;

    QPointer<QWidget> m_pAbandonWindow;
    GuiBlockingWait *m_pPrevious;
    BlockingWait::Hook m_previousHook;
    bool m_bPumping = false;
    bool m_bHolding = false;     // wait cursor shown, held events not yet handed on
    bool m_bAbandoned = false;
    std::vector<Held> m_held;
};
