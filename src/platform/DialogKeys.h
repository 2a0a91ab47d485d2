#pragma once
// Keys as Windows dialogs have them. Enter presses the focused push button,
// and elsewhere the dialog's default button, if it has one. Esc and the close
// box act as the cancel button (control id 2) where the dialog has one, and
// do nothing while that button is disabled.

class QDialog;

// Call once the dialog's controls exist.
void ApplyDialogKeys(QDialog *dialog);
