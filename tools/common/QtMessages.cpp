/*
 * Installs a process-wide Qt message handler that drops debug, info and warning messages and
 * writes critical and fatal ones to stderr as "program: message".
 */
#include "QtMessages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

const char *s_program = "";

void OnQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    const QByteArray line = QStringLiteral("%1: %2\n").arg(QLatin1String(s_program), message).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
}

} // namespace

void KeepQtMessagesQuiet(const char *program)
{
    // Only the pointer is kept, so the name must stay valid for as long as Qt can still log.
    s_program = program;
    qInstallMessageHandler(OnQtMessage);
}
