#pragma once
// Runs an action on the next modal dialog that comes up, from inside its own
// event loop, so a test can drive a real exec().

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;

// Calls action once with the first modal dialog that differs from the one
// active now. The check runs on the event loop, never by sleeping.
void OnNextModal(std::function<void(QDialog *)> action);

// One modal window as it came up.
struct ShownModal
{
    QString title;
    QString text;   // a message box's text
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString defaultButton;
    QString escapeButton;
};

// While it lives, answers every modal window that comes up, once, from that
// window's own loop: records what it shows, then runs the answer (Esc by
// default). The answer runs from a posted call, so a window it opens in turn
// is answered too.
class ModalAnswers final : public QObject
{
public:
    using Answer = std::function<void(QDialog *)>;
    explicit ModalAnswers(Answer answer = {});
    Q_DISABLE_COPY_MOVE(ModalAnswers)

    QList<ShownModal> shown;
    QStringList texts() const;

private:
    void check();

    Answer m_answer;
    QTimer m_timer;
    QList<QPointer<QDialog>> m_handled;
};
