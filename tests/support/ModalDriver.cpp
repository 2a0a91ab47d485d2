/*
 * Both helpers poll every 5 ms for the application's active modal widget, so they run inside the
 * nested loop of that dialog's exec() and can send it keys or clicks there. OnNextModal acts once
 * and then disposes of its own timer. ModalAnswers keeps polling for its whole life, records each
 * new dialog once, and answers it on a later turn of the loop.
 */
#include "ModalDriver.h"

#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QTest>

void OnNextModal(std::function<void(QDialog *)> action)
{
    QPointer<QWidget> before = QApplication::activeModalWidget();
    // The timer is parented to qApp, so it outlives this call and keeps polling until a new dialog
    // shows up.
    auto *timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, before, action]() {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog == before.data())
            return;
        // The timer is stopped before the action runs, so a tick during a nested loop inside the
        // action cannot run it a second time.
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}

ModalAnswers::ModalAnswers(Answer answer) : m_answer(std::move(answer))
{
    if (!m_answer)
        m_answer = [](QDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswers::check);
    m_timer.start();
}

QStringList ModalAnswers::texts() const
{
    QStringList result;
    for (const ShownModal &window : shown)
        result << window.text;
    return result;
}

void ModalAnswers::check()
{
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    // A dialog stays active across many 5 ms ticks, and this list keeps it from being recorded and
    // answered again.
    if (!dialog || m_handled.contains(dialog))
        return;
    m_handled << dialog;
    ShownModal window{dialog->windowTitle(), {}, QMessageBox::NoIcon, {}, {}};
    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        window.text = box->text();
        window.icon = box->icon();
        window.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        window.escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
    }
    shown << window;
    // The guard skips the answer if the dialog was destroyed before the posted call runs.
    const QPointer<QDialog> guard(dialog);
    QTimer::singleShot(0, this, [this, guard] {
        if (guard)
            m_answer(guard.data());
    });
}
