/*
 * Turns a RAS error code into an Italian message for the operator. Codes from RASERR_PPPD_EXIT + 1
 * to RASERR_PPPD_EXIT + 255 carry pppd's exit status; their text names the status and its reason.
 * The service's own codes each have a fixed text, and some of these are filled in with the limits
 * from RasErrors.h. Any other code gets a generic text.
 */
#include "RasErrors.h"
#include "RasService.h"

namespace {

// pppd(8), EXIT STATUS.
QString PppdExitReason(int status)
{
    // Statuses 1 to 21 each have a reason. Statuses 22 to 255 read as an unknown reason, and 0
    // never arrives because RasErrorText's range test leaves it out.
    switch (status) {
    case 1: return QStringLiteral("errore fatale (una chiamata di sistema essenziale è fallita o la memoria è esaurita)");
    case 2: return QStringLiteral("errore nelle opzioni (opzione sconosciuta, dispositivo inesistente o non permessa)");
    case 3: return QStringLiteral("pppd non è setuid root e l'utente non è root");
    case 4: return QStringLiteral("il kernel non supporta PPP");
    case 5: return QStringLiteral("terminato da un segnale (SIGINT, SIGTERM o SIGHUP)");
    case 6: return QStringLiteral("impossibile bloccare la porta seriale");
    case 7: return QStringLiteral("impossibile aprire la porta seriale");
    case 8: return QStringLiteral("lo script di connessione è fallito (occupato, nessuna portante o il modem non risponde)");
    case 9: return QStringLiteral("impossibile eseguire il comando pty");
    case 10: return QStringLiteral("negoziazione PPP fallita");
    case 11: return QStringLiteral("il sistema remoto non si è autenticato");
    case 12: return QStringLiteral("collegamento chiuso per inattività");
    case 13: return QStringLiteral("collegamento chiuso per il limite di durata della connessione");
    case 14: return QStringLiteral("richiamata negoziata: è attesa una chiamata in arrivo");
    case 15: return QStringLiteral("il sistema remoto non risponde alle richieste di eco");
    case 16: return QStringLiteral("il modem ha riagganciato");
    case 17: return QStringLiteral("rilevato un loopback sulla linea seriale");
    case 18: return QStringLiteral("lo script di inizializzazione è fallito");
    case 19: return QStringLiteral("autenticazione presso il sistema remoto fallita (nome utente o password errati)");
    case 20: return QStringLiteral("raggiunto il limite di traffico");
    case 21: return QStringLiteral("numero chiamante non autorizzato");
    default: return QStringLiteral("motivo sconosciuto");
    }
}

} // namespace

QString RasErrorText(std::int32_t code)
{
    // Example: 708 gives status 8 and the connect-script reason. 700 itself, and 956 and above,
    // fall through to the switch and get its default text.
    if (code > RASERR_PPPD_EXIT && code <= RASERR_PPPD_EXIT + 255) {
        const int status = code - RASERR_PPPD_EXIT;
        return QStringLiteral("pppd è terminato con lo stato %1: %2").arg(status).arg(PppdExitReason(status));
    }
    switch (code) {
    // 0 has a text of its own instead of the unknown-error default.
    case 0: return QStringLiteral("Nessun errore");
    case RASERR_ENTRY_NOT_FOUND: return QStringLiteral("La voce non esiste nella rubrica di accesso remoto");
    case RASERR_PHONEBOOK_READ: return QStringLiteral("Impossibile leggere la rubrica di accesso remoto (file danneggiato o non leggibile)");
    case RASERR_PHONEBOOK_WRITE: return QStringLiteral("Impossibile scrivere la rubrica di accesso remoto");
    case RASERR_ENTRY_EXISTS: return QStringLiteral("Esiste già una voce con questo nome nella rubrica di accesso remoto");
    case RASERR_NAME_EMPTY: return QStringLiteral("Il nome della voce è vuoto");
    // The limits come from the same constants that the entry checks enforce, so when a limit
    // changes, the message changes with it.
    case RASERR_NAME_TOO_LONG: return QStringLiteral("Nome della voce troppo lungo (al massimo %1 caratteri)").arg(RAS_MAX_ENTRY_NAME);
    case RASERR_NAME_INVALID: return QStringLiteral("Il nome della voce contiene caratteri di controllo");
    case RASERR_BAD_DEVICE_TYPE: return QStringLiteral("Tipo di dispositivo non valido (ammessi: modem, isdn, PPPoE)");
    case RASERR_BAD_DEVICE:
        return QStringLiteral("Dispositivo non valido: per modem e isdn una porta seriale come /dev/ttyUSB0, "
                              "per PPPoE un'interfaccia di rete come eth0 (al massimo %1 caratteri)").arg(RAS_MAX_DEVICE);
    case RASERR_BAD_USER: return QStringLiteral("Nome utente non valido (al massimo %1 caratteri, senza caratteri di controllo)").arg(RAS_MAX_USER_NAME);
    case RASERR_BAD_PEER:
        return QStringLiteral("Peer pppd non valido: il nome di un file in /etc/ppp/peers, fatto di lettere, cifre, . _ - "
                              "(al massimo %1 caratteri)").arg(RAS_MAX_PEER);
    case RASERR_NUMBER_TOO_LONG: return QStringLiteral("Numero di telefono o nome del servizio troppo lungo (al massimo %1 caratteri)").arg(RAS_MAX_PHONE_NUMBER);
    // The characters listed here match the dialable pattern in RasEntry::checkNumber; a change to
    // one needs the same change in the other.
    case RASERR_INVALID_NUMBER: return QStringLiteral("Numero di telefono non valido: sono ammessi solo cifre, spazi e i caratteri * # + , - / . ( ) W P T");
    case RASERR_NUMBER_MISSING: return QStringLiteral("Numero di telefono mancante");
    case RASERR_INVALID_SERVICE: return QStringLiteral("Nome del servizio PPPoE non valido (contiene caratteri di controllo)");
    case RASERR_ALREADY_CONNECTED: return QStringLiteral("Una connessione di accesso remoto è già attiva");
    case RASERR_PPPD_MISSING: return QStringLiteral("Programma pppd non trovato (installare il pacchetto ppp)");
    case RASERR_PPPD_NOT_EXECUTABLE: return QStringLiteral("Impossibile eseguire pppd: l'utente deve appartenere al gruppo dip");
    case RASERR_PPPD_CRASHED: return QStringLiteral("pppd è terminato in modo anomalo");
    case RASERR_TIMEOUT:
        // Integer division: 90000 ms is shown as 90 seconds.
        return QStringLiteral("Tempo scaduto: pppd non ha comunicato l'indirizzo remoto entro %1 secondi").arg(RAS_DIAL_TIME_LIMIT_MS / 1000);
    case RASERR_NO_REMOTE_ADDRESS: return QStringLiteral("pppd è terminato senza comunicare l'indirizzo IP remoto");
    // RasConnection::dial sets this code when the front end's pump reports that the wait was
    // abandoned.
    case RASERR_CANCELLED: return QStringLiteral("Chiamata interrotta dall'operatore");
    case RASERR_PEERS_MISSING:
        // Both peers messages tell the operator to run the root-only command again, because only
        // root writes the entry's file in /etc/ppp/peers.
        return QStringLiteral("La voce non ha ancora il suo file in /etc/ppp/peers con le opzioni che pppd accetta solo "
                              "da root: eseguire una volta, come root, \"sudo tessnap-phonebook peers NOME_VOCE\"");
    case RASERR_PEERS_OUTDATED:
        return QStringLiteral("Il file della voce in /etc/ppp/peers non corrisponde più alla voce, modificata dopo la sua "
                              "scrittura: eseguire di nuovo, come root, \"sudo tessnap-phonebook peers NOME_VOCE\"");
    case RASERR_PEERS_WRITE:
        return QStringLiteral("Impossibile scrivere o togliere il file della voce in /etc/ppp/peers "
                              "(va fatto come root, ad esempio con sudo)");
    // Any code not listed ends here, including 6xx values that have no case and RASERR_PPPD_EXIT
    // itself.
    default: return QStringLiteral("Errore di accesso remoto sconosciuto");
    }
}
