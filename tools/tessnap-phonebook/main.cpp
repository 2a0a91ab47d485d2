// tessnap-phonebook: the Remote Access phonebook from the command line, so
// that dial-up and PPPoE entries are set up without editing files.

#include "RasEntryDialog.h"
#include "RasErrors.h"
#include "RasPeers.h"
#include "RasPhonebook.h"
#include "RasService.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTextStream>

#include <memory>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Exit statuses as listed at the end of kHelp: 0 for success, 1 for a failure reported by the
// phonebook or the peers files, 2 for a command line that cannot be used.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Printed alone to stdout for --help, and after the problem text to stderr for every usage error,
// so any change to commands or options belongs here too.
const char kHelp[] =
    "Uso:\n"
    "  tessnap-phonebook list\n"
    "      Elenca le voci della rubrica di accesso remoto, una per riga, con i campi\n"
    "      separati da tabulazioni: nome, tipo, dispositivo, numero o servizio,\n"
    "      utente, gateway predefinito (sì/no), peer pppd.\n"
    "  tessnap-phonebook add\n"
    "      Apre la finestra di una nuova voce.\n"
    "  tessnap-phonebook edit NOME\n"
    "      Apre la finestra della voce NOME.\n"
    "  tessnap-phonebook delete NOME\n"
    "      Cancella la voce NOME e il suo file di /etc/ppp/peers; quando quel file\n"
    "      esiste va eseguito come root (sudo).\n"
    "  tessnap-phonebook peers NOME [--remove]\n"
    "      Da eseguire una volta come root (sudo), dopo aver creato o modificato la\n"
    "      voce: scrive, o riscrive, il file di /etc/ppp/peers con le opzioni che\n"
    "      pppd accetta solo da root (dispositivo, comando di connessione, plugin\n"
    "      PPPoE, noauth). Senza quel file la voce non si chiama. Con --remove lo\n"
    "      toglie. La voce è quella della rubrica di chi chiama sudo, o\n"
    "      dell'utente indicato con --owner UTENTE.\n"
    "  tessnap-phonebook set NOME [opzioni]\n"
    "      Crea la voce NOME o ne cambia i campi indicati, senza finestre:\n"
    "        --type TIPO        modem, isdn o PPPoE (obbligatorio per una voce nuova)\n"
    "        --device DISP      porta seriale (/dev/ttyUSB0) per modem e isdn,\n"
    "                           interfaccia di rete (eth0) per PPPoE\n"
    "        --number NUMERO    numero di telefono: cifre, spazi e * # + , - / . ( ) W P T\n"
    "                           (al massimo 128 caratteri); per PPPoE il nome del\n"
    "                           servizio, anche vuoto\n"
    "        --user UTENTE      nome utente per l'autenticazione\n"
    "        --gateway sì|no    usa il gateway predefinito sulla rete remota\n"
    "                           (viene comunque tolto a ogni chiamata)\n"
    "        --peer PEER        file di /etc/ppp/peers le cui opzioni valgono per\n"
    "                           primo (il file della voce lo richiama); \"\" per nessuno\n"
    "  tessnap-phonebook --help\n"
    "      Mostra questo aiuto.\n"
    "\n"
    "La rubrica è il file ~/.config/Brenvol Applications/Phonebook.conf. Le password\n"
    "non vi sono mai scritte: pppd le legge da /etc/ppp/pap-secrets e chap-secrets.\n"
    "Il nome di una voce ha al massimo 256 caratteri. La cartella dei file peers\n"
    "si cambia con la variabile d'ambiente TESSNAP_PPP_PEERS_DIR. Uscita: 0 riuscito,\n"
    "1 errore, 2 uso errato.\n";

// Function-local statics: each stream is built on first use and then shared by every caller, and
// its buffered text is flushed when the static is destroyed after main returns.
QTextStream &Out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &Err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Writes the problem, a blank line and the whole help text to stderr, then gives the status for
// misuse, so callers can simply return its result.
int Usage(const QString &problem)
{
    Err() << problem << "\n\n" << QString::fromUtf8(kHelp);
    return kExitUsage;
}

// Turns a Ras error code into its message through RasErrorText; the status is always 1, whatever
// the code.
int Failed(std::int32_t code)
{
    Err() << RasErrorText(code) << "\n";
    return kExitFailed;
}

// One line per entry in the order entries() yields them, with seven tab-separated fields; the
// gateway flag comes out as sì or no, the same words that set --gateway accepts.
int List()
{
    RasPhonebook phonebook;
    if (!phonebook.load())
        return Failed(RASERR_PHONEBOOK_READ);
    for (const RasEntry &entry : phonebook.entries()) {
        Out() << entry.name << '\t' << entry.deviceType << '\t' << entry.device << '\t' << entry.phoneNumber << '\t'
              << entry.userName << '\t' << (entry.remoteDefaultGateway ? QStringLiteral("sì") : QStringLiteral("no")) << '\t' << entry.peer << '\n';
    }
    return kExitOk;
}

// A new entry starts as a modem. The empty third argument is where Edit passes the entry's current
// name. The status only tells whether the dialog was accepted, so cancelling gives 1.
int Add()
{
    RasEntry entry;
    entry.deviceType = QStringLiteral("modem");
    RasEntryDialog dialog(nullptr, entry, QString());
    return dialog.exec() == QDialog::Accepted ? kExitOk : kExitFailed;
}

// The dialog gets a copy of the stored entry together with its present name.
int Edit(const QString &name)
{
    RasPhonebook phonebook;
    if (!phonebook.load())
        return Failed(RASERR_PHONEBOOK_READ);
    const RasEntry *entry = phonebook.find(name);
    if (!entry)
        return Failed(RASERR_ENTRY_NOT_FOUND);
    RasEntryDialog dialog(nullptr, *entry, entry->name);
    return dialog.exec() == QDialog::Accepted ? kExitOk : kExitFailed;
}

// Whose phonebook the command works on: root, through sudo or --owner, sets
// up the entry of another user.
struct Owner
{
    // By default the caller's real ids, with other false; FindOwner replaces them only for --owner
    // or when running as root under sudo.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    bool other = false;
};

// Order of choice: an explicit login first, then SUDO_UID when the effective uid is 0, and
// otherwise the caller unchanged. Example: sudo run by uid 1000 gives getuid 0 and SUDO_UID
// "1000", so 1000's account is used, other becomes true, and the phonebook path moves to that
// home's .config. The result is false only when the account lookup finds nothing.
bool FindOwner(const QString &login, Owner &owner)
{
    const QByteArray sudoUid = qgetenv("SUDO_UID");
    const passwd *account = nullptr;
    if (!login.isEmpty())
        account = ::getpwnam(QFile::encodeName(login).constData());
    else if (::geteuid() == 0 && !sudoUid.isEmpty())
        account = ::getpwuid(uid_t(sudoUid.toULong()));
    else
        return true;
    if (!account)
        return false;
    owner.uid = account->pw_uid;
    owner.gid = account->pw_gid;
    owner.other = owner.uid != ::getuid();
    // The phonebook lives in that user's configuration folder.
    if (owner.other)
        qputenv("XDG_CONFIG_HOME", QByteArray(account->pw_dir) + "/.config");
    return true;
}

// Root's rights are for /etc/ppp/peers only: another user's phonebook is
// written with that user's rights, so that the file stays theirs.
bool BecomeOwner(const Owner &owner)
{
    if (!owner.other)
        return true;
    // The order matters: once setuid has dropped root, the process can no longer clear its
    // supplementary groups or change its gid.
    return ::setgroups(0, nullptr) == 0 && ::setgid(owner.gid) == 0 && ::setuid(owner.uid) == 0;
}

// Like Failed, but the detail from the peers functions, when present, follows the message after a
// colon.
int FailedPeers(std::int32_t code, const QString &detail)
{
    Err() << RasErrorText(code) << (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail) << "\n";
    return kExitFailed;
}

int Delete(const QString &name, const Owner &owner)
{
    RasPhonebook phonebook;
    if (!phonebook.load())
        return Failed(RASERR_PHONEBOOK_READ);
    const RasEntry *entry = phonebook.find(name);
    if (!entry)
        return Failed(RASERR_ENTRY_NOT_FOUND);
    // The peers file first: an entry is never deleted while its file stays.
    QString detail;
    // A nonzero code means the peers file is still there; the phonebook is left untouched and the
    // user is told to retry as root.
    if (const std::int32_t code = RemoveRasPeersFile(*entry, owner.uid, &detail)) {
        FailedPeers(code, detail);
        Err() << "La voce non è stata cancellata: eseguire, come root, sudo tessnap-phonebook delete \"" << name
              << "\"\n";
        return kExitFailed;
    }
    // The rights are dropped only after the peers file is gone, because removing it may need root,
    // and from here on the process cannot regain them.
    if (!BecomeOwner(owner))
        return FailedPeers(RASERR_PHONEBOOK_WRITE, QStringLiteral("impossibile assumere i diritti dell'utente"));
    // A zero code is success; any other code is reported through RasErrorText.
    const std::int32_t code = phonebook.remove(name);
    return code ? Failed(code) : kExitOk;
}

// Never drops root, because it writes under /etc/ppp/peers; the file's name and contents depend on
// the entry and on the owner's uid.
int Peers(const QString &name, const Owner &owner, bool remove)
{
    RasEntry entry;
    entry.name = name;
    QString detail;
    if (remove) {
        // The entry may be gone already: the name alone names its file.
        const std::int32_t code = RemoveRasPeersFile(entry, owner.uid, &detail);
        // Removal does not read the phonebook at all, so it works for an entry already deleted.
        return code ? FailedPeers(code, detail) : kExitOk;
    }
    RasPhonebook phonebook;
    if (!phonebook.load())
        return Failed(RASERR_PHONEBOOK_READ);
    const RasEntry *found = phonebook.find(name);
    if (!found)
        return Failed(RASERR_ENTRY_NOT_FOUND);
    entry = *found;
    // A nonzero code from the entry's own check stops the command before any file is written.
    if (const std::int32_t code = entry.check())
        return Failed(code);
    // A file that calls itself would have pppd read it without end.
    if (entry.peer == RasPeerName(entry, owner.uid))
        return Failed(RASERR_BAD_PEER);
    // On success the path and the exact text written are echoed, so the result can be checked.
    if (const std::int32_t code = WriteRasPeersFile(entry, owner.uid, &detail))
        return FailedPeers(code, detail);
    Out() << "Scritto " << RasPeersPath(entry, owner.uid) << ":\n" << QString::fromUtf8(RasPeersText(entry, owner.uid));
    return kExitOk;
}

// Each option takes a value, with an empty description; the same objects are registered in main
// and then queried in Set.
struct SetOptions
{
    QCommandLineOption type{QStringLiteral("type"), QString(), QStringLiteral("TIPO")};
    QCommandLineOption device{QStringLiteral("device"), QString(), QStringLiteral("DISP")};
    QCommandLineOption number{QStringLiteral("number"), QString(), QStringLiteral("NUMERO")};
    QCommandLineOption user{QStringLiteral("user"), QString(), QStringLiteral("UTENTE")};
    QCommandLineOption gateway{QStringLiteral("gateway"), QString(), QStringLiteral("sì|no")};
    QCommandLineOption peer{QStringLiteral("peer"), QString(), QStringLiteral("PEER")};
};

struct PeersOptions
{
    // A plain flag without a value, unlike --owner.
    QCommandLineOption remove{QStringLiteral("remove")};
    QCommandLineOption owner{QStringLiteral("owner"), QString(), QStringLiteral("UTENTE")};
};

// Fields not given keep their stored values for an existing entry, or RasEntry's defaults for a
// new one; the name is always the one on the command line.
int Set(const QString &name, const QCommandLineParser &parser, const SetOptions &options)
{
    RasPhonebook phonebook;
    if (!phonebook.load())
        return Failed(RASERR_PHONEBOOK_READ);
    const RasEntry *existing = phonebook.find(name);
    RasEntry entry = existing ? *existing : RasEntry();
    entry.name = name;
    if (parser.isSet(options.type))
        entry.deviceType = parser.value(options.type);
    if (parser.isSet(options.device))
        entry.device = parser.value(options.device);
    if (parser.isSet(options.number))
        entry.phoneNumber = parser.value(options.number);
    if (parser.isSet(options.user))
        entry.userName = parser.value(options.user);
    if (parser.isSet(options.peer))
        entry.peer = parser.value(options.peer);
    if (parser.isSet(options.gateway)) {
        // Compared after toLower, so --gateway YES becomes "yes" and sets true; any word other
        // than si, sì, yes or no ends with status 2 before anything is saved.
        const QString value = parser.value(options.gateway).toLower();
        if (value == QLatin1String("si") || value == QStringLiteral("sì") || value == QLatin1String("yes"))
            entry.remoteDefaultGateway = true;
        else if (value == QLatin1String("no"))
            entry.remoteDefaultGateway = false;
        else
            return Usage(QStringLiteral("--gateway vuole sì oppure no"));
    }
    // An existing entry is saved under its old name, so it is replaced; a new one gets an empty
    // old name.
    const std::int32_t code = phonebook.save(entry, existing ? name : QString());
    return code ? Failed(code) : kExitOk;
}

} // namespace

int main(int argc, char *argv[])
{
    // Only the two commands that open a window need a display.
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The choice is made from argv[1] before any parsing, because the application object must
    // exist before the parser can read its arguments.
    const bool windowed = command == QLatin1String("add") || command == QLatin1String("edit");
    std::unique_ptr<QCoreApplication> app;
    if (windowed)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const SetOptions setOptions;
    const PeersOptions peersOptions;
    parser.addOption(help);
    parser.addOption(peersOptions.remove);
    parser.addOption(peersOptions.owner);
    // The set options are registered for every command, so main can reject them itself with a
    // clearer message than an unknown-option error.
    for (const QCommandLineOption *option : {&setOptions.type, &setOptions.device, &setOptions.number,
                                             &setOptions.user, &setOptions.gateway, &setOptions.peer})
        parser.addOption(*option);
    // Unknown options or missing option values end here with the parser's own message.
    if (!parser.parse(QCoreApplication::arguments()))
        return Usage(parser.errorText());
    if (parser.isSet(help)) {
        Out() << QString::fromUtf8(kHelp);
        return kExitOk;
    }

    // The command comes first: it decided above whether there is a display.
    const QStringList words = parser.positionalArguments();
    // This keeps the earlier guess honest. Example: "tessnap-phonebook --type modem set X" has
    // argv[1] "--type" but a first word of "set", so it is refused.
    if (words.isEmpty() || words.first() != command)
        return Usage(QStringLiteral("Manca il comando, che va scritto per primo"));
    const bool setCommand = command == QLatin1String("set");
    const bool anySetOption = parser.isSet(setOptions.type) || parser.isSet(setOptions.device)
        || parser.isSet(setOptions.number) || parser.isSet(setOptions.user) || parser.isSet(setOptions.gateway)
        || parser.isSet(setOptions.peer);
    if (anySetOption && !setCommand)
        return Usage(QStringLiteral("Le opzioni valgono solo per il comando set"));
    const bool peersCommand = command == QLatin1String("peers");
    if (parser.isSet(peersOptions.remove) && !peersCommand)
        return Usage(QStringLiteral("--remove vale solo per il comando peers"));
    if (parser.isSet(peersOptions.owner) && !peersCommand && command != QLatin1String("delete"))
        return Usage(QStringLiteral("--owner vale solo per i comandi peers e delete"));
    // Only these two act for another user; the others keep to the caller's
    // own phonebook, which root never writes in another's name.
    Owner owner;
    // Only peers and delete look up an owner. An absent --owner yields an empty login, which falls
    // back to the sudo rule.
    if ((peersCommand || command == QLatin1String("delete")) && !FindOwner(parser.value(peersOptions.owner), owner)) {
        Err() << "Utente sconosciuto\n";
        return kExitFailed;
    }
    // list and add take no name, so "list extra" falls through to the final usage error.
    if (command == QLatin1String("list") && words.size() == 1)
        return List();
    if (command == QLatin1String("add") && words.size() == 1)
        return Add();
    // Every command that takes a name needs exactly one; any other count, or an unknown command,
    // reaches the usage error below.
    if (words.size() == 2) {
        const QString &name = words.at(1);
        if (command == QLatin1String("edit"))
            return Edit(name);
        if (command == QLatin1String("delete"))
            return Delete(name, owner);
        if (peersCommand)
            return Peers(name, owner, parser.isSet(peersOptions.remove));
        if (setCommand)
            return Set(name, parser, setOptions);
    }
    return Usage(QStringLiteral("Comando o argomenti non validi: %1").arg(words.join(QLatin1Char(' '))));
}
