#pragma once
// A modal dialog that can go while it is open. Messages keep arriving in a
// modal loop, and one of them may delete the dialog's parent (the progress
// dialog at the end of a download), which deletes its children with it: a
// dialog on its opener's stack would then be freed twice. This one lives on
// the heap, is watched, and is deleted here only if it is still there.

#include <QDialog>
#include <QPointer>

#include <utility>

template <typename Dialog>
class ModalDialog final
{
public:
    template <typename... Args>
    explicit ModalDialog(Args &&...args) : m_dialog(new Dialog(std::forward<Args>(args)...))
    {
    }
    ~ModalDialog() { delete m_dialog.data(); }
    ModalDialog(const ModalDialog &) = delete;
    ModalDialog &operator=(const ModalDialog &) = delete;

    // The dialog's result; Rejected when it was deleted while open, which
    // counts as no answer.
    int exec()
    {
        if (!m_dialog)
            return QDialog::Rejected;
        const int result = m_dialog->exec();
        return m_dialog ? result : int(QDialog::Rejected);
    }

    // Null once the dialog has gone with its parent.
    Dialog *get() const { return m_dialog.data(); }
    Dialog *operator->() const { return m_dialog.data(); }
    explicit operator bool() const { return !m_dialog.isNull(); }

private:
    QPointer<Dialog> m_dialog;
};
