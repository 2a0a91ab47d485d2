#pragma once
// The pppd of a dial is recorded in the user's runtime folder until it has
// ended, so that a run of ours that ends without hanging up (killed, crashed)
// leaves a trace the next run follows. Each record says what identifies that
// very process, checked through /proc before anything is done to it.

#include <QList>
#include <QString>

// Records the running pppd of this run; false when it could not be written.
bool RecordPppd(qint64 pid, const QString &program);
// Forgets it once it has ended.
void ForgetPppd(qint64 pid);
// Hangs up each pppd that an ended run of ours left behind, leaving alone the
// pppd of a run still going and every process that is not that very pppd;
// gives the process ids it hung up.
QList<qint64> HangUpLeftPppd();
