// The program as shipped: its own main() (built here under another name) runs
// in a private home, offscreen, and the operator's road is walked from inside
// its modal loops: the connect dialog with the editor and the settings, the
// main window with the about box, the exit question. What each window shows
// is checked: its title as the platform shows it, the focus, the translated
// buttons; and what main() prepares: the settings' names, the locale, the
// ignored signals. Exit status 0 when all held.

#include "COrmaNivarelDlg.h"
#include "DialogUnits.h"
#include "ModalDriver.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int TessnapMain(int argc, char *argv[]);

namespace {

int g_failures = 0;
QStringList g_seen;

void Check(bool ok, const QString &what)
{
    if (!ok) {
        ++g_failures;
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
    }
}

// The title the window manager gets: the platform plugins that show titles
// (xcb, wayland) pass QWindow's title through this rule of Qt's.
struct PlatformTitle final : QPlatformWindow
{
    static QString of(const QWidget *window)
    {
        return formatWindowTitle(window->windowHandle()->title(), QStringLiteral(" \u2014 "));
    }
};

void CheckTitle(const QWidget *window, const QString &title)
{
    g_seen << title;
    Check(window->windowHandle() && window->windowHandle()->title() == title,
          QStringLiteral("QWindow title of \"%1\": \"%2\"").arg(title, window->windowHandle()->title()));
    Check(PlatformTitle::of(window) == title,
          QStringLiteral("platform title of \"%1\": \"%2\"").arg(title, PlatformTitle::of(window)));
}

bool SignalIgnored(int signal)
{
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Each modal window that comes up, in the order the operator meets them.
void Answer(QDialog *dialog)
{
    const QString title = dialog->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        // The exit question, in Italian, Yes by default.
        CheckTitle(box, QStringLiteral("Tessnap"));
        Check(box->text() == QStringLiteral("Vuoi veramente uscire dall'applicazione?"), box->text());
        const QString yes = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->text() : QString();
        Check(QString(yes).remove(u'&') == QStringLiteral("S\u00ec"), QStringLiteral("Yes button: ") + yes);
        QTest::keyClick(box, Qt::Key_Return);
    } else if (title == QStringLiteral("Connessione a sistema remoto")) {
        CheckTitle(dialog, title);
        GetDlgItemAs<QPushButton>(dialog, 20001)->click();   // "Aggiungi": the editor
        GetDlgItemAs<QPushButton>(dialog, 20000)->click();   // "Impostazioni"
        QTest::keyClick(dialog, Qt::Key_Escape);
    } else if (auto *window = qobject_cast<COrmaNivarelDlg *>(dialog)) {
        CheckTitle(window, QStringLiteral("Tessnap Ver. 1.004"));
        Check(window->focusWidget() == GetDlgItem(window, 2), QStringLiteral("focus at start not on \"Esci\""));
        const QList<QAction *> entries = window->WindowMenu()->actions();
        for (QAction *entry : entries) {
            if (entry->text().remove(u'&').startsWith(QStringLiteral("Informazioni")))
                entry->trigger();
        }
        QTest::keyClick(window, Qt::Key_Escape);   // the exit question
    } else {
        // The editor, the settings, the about box: seen, then closed.
        CheckTitle(dialog, title);
        QTest::keyClick(dialog, Qt::Key_Escape);
    }
}

void Drive()
{
    // main() has made the application by now; its event loops run this.
    Check(QCoreApplication::organizationName() == QStringLiteral("Brenvol Applications"),
          QCoreApplication::organizationName());
    Check(QCoreApplication::applicationName() == QStringLiteral("OrmaConnection"),
          QCoreApplication::applicationName());
    Check(QLocale().language() == QLocale::Italian, QStringLiteral("default locale not Italian"));
    Check(SignalIgnored(SIGXFSZ), QStringLiteral("SIGXFSZ not ignored"));
    Check(SignalIgnored(SIGPIPE), QStringLiteral("SIGPIPE not ignored"));
    new ModalAnswers(&Answer);   // lives as long as the application
}

void Start()
{
    QMetaObject::invokeMethod(qApp, &Drive, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    if (SignalIgnored(SIGXFSZ) || SignalIgnored(SIGPIPE)) {
        std::fprintf(stderr, "FAIL: signals ignored before main() ran\n");
        return 1;
    }

    const int status = TessnapMain(argc, argv);
    Check(status == 0, QStringLiteral("exit status %1").arg(status));

    // The settings went where the program's names put them.
    const QString settings =
        home.filePath(QStringLiteral("XDG_CONFIG_HOME/Brenvol Applications/OrmaConnection.conf"));
    Check(QFile::exists(settings), QStringLiteral("no settings at ") + settings);

    const QStringList expected{
        QStringLiteral("Connessione a sistema remoto"), QStringLiteral("Crea nuova connessione"),
        QStringLiteral("Impostazioni generali di connessione"), QStringLiteral("Tessnap Ver. 1.004"),
        QStringLiteral("Informazioni su Nivarel"), QStringLiteral("Tessnap")};
    Check(g_seen == expected, QStringLiteral("windows seen: ") + g_seen.join(QStringLiteral(" | ")));
    std::fprintf(stderr, "%s\n", g_failures == 0 ? "PASS" : "FAILED");
    return g_failures == 0 ? 0 : 1;
}
