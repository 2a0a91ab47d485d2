/*
 * Maps each id from StringTable.h to a fixed Italian text; any other id yields an empty QString.
 */
#include "StringTable.h"

QString LoadString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX: return QStringLiteral("&Informazioni su Tessnap...");
    case IDS_CONNECT: return QStringLiteral("Connetti");
    case IDS_SOCKET_INIT_FAILED: return QStringLiteral("Inizializzazione socket di Windows non riuscita.");
    case IDS_DISCONNECT: return QStringLiteral("Disconnetti");
    case IDS_EXIT_QUESTION: return QStringLiteral("Vuoi veramente uscire dall'applicazione?");
    case IDS_DOWNLOAD_DONE:
        // The caller fills %1 with the record count through QString::arg.
        return QStringLiteral("Correttamente catturati %1 record. Operazione completata con successo.");
    case IDS_CANCEL_QUESTION: return QStringLiteral("Vuoi veramente interrompere lo scaricamento?");
    default: return QString();
    }
}
