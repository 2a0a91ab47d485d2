#include "ProgressDlg.h"

#include "COrmaNivarelDlg.h"
#include "DialogKeys.h"
#include "DialogUnits.h"
#include "Prompt.h"
#include "StringTable.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

CProgressDlg::CProgressDlg(COrmaNivarelDlg *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_pOwner(owner),
      m_pBar(new QProgressBar(this)),
      m_pDrawTimer(new QTimer(this))
{
    const DialogUnits units(this);
    units.setDialogSize(this, 316, 70);
    units.place(m_pBar, IDC_PROGRESS, 29, 22, 257, 10);
    m_pBar->setTextVisible(false);
    auto *cancel = new QPushButton(QStringLiteral("Annulla"), this);
    units.place(cancel, 2, 132, 49, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &CProgressDlg::reject);
    ApplyDialogKeys(this);
    m_pDrawTimer->setSingleShot(true);
    m_pDrawTimer->setInterval(DRAW_INTERVAL_MS);
    connect(m_pDrawTimer, &QTimer::timeout, this, &CProgressDlg::DrawPos);
}

void CProgressDlg::SetRange(std::uint32_t total)
{
    m_nShift = 0;
    while ((total >> m_nShift) > 0x7FFFFFFFu)
        ++m_nShift;
    m_pBar->setRange(0, static_cast<int>(total >> m_nShift));
    m_nValue = 0;
    m_pBar->setValue(0);
}

// QProgressBar repaints at once whenever a position shows a change, which for
// a download of small records costs more than the records themselves: the bar
// draws at most once a frame, and the last position always.
void CProgressDlg::SetPos(std::uint32_t position)
{
    const int value = static_cast<int>(std::min<std::uint32_t>(position >> m_nShift, 0x7FFFFFFFu));
    m_nValue = std::min(value, m_pBar->maximum());
    if (!m_pDrawTimer->isActive())
        DrawPos();
}

void CProgressDlg::DrawPos()
{
    if (m_pBar->value() == m_nValue)
        return;
    m_pBar->setValue(m_nValue);
    m_pDrawTimer->start();
}

int CProgressDlg::BarMaximum() const
{
    return m_pBar->maximum();
}

int CProgressDlg::BarValue() const
{
    return m_nValue;
}

void CProgressDlg::reject()
{
    // The download goes on while the question is open and may end by itself:
    // then this dialog is no longer the owner's and the answer does nothing.
    const QPointer<CProgressDlg> self(this);
    const Prompt::Answer answer =
        Prompt::Message(this, LoadString(IDS_CANCEL_QUESTION), Prompt::Icon::Question, Prompt::Buttons::YesNo);
    if (answer != Prompt::Answer::Yes || !self || !m_pOwner || m_pOwner->m_pProgressDlg != this)
        return;
    m_pOwner->SendMessage(WM_DOWNLOAD_CANCEL);
}
