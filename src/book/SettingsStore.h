#pragma once
// The per-user settings: string values under one key, read and written afresh
// on every call. On Linux the INI file
// ~/.config/Brenvol Applications/OrmaConnection.conf.

#include <QString>

constexpr int SETTING_MAX_BYTES = 260;   // a value this long or longer reads as absent

// Empties value, then reads it; false when the key or value is absent or too long.
bool ReadSetting(QString &value, const char *name);
// False when the value could not be stored.
bool WriteSetting(const QString &text, const char *name);

// The address book used when no "File" is set: the per-user data folder
// followed by "Agenda.csv".
QString DefaultBookPath();
