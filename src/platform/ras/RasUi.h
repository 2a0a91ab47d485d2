#pragma once
// The Remote Access pieces the windows use: the entry lists of the settings
// dialog and the entry editor.

#include <QString>

class QComboBox;
class QWidget;

// Lists the entries of one device type (case-blind); 0, or -1 when the
// phonebook cannot be read. Each item's data is the entry name.
int FillRasEntryCombo(QComboBox *list, const QString &deviceType, const QString &nameToSelect);
// Opens the entry editor on the named entry, modally over owner.
void EditRasEntry(QWidget *owner, const QString &entryName);
