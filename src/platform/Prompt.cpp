/*
 * Routes each message box and file dialog through one place: when an installed script has the
 * matching callback, that callback answers; otherwise a heap-held Qt dialog is built, set up from
 * the request and run modally, and its outcome is turned into an Answer or a path.
 */
#include "Prompt.h"

#include "ModalDialog.h"

#include <QFileDialog>
#include <QMessageBox>

namespace Prompt {
namespace {

// Not owned: the caller keeps the script alive while it is installed.
Script *g_script = nullptr;

QMessageBox::Icon toQtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Stop: return QMessageBox::Critical;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    // None, like any value outside the enum, gives no icon.
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void SetScript(Script *script)
{
    g_script = script;
}

QString Title()
{
    return QStringLiteral("Tessnap");
}

Answer Message(QWidget *parent, const QString &text, Icon icon, Buttons buttons)
{
    return Message(MessageRequest{parent, text, icon, buttons, false});
}

Answer Message(const MessageRequest &request)
{
    // A script with only one callback set leaves the other kind of dialog real.
    if (g_script && g_script->onMessage)
        return g_script->onMessage(request);

    // A box deleted while open (with its parent) gives no answer: No, or Ok.
    ModalDialog<QMessageBox> box(toQtIcon(request.icon), Title(), request.text, QMessageBox::NoButton,
                                 request.parent);
    if (request.buttons == Buttons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(request.defaultNo ? QMessageBox::No : QMessageBox::Yes);
        // Esc and the close box answer No.
        box->setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box->setStandardButtons(QMessageBox::Ok);
    box.exec();
    // An Ok box answers Ok however it was closed.
    return Answer::Ok;
}

QString ChooseFile(const FileRequest &request)
{
    if (g_script && g_script->onFile)
        return g_script->onFile(request);

    ModalDialog<QFileDialog> dialog(request.parent, request.title, request.initialPath, request.filter);
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(request.defaultSuffix);
    // Asking before replacing is Qt's default; only a request that turns it off changes the
    // option.
    if (!request.confirmOverwrite)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // Cancelled, deleted while open, or accepted with nothing selected all give an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return QString();
    return dialog->selectedFiles().constFirst();
}

} // namespace Prompt
