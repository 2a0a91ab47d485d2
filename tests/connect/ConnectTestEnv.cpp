/*
 * Builds the scaffolding the connect tests run on. ThrowawayEnv points the XDG config and data
 * folders and Qt's user-scope settings paths into its own temporary folder, so whatever one test
 * stores goes away with that object. The book helpers write and read a CRLF-terminated file at a
 * fixed name in that folder, and BookLine formats one semicolon-joined line. ExecWithin and
 * ModalWatcher drive modal dialogs from timers so that a dialog cannot block a test.
 */
#include "ConnectTestEnv.h"

#include "SettingsStore.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QSettings>

ThrowawayEnv::ThrowawayEnv()
{
    const QString config = m_dir.filePath(QStringLiteral("config"));
    // Both the XDG variables and QSettings::setPath are redirected, so settings go to the
    // temporary folder whether a reader finds them through the environment or through Qt's
    // per-format paths.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
}

void ThrowawayEnv::writeBook(const QStringList &lines) const
{
    QFile file(bookPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const QString &line : lines)
            file.write(line.toLatin1() + "\r\n");
    }
    // The path is stored even when the open failed, so the dialog still looks for the book at this
    // path.
    WriteSetting(bookPath(), "File");
}

QByteArray ThrowawayEnv::readBook() const
{
    QFile file(bookPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString BookLine(const QString &name, const QString &lanAddress, const QString &lanPort,
                 const QString &wanAddress, const QString &wanPort, const QString &isdn,
                 const QString &analog, int preferredMode)
{
    // Fields 9 to 16 are fixed fillers, so every line has 16 fields whatever is passed in.
    return QStringList{name, lanAddress, lanPort, wanAddress, wanPort, isdn, analog,
                       QString::number(preferredMode), QStringLiteral("1"), QString(), QString(),
                       QStringLiteral("0"), QString(), QStringLiteral("0"), QStringLiteral("0"),
                       QStringLiteral("0")}
        .join(QLatin1Char(';'));
}

QString Setting(const char *name)
{
    QString value;
    return ReadSetting(value, name) ? value : QString();
}

void RemoveSetting(const char *name)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenvol Applications"),
                       QStringLiteral("OrmaConnection"));
    settings.remove(QString::fromLatin1(name));
}

int ExecWithin(QDialog &dialog, int timeoutMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    // done(-1) makes exec() return -1, which matches neither QDialog::Accepted nor
    // QDialog::Rejected.
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&dialog]() { dialog.done(-1); });
    guard.start(timeoutMs);
    return dialog.exec();
}

ModalWatcher::ModalWatcher()
    : m_timer(std::make_unique<QTimer>())
{
    m_timer->setInterval(5);
    // Every 5 ms a modal dialog that is active has its title recorded and is rejected; modal
    // widgets that are not QDialogs are left alone.
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this]() {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            titles << dialog->windowTitle();
            dialog->reject();
        }
    });
    m_timer->start();
}

ModalWatcher::~ModalWatcher() = default;
