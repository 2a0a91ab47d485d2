#include "COrmaNivarelApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <csignal>

int main(int argc, char *argv[])
{
    // A unit that goes away, or a full disk, must give an error, not end us.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // Qt's own event dispatcher posts a message about four times faster than
    // the GLib one, and a download posts two per record.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");

    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brenvol Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("OrmaConnection"));
    // No display name: the platform would add it to every window's title.
    // Message boxes name the program in their own caption.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));

    QTranslator translator;
    if (translator.load(QLocale(QLocale::Italian), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&translator);

    COrmaNivarelApp app;
    return app.InitInstance();
}
