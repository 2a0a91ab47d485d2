#include "RasUi.h"

#include "ModalDialog.h"
#include "Prompt.h"
#include "RasEntryDialog.h"
#include "RasErrors.h"
#include "RasPhonebook.h"
#include "RasService.h"

#include <QComboBox>

int FillRasEntryCombo(QComboBox *list, const QString &deviceType, const QString &nameToSelect)
{
    RasPhonebook phonebook;
    if (!phonebook.load())
        return -1;
    int selected = -1;
    for (const RasEntry &entry : phonebook.entries()) {
        // An entry that cannot be named in a dial is left out, and so is a
        // later entry with the name of an earlier one: a dial by that name
        // reaches the first.
        if (entry.checkName() != 0 || phonebook.find(entry.name) != &entry
            || entry.deviceType.compare(deviceType, Qt::CaseInsensitive) != 0)
            continue;
        list->addItem(entry.name, entry.name);
        if (!nameToSelect.isEmpty() && entry.name == nameToSelect)
            selected = list->count() - 1;
    }
    // A combo box selects its first item by itself.
    list->setCurrentIndex(selected);
    return 0;
}

void EditRasEntry(QWidget *owner, const QString &entryName)
{
    RasPhonebook phonebook;
    if (!phonebook.load()) {
        Prompt::Message(owner, RasErrorText(RASERR_PHONEBOOK_READ), Prompt::Icon::Stop);
        return;
    }
    const RasEntry *entry = phonebook.find(entryName);
    if (!entry) {
        Prompt::Message(owner, RasErrorText(RASERR_ENTRY_NOT_FOUND), Prompt::Icon::Stop);
        return;
    }
    ModalDialog<RasEntryDialog> dialog(owner, *entry, entry->name);
    dialog.exec();
}
