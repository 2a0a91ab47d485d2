// tessnap-cli: the capture unit from a shell. Lists the units of the address
// book, starts and stops their capture, downloads what they captured into a
// capture file or onto standard output. Same book, settings and phonebook as
// the window; no widget.

#include "CaptureFile.h"
#include "ConnectionEntry.h"
#include "QtMessages.h"
#include "UnitBook.h"
#include "UnitFrames.h"
#include "UnitRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char PROGRAM[] = "tessnap-cli";

// Printed unchanged to standard output for -h or --help.
const char HELP_TEXT[] = R"(Uso: tessnap-cli [OPZIONI] COMANDO [UNITÀ]
Comanda un'unità di cattura Orma dell'agenda dei collegamenti e ne scarica
i record catturati in un file pcap.

Comandi:
  list                 elenca le unità dell'agenda con i modi di collegamento
                       (quello predefinito segnato con *)
  start UNITÀ          avvia la cattura di tutto il traffico
  start-sip UNITÀ      avvia la cattura della sola segnalazione SIP
  stop UNITÀ           termina la cattura
  download -w FILE UNITÀ
                       scarica i record catturati nel file FILE (pcap);
                       con -w - li scrive sull'uscita standard

Opzioni:
  --lan, --wan, --pppoe, --isdn, --analog
                       modo di collegamento (predefinito: quello preferito
                       dell'unità, se disponibile, altrimenti il primo)
  --book FILE          usa l'agenda FILE invece di quella delle impostazioni
  -w, --write FILE     file in cui scaricare (- = uscita standard)
  -f, --force          sovrascrive un file esistente
  -h, --help           mostra questo aiuto ed esce
  --version            mostra la versione ed esce

Su un terminale lo scaricamento mostra una riga di avanzamento su stderr.
Ctrl-C o SIGTERM interrompono: il file conserva i record completi ricevuti,
l'unità viene rilasciata e la linea chiusa.

Stato di uscita:
  0    operazione riuscita
  2    riga di comando errata, unità o modo di collegamento sconosciuti
  3    collegamento non riuscito
  4    l'unità ha rifiutato la richiesta o ha risposto fuori protocollo
  5    l'unità non ha risposto in tempo
  6    errore di lettura o scrittura dell'agenda o del file di cattura
  130  interrotto (Ctrl-C, SIGTERM, SIGHUP)
)";

// haveOutput tells whether -w was given at all. mode stays CONN_NONE when no mode option is given.
struct Options
{
    QString command;
    QString unit;
    ConnMode mode = CONN_NONE;
    QString book;
    QString output;
    bool haveOutput = false;
    bool force = false;
};

// Encodes as UTF-8 and writes through stdio. Errors are not checked here; ListUnits checks ferror
// afterwards.
void Print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// Returns EXIT_USAGE so callers can return its result directly.
int Usage(const QString &message)
{
    Print(stderr, QStringLiteral("%1: %2\nProvare \"%1 --help\" per maggiori informazioni.\n")
                      .arg(QLatin1String(PROGRAM), message));
    return EXIT_USAGE;
}

void Fail(const QString &message)
{
    Print(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(PROGRAM), message));
}

// -1 when parsing went on, else the exit status to end with.
int ParseArguments(const QStringList &arguments, Options &options)
{
    // Starts at 1 to skip the program name.
    QStringList positional;
    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // After "--", a lone "-" and any word without a leading '-' are positional.
        if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            positional.append(argument);
            continue;
        }
        QString name = argument;
        QString value;
        bool inlineValue = false;
        // Only long options split at '='. "--book=x" gives name --book and value x, while "-w=x"
        // stays one unknown option.
        if (argument.startsWith(QLatin1String("--")) && argument.contains(QLatin1Char('='))) {
            name = argument.section(QLatin1Char('='), 0, 0);
            value = argument.section(QLatin1Char('='), 1);
            inlineValue = true;
        }
        // Uses the inline value if there is one; otherwise it consumes the next argument and
        // advances i. A trailing "--book" therefore fails.
        const auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments.at(++i);
            return true;
        };
        // Any long name ModeFromKeyword knows is a mode. A mode written with '=' falls through to
        // the unknown-option case.
        const ConnMode mode = name.startsWith(QLatin1String("--")) ? ModeFromKeyword(name.mid(2)) : CONN_NONE;
        if (name == QLatin1String("--")) {
            optionsEnded = true;
        } else if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            Print(stdout, QString::fromUtf8(HELP_TEXT));
            return EXIT_OK;
        } else if (name == QLatin1String("--version")) {
            Print(stdout, QStringLiteral("%1 %2\n").arg(QLatin1String(PROGRAM), QStringLiteral(TESSNAP_VERSION)));
            return EXIT_OK;
        } else if (mode != CONN_NONE && !inlineValue) {
            // Repeating the same mode is accepted; two different modes are not.
            if (options.mode != CONN_NONE && options.mode != mode)
                return Usage(QStringLiteral("indicare un solo modo di collegamento"));
            options.mode = mode;
        } else if (name == QLatin1String("--book")) {
            if (!takeValue() || value.isEmpty())
                return Usage(QStringLiteral("l'opzione --book vuole il nome di un file"));
            options.book = value;
        } else if (name == QLatin1String("-w") || name == QLatin1String("--write")) {
            if (!takeValue() || value.isEmpty())
                return Usage(QStringLiteral("l'opzione -w vuole il nome di un file o -"));
            options.output = value;
            options.haveOutput = true;
        } else if ((name == QLatin1String("-f") || name == QLatin1String("--force")) && !inlineValue) {
            options.force = true;
        } else {
            return Usage(QStringLiteral("opzione sconosciuta: %1").arg(argument));
        }
    }

    if (positional.isEmpty())
        return Usage(QStringLiteral("manca il comando"));
    // The command is the first positional wherever it stands, so "-w out.pcap download U" works.
    options.command = positional.takeFirst();
    static const QStringList commands = {QStringLiteral("list"), QStringLiteral("start"), QStringLiteral("start-sip"),
                                         QStringLiteral("stop"), QStringLiteral("download")};
    if (!commands.contains(options.command))
        return Usage(QStringLiteral("comando sconosciuto: %1").arg(options.command));
    // list refuses a unit, -w and any mode. --book and --force pass, and --force has no effect
    // there.
    if (options.command == QLatin1String("list")) {
        if (!positional.isEmpty())
            return Usage(QStringLiteral("il comando list non vuole argomenti"));
        if (options.haveOutput || options.mode != CONN_NONE)
            return Usage(QStringLiteral("il comando list non vuole -w né un modo di collegamento"));
        return -1;
    }
    if (positional.isEmpty())
        return Usage(QStringLiteral("manca il nome dell'unità"));
    if (positional.size() > 1)
        return Usage(QStringLiteral("troppi argomenti: %1").arg(positional.mid(1).join(QLatin1Char(' '))));
    options.unit = positional.first();
    if (options.command == QLatin1String("download")) {
        if (!options.haveOutput)
            return Usage(QStringLiteral("il comando download vuole -w FILE (o -w - per l'uscita standard)"));
    } else if (options.haveOutput) {
        return Usage(QStringLiteral("l'opzione -w vale solo per il comando download"));
    }
    // -1 tells main to go on.
    return -1;
}

int ListUnits(const CConnectionBook &book)
{
    // One line per reachable entry: name, a tab, then the modes separated by spaces, with the
    // default prefixed by '*', e.g. "unit\t*lan pppoe".
    for (const CConnectionEntry *entry : ReachableEntries(book)) {
        const ConnMode preferred = DefaultMode(*entry);
        QStringList ways;
        for (ConnMode mode : AvailableModes(*entry))
            ways.append((mode == preferred ? QStringLiteral("*") : QString()) + ModeKeyword(mode));
        Print(stdout, QStringLiteral("%1\t%2\n").arg(entry->m_pszName, ways.join(QLatin1Char(' '))));
    }
    std::fflush(stdout);
    // Write errors on stdout, including a closed pipe since SIGPIPE is ignored, surface only here,
    // as EXIT_FILE.
    return std::ferror(stdout) ? EXIT_FILE : EXIT_OK;
}

// The capture file, created only once the unit is connected.
std::unique_ptr<CaptureFile> OpenOutput(const Options &options, QString &error)
{
    std::unique_ptr<CaptureFile> file;
    if (options.output == QLatin1String("-")) {
        // Adopt gets a duplicate, so whatever it does with that descriptor leaves STDOUT_FILENO
        // itself open.
        const int fd = ::dup(STDOUT_FILENO);
        if (fd >= 0)
            file = CaptureFile::Adopt(fd);
        if (!file) {
            error = QStringLiteral("Errore apertura file");
            return nullptr;
        }
    } else {
        file = CaptureFile::Create(options.output);
        if (!file) {
            error = QStringLiteral("Errore apertura file %1: %2")
                        .arg(options.output, QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
    }
    // If the header write fails, the file object is released first and then a named output is
    // removed; standard output is never unlinked.
    if (!file->WriteHeader()) {
        file.reset();
        if (options.output != QLatin1String("-"))
            ::unlink(QFile::encodeName(options.output).constData());
        error = QStringLiteral("Errore scrittura file");
        return nullptr;
    }
    return file;
}

} // namespace

int main(int argc, char *argv[])
{
    // A reader that goes away is a failed write, not a kill.
    std::signal(SIGPIPE, SIG_IGN);
    // Going over the file size limit becomes a failed write rather than a kill.
    std::signal(SIGXFSZ, SIG_IGN);
    KeepQtMessagesQuiet(PROGRAM);
    // Qt's own event dispatcher, as the window uses: it posts the download's
    // messages faster than the GLib one.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    Options options;
    // Help and version come back as EXIT_OK and end here, before any book is read.
    const int parsed = ParseArguments(QCoreApplication::arguments(), options);
    if (parsed >= 0)
        return parsed;

    // --book replaces the book path taken from the settings.
    const QString bookPath = options.book.isEmpty() ? OperatorBookPath() : options.book;
    CConnectionBook book;
    QString error;
    if (!LoadUnitBook(book, bookPath, error)) {
        Fail(error);
        return EXIT_FILE;
    }
    if (options.command == QLatin1String("list"))
        return ListUnits(book);

    const CConnectionEntry *entry = book.findByName(options.unit);
    if (!entry)
        return Usage(QStringLiteral("l'unità \"%1\" non è nell'agenda %2").arg(options.unit, bookPath));
    const std::vector<ConnMode> available = AvailableModes(*entry);
    ConnMode mode = options.mode;
    // Without a mode option the entry's default is used; an explicit mode must be among
    // AvailableModes.
    if (mode == CONN_NONE) {
        mode = DefaultMode(*entry);
        if (mode == CONN_NONE)
            return Usage(QStringLiteral("l'unità \"%1\" non ha modi di collegamento").arg(options.unit));
    } else if (std::find(available.begin(), available.end(), mode) == available.end()) {
        return Usage(QStringLiteral("l'unità \"%1\" non si raggiunge con --%2").arg(options.unit, ModeKeyword(mode)));
    }

    UnitJob job;
    if (options.command == QLatin1String("start"))
        job.command = CMD_CAPTURE_START;
    else if (options.command == QLatin1String("start-sip"))
        job.command = CMD_CAPTURE_START_SIP;
    else if (options.command == QLatin1String("stop"))
        job.command = CMD_CAPTURE_STOP;
    else {
        // Pcap bytes would land on the screen, so this is refused before connecting and nothing
        // reaches the unit.
        if (options.output == QLatin1String("-")) {
            if (::isatty(STDOUT_FILENO))
                return Usage(QStringLiteral("l'uscita standard è un terminale: redirigerla su un file o un programma"));
        } else if (!options.force && QFileInfo::exists(options.output)) {
            Fail(QStringLiteral("il file %1 esiste già: usare --force per sovrascriverlo").arg(options.output));
            return EXIT_FILE;
        }
        // Captures options by reference; options lives until main returns, after Run.
        job.openCaptureFile = [&options](QString &message) { return OpenOutput(options, message); };
    }

    // Both flags follow stderr, where the progress line goes.
    const bool terminal = ::isatty(STDERR_FILENO);
    UnitRunner runner(QLatin1String(PROGRAM), terminal, terminal);
    // Run's result is the exit status.
    return runner.Run(*entry, mode, job);
}
