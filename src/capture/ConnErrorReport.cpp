/*
 * Turns a connection error code into an Italian message. ConnErrorText maps known codes to fixed
 * texts. ComposeConnErrorReport picks a detail by the code's category bits and reads it from the
 * global that the failing step left. It then clears that global, so a later report does not repeat
 * a stale detail.
 */
#include "ConnErrorReport.h"

#include "ConnectionState.h"
#include "RasService.h"

namespace {

QString Head(ConnResult code)
{
    // The code is printed as eight zero-padded hex digits, followed by its text in parentheses.
    // For example, code 0x12 gives "Errore 00000012 (…)".
    return QStringLiteral("Errore %1 (%2)").arg(code, 8, 16, QLatin1Char('0')).arg(ConnErrorText(code));
}

QString WithDetail(ConnResult code, const char *where, std::int32_t detail)
{
    return Head(code) + QLatin1String(where) + QString::number(detail);
}

// A platform call failed without giving a reason, or the code is not ours.
QString WithoutDetail(ConnResult code)
{
    return Head(code) + QStringLiteral(": nessun dettaglio disponibile");
}

} // namespace

QString ConnErrorText(ConnResult code)
{
    switch (code) {
    case CONNERR_SOCKET_OPEN: return QStringLiteral("Errore in apertura socket");
    case CONNERR_SOCKET_CONNECT: return QStringLiteral("Errore nella creazione del socket");
    case CONNERR_THREAD: return QStringLiteral("Errore nella creazione del thread");
    case CONNERR_EVENT_SELECT: return QStringLiteral("Errore selezione degli eventi");
    case CONNERR_RAS_DIALPARAMS: return QStringLiteral("Errore nella richiesta dei parametri di digitazione");
    case CONNERR_RAS_PROPERTIES: return QStringLiteral("Errore nella richiesta delle proprietà");
    case CONNERR_RAS_DIAL: return QStringLiteral("Errore digitazione");
    case CONNERR_RAS_PROJECTION: return QStringLiteral("Errore nella richiesta dell'indirizzo IP proiettato");
    case CONNERR_BAD_MODE: return QStringLiteral("Modalità di connessione non valida");
    case CONNERR_PPPOE: return QStringLiteral("Errore nella connessione PPPoE");
    default: return QStringLiteral("Errore inatteso");
    }
}

QString ComposeConnErrorReport(ConnResult code, std::int32_t &pppoeCode)
{
    // Categories are tested by bit and in this order, so a code carrying several category bits is
    // reported by the first one that matches.
    if (code & CONNERR_CAT_SOCKET) {
        // The programming link's error takes precedence over the configuration link's. Only the
        // reported one is cleared, so the other can still appear in a later report.
        if (g_nProgLinkError != 0) {
            const QString text = WithDetail(code, " nel socket di programmazione: ", g_nProgLinkError);
            g_nProgLinkError = 0;
            return text;
        }
        if (g_nConfLinkError != 0) {
            const QString text = WithDetail(code, " nel socket di configurazione: ", g_nConfLinkError);
            g_nConfLinkError = 0;
            return text;
        }
        return WithoutDetail(code);
    }
    if (code & CONNERR_CAT_RAS) {
        const QString text = WithDetail(code, " in accesso remoto: ", g_nRasError)
                             + QStringLiteral(" -%1-").arg(RasErrorText(g_nRasError));
        g_nRasError = 0;
        return text;
    }
    if (code & CONNERR_CAT_CONNECT) {
        // Only these two codes take their detail from pppoeCode. It is cleared only after a
        // gateway refusal, so for CONNERR_BAD_MODE it is printed and left as it was.
        if (code != CONNERR_BAD_MODE && code != CONNERR_PPPOE)
            return WithoutDetail(code);
        const QString text = WithDetail(code, " in connessione PPPoE: ", pppoeCode);
        if (code == CONNERR_PPPOE)
            pppoeCode = 0;
        return text;
    }
    return WithoutDetail(code);
}
