#pragma once
// What the connect tests share: a throwaway settings and data folder per test,
// book lines, and a watcher for modal dialogs that should not come up.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class QDialog;

// Points the settings, the data folder and the phonebook at a fresh
// temporary folder; set up before anything reads a setting.
class ThrowawayEnv final
{
public:
    ThrowawayEnv();
    ThrowawayEnv(const ThrowawayEnv &) = delete;
    ThrowawayEnv &operator=(const ThrowawayEnv &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString bookPath() const { return m_dir.filePath(QStringLiteral("Agenda.csv")); }
    // Writes the lines as the book file and stores its path as "File".
    void writeBook(const QStringList &lines) const;
    QByteArray readBook() const;

private:
    QTemporaryDir m_dir;
};

// One line of the book file, 16 fields.
QString BookLine(const QString &name, const QString &lanAddress, const QString &lanPort,
                 const QString &wanAddress, const QString &wanPort, const QString &isdn,
                 const QString &analog, int preferredMode);

QString Setting(const char *name);   // null when absent
void RemoveSetting(const char *name);

// Runs the dialog modally; ends it with -1 should it still run after
// timeoutMs, so that a fault fails the test instead of hanging it.
int ExecWithin(QDialog &dialog, int timeoutMs = 20000);

// Rejects every modal dialog that comes up while it lives and counts them.
class ModalWatcher final
{
public:
    ModalWatcher();
    ~ModalWatcher();
    ModalWatcher(const ModalWatcher &) = delete;
    ModalWatcher &operator=(const ModalWatcher &) = delete;

    QStringList titles;   // window titles of the dialogs seen

private:
    std::unique_ptr<QTimer> m_timer;
};
