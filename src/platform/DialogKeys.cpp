/*
 * Gives a dialog Windows-style keys: each push button belonging to the dialog itself becomes
 * auto-default, and an event filter owned by the dialog turns Esc and close requests into a click
 * of the control with id 2.
 */
#include "DialogKeys.h"

#include "DialogUnits.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace {

constexpr int ID_CANCEL = 2;

class CancelKeys final : public QObject
{
public:
    // Parented to the dialog, so the filter is deleted with it and never outlives the pointer it
    // keeps.
    explicit CancelKeys(QDialog *dialog) : QObject(dialog), m_dialog(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog)
            return false;
        const bool escape = event->type() == QEvent::KeyPress
                            && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel);
        if (!escape && event->type() != QEvent::Close)
            return false;
        // A dialog without a cancel control keeps Qt's own Esc and close handling.
        auto *cancel = qobject_cast<QAbstractButton *>(GetDlgItem(m_dialog, ID_CANCEL));
        if (!cancel)
            return false;
        // A disabled cancel button still swallows the key or close, so nothing happens.
        if (cancel->isEnabled())
            cancel->click();
        // A close the cancel action did not carry out is refused.
        if (event->type() == QEvent::Close && m_dialog->isVisible())
            event->ignore();
        return true;
    }

private:
    QDialog *m_dialog;
};

} // namespace

void ApplyDialogKeys(QDialog *dialog)
{
    // Whatever the dialog chose before: Enter presses the focused button.
    const auto buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        // Buttons of a separate window hosted inside this dialog are left alone.
        if (button->window() == dialog)
            button->setAutoDefault(true);
    }
    new CancelKeys(dialog);
}
