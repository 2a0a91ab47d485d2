#include "SettingsStore.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace {

// A fresh store on every call: nothing is cached between reads and writes.
// The native format is the INI file named above on Linux and the registry key
// of the Windows program on Windows. Only the user's own values count, not the
// system-wide fallbacks.
std::unique_ptr<QSettings> OpenSettings()
{
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("Brenvol Applications"),
                                                QStringLiteral("OrmaConnection"));
    settings->setFallbacksEnabled(false);
    return settings;
}

} // namespace

bool ReadSetting(QString &value, const char *name)
{
    value.clear();
    const auto settings = OpenSettings();
    const QString key = QString::fromLatin1(name);
    if (!settings->contains(key))
        return false;
    const QVariant stored = settings->value(key);
    // An unquoted value with commas, as a hand-edited file may hold, comes
    // back as a list: join it again.
    const QString text = stored.typeId() == QMetaType::QStringList
                             ? stored.toStringList().join(u',')
                             : stored.toString();
    // The limit counts the terminating zero of the stored text.
    if (text.toUtf8().size() + 1 > SETTING_MAX_BYTES)
        return false;
    value = text.isNull() ? QStringLiteral("") : text;
    return true;
}

bool WriteSetting(const QString &text, const char *name)
{
    const auto settings = OpenSettings();
    settings->setValue(QString::fromLatin1(name), text);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QString DefaultBookPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Agenda.csv"));
}
