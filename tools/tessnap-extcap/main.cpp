// tessnap-extcap: the units of the operator's address book as capture
// interfaces of Wireshark, through its extcap interface. Wireshark lists the
// interfaces, asks for their options, then runs "--capture --fifo PATH" and
// reads the pcap stream from the fifo while the download runs; it stops us
// with SIGTERM. No password ever passes here: the dial-up ways take theirs
// from pppd's secrets.

#include "CaptureFile.h"
#include "ConnectionEntry.h"
#include "QtMessages.h"
#include "UnitBook.h"
#include "UnitFrames.h"
#include "UnitRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char PROGRAM[] = "tessnap-extcap";
const char INTERFACE_PREFIX[] = "tessnap-";

const char HELP_TEXT[] = R"(Uso: tessnap-extcap --extcap-interfaces [--extcap-version=VERSIONE]
     tessnap-extcap --extcap-interface INTERFACCIA --extcap-dlts
     tessnap-extcap --extcap-interface INTERFACCIA --extcap-config
     tessnap-extcap --extcap-interface INTERFACCIA --capture --fifo PERCORSO
                    [--way MODO] [--mode download|all|sip] [--book FILE]
Le unità dell'agenda dei collegamenti come interfacce di cattura di Wireshark
(extcap). Wireshark lo avvia da sé: non serve chiamarlo a mano.
)";

struct Options
{
    bool interfaces = false;
    bool dlts = false;
    bool config = false;
    bool capture = false;
    bool version = false;
    QString interface;
    QString fifo;
    QString way;
    QString mode = QStringLiteral("download");
    QString book;
};

void Print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

int Fail(const QString &message, int status)
{
    Print(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(PROGRAM), message));
    return status;
}

// Braces and backslashes would end or bend a field of an extcap sentence.
QString Field(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            out += QLatin1Char(' ');
        else
            out += c;
    }
    return out;
}

// The interface's name: stable for the entry and one to one with its name.
// Letters, digits, '-' and '.' stay; every other byte of its UTF-8 form
// becomes '_' and two hexadecimal digits.
QString InterfaceName(const QString &entryName)
{
    QString name = QLatin1String(INTERFACE_PREFIX);
    const QByteArray bytes = entryName.toUtf8();
    for (char byte : bytes) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
            name += QLatin1Char(static_cast<char>(c));
        else
            name += QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return name;
}

const CConnectionEntry *FindInterface(const CConnectionBook &book, const QString &interface)
{
    for (const CConnectionEntry *entry : ReachableEntries(book)) {
        if (InterfaceName(entry->m_pszName) == interface)
            return entry;
    }
    return nullptr;
}

// -1 when parsing went on, else the exit status to end with.
int ParseArguments(const QStringList &arguments, Options &options)
{
    for (int i = 1; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        QString value;
        bool inlineValue = false;
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            value = name.section(QLatin1Char('='), 1);
            name = name.section(QLatin1Char('='), 0, 0);
            inlineValue = true;
        }
        const auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments.at(++i);
            return true;
        };
        QString *target = nullptr;
        if (name == QLatin1String("--extcap-interfaces")) {
            options.interfaces = true;
        } else if (name == QLatin1String("--extcap-dlts")) {
            options.dlts = true;
        } else if (name == QLatin1String("--extcap-config")) {
            options.config = true;
        } else if (name == QLatin1String("--capture")) {
            options.capture = true;
        } else if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            Print(stdout, QString::fromUtf8(HELP_TEXT));
            return EXIT_OK;
        } else if (name == QLatin1String("--extcap-version")) {
            // With a value, Wireshark's own version: nothing to adapt to. Alone,
            // a question for ours.
            options.version = !inlineValue;
        } else if (name == QLatin1String("--extcap-interface")) {
            target = &options.interface;
        } else if (name == QLatin1String("--fifo")) {
            target = &options.fifo;
        } else if (name == QLatin1String("--way")) {
            target = &options.way;
        } else if (name == QLatin1String("--mode")) {
            target = &options.mode;
        } else if (name == QLatin1String("--book")) {
            target = &options.book;
        } else if (name == QLatin1String("--extcap-capture-filter") || name == QLatin1String("--extcap-control-in")
                   || name == QLatin1String("--extcap-control-out")) {
            // Not offered: no filter, no toolbar. Their values are skipped.
            if (!takeValue())
                return Fail(QStringLiteral("l'opzione %1 vuole un valore").arg(name), EXIT_USAGE);
        } else {
            return Fail(QStringLiteral("opzione sconosciuta: %1").arg(arguments.at(i)), EXIT_USAGE);
        }
        if (target) {
            if (!takeValue())
                return Fail(QStringLiteral("l'opzione %1 vuole un valore").arg(name), EXIT_USAGE);
            *target = value;
        }
    }
    if (!options.interfaces && !options.dlts && !options.config && !options.capture && !options.version)
        return Fail(QStringLiteral("nessuna operazione richiesta (provare --help)"), EXIT_USAGE);
    return -1;
}

void PrintVersion()
{
    Print(stdout, QStringLiteral("extcap {version=%1}{display=Unità di cattura Orma (Tessnap)}\n")
                      .arg(QStringLiteral(TESSNAP_VERSION)));
}

int ListInterfaces()
{
    PrintVersion();
    CConnectionBook book;
    QString error;
    // No book yet is no interface, not an error: Wireshark lists the others.
    if (LoadUnitBook(book, OperatorBookPath(), error)) {
        for (const CConnectionEntry *entry : ReachableEntries(book)) {
            if (AvailableModes(*entry).empty())
                continue;
            Print(stdout, QStringLiteral("interface {value=%1}{display=%2}\n")
                              .arg(InterfaceName(entry->m_pszName), Field(entry->m_pszName)));
        }
    }
    return EXIT_OK;
}

int ListConfig(const CConnectionEntry &entry, const QString &bookPath)
{
    QString text;
    text += QStringLiteral("arg {number=0}{call=--way}{display=Modo di collegamento}"
                           "{tooltip=Come raggiungere l'unità}{type=selector}{required=true}\n");
    const ConnMode preferred = DefaultMode(entry);
    for (ConnMode mode : AvailableModes(entry)) {
        text += QStringLiteral("value {arg=0}{value=%1}{display=%2}%3\n")
                    .arg(ModeKeyword(mode), ModeDisplayName(mode),
                         mode == preferred ? QStringLiteral("{default=true}") : QString());
    }
    text += QStringLiteral("arg {number=1}{call=--mode}{display=Operazione}"
                           "{tooltip=Scaricare i record memorizzati, o prima avviare la cattura}{type=radio}\n"
                           "value {arg=1}{value=download}{display=Scarica solo i record memorizzati}{default=true}\n"
                           "value {arg=1}{value=all}{display=Avvia la cattura di tutto il traffico, poi scarica}\n"
                           "value {arg=1}{value=sip}{display=Avvia la cattura della sola segnalazione SIP, poi scarica}\n");
    text += QStringLiteral("arg {number=2}{call=--book}{display=Agenda dei collegamenti}"
                           "{tooltip=Il file dell'agenda in cui cercare l'unità}{type=fileselect}{mustexist=true}"
                           "{default=%1}\n")
                .arg(Field(bookPath));
    Print(stdout, text);
    return EXIT_OK;
}

int Capture(const Options &options, const CConnectionEntry &entry)
{
    ConnMode mode = DefaultMode(entry);
    if (!options.way.isEmpty()) {
        mode = ModeFromKeyword(options.way);
        const std::vector<ConnMode> available = AvailableModes(entry);
        if (std::find(available.begin(), available.end(), mode) == available.end())
            return Fail(QStringLiteral("modo di collegamento non disponibile per l'unità \"%1\": %2")
                            .arg(entry.m_pszName, options.way),
                        EXIT_USAGE);
    }
    if (mode == CONN_NONE)
        return Fail(QStringLiteral("l'unità \"%1\" non ha modi di collegamento").arg(entry.m_pszName), EXIT_USAGE);

    UnitJob job;
    if (options.mode == QLatin1String("all"))
        job.command = CMD_CAPTURE_START;
    else if (options.mode == QLatin1String("sip"))
        job.command = CMD_CAPTURE_START_SIP;
    else if (options.mode != QLatin1String("download"))
        return Fail(QStringLiteral("operazione sconosciuta: %1").arg(options.mode), EXIT_USAGE);

    // The fifo first, so that Wireshark has its stream's header while the
    // connection is made. Opening waits for Wireshark to read; SIGTERM meanwhile
    // interrupts the open.
    UnitRunner runner(QLatin1String(PROGRAM), false, false);
    const int fd = ::open(QFile::encodeName(options.fifo).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EINTR)
            return EXIT_OK;
        return Fail(QStringLiteral("Errore apertura file %1: %2")
                        .arg(options.fifo, QString::fromLocal8Bit(std::strerror(errno))),
                    EXIT_FILE);
    }
    std::unique_ptr<CaptureFile> stream = CaptureFile::Adopt(fd);
    if (!stream || !stream->WriteHeader())
        return Fail(QStringLiteral("Errore scrittura file"), EXIT_FILE);

    job.openCaptureFile = [&stream](QString &) { return std::move(stream); };
    job.writeErrorIsStop = true;
    job.interruptIsStop = true;
    const int status = runner.Run(entry, mode, job);
    // Wireshark's stop is no failure: the stream holds whole records.
    return status == EXIT_INTERRUPTED ? EXIT_OK : status;
}

} // namespace

int main(int argc, char *argv[])
{
    // Wireshark takes whatever we write on stderr for an error of the capture.
    KeepQtMessagesQuiet(PROGRAM);
    // A reader that goes away is a failed write, not a kill.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Qt's own event dispatcher, as the window uses: it posts the download's
    // messages faster than the GLib one.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    Options options;
    const int parsed = ParseArguments(QCoreApplication::arguments(), options);
    if (parsed >= 0)
        return parsed;
    if (options.interfaces)
        return ListInterfaces();
    if (options.version && !options.dlts && !options.config && !options.capture) {
        PrintVersion();
        return EXIT_OK;
    }

    if (options.interface.isEmpty())
        return Fail(QStringLiteral("manca --extcap-interface"), EXIT_USAGE);
    if (options.dlts) {
        Print(stdout, QStringLiteral("dlt {number=1}{name=EN10MB}{display=Ethernet}\n"));
        return EXIT_OK;
    }

    const QString bookPath = options.book.isEmpty() ? OperatorBookPath() : options.book;
    CConnectionBook book;
    QString error;
    if (!LoadUnitBook(book, bookPath, error))
        return Fail(error, EXIT_FILE);
    const CConnectionEntry *entry = FindInterface(book, options.interface);
    if (!entry)
        return Fail(QStringLiteral("nessuna unità dell'agenda %1 corrisponde all'interfaccia %2")
                        .arg(bookPath, options.interface),
                    EXIT_USAGE);
    if (options.config)
        return ListConfig(*entry, bookPath);
    if (options.fifo.isEmpty())
        return Fail(QStringLiteral("manca --fifo"), EXIT_USAGE);
    return Capture(options, *entry);
}
