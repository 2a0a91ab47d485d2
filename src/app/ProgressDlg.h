#pragma once
// The modeless progress dialog of a download. Its cancel action asks first and
// then tells the main window.

#include <QDialog>
#include <QPointer>

#include <cstdint>

class COrmaNivarelDlg;
class QProgressBar;

class CProgressDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CProgressDlg(COrmaNivarelDlg *owner);
    Q_DISABLE_COPY_MOVE(CProgressDlg)

    // The bar holds a signed 32-bit range, so totals up to 4 GiB are scaled.
    void SetRange(std::uint32_t total);
    void SetPos(std::uint32_t position);
    int BarMaximum() const;
    int BarValue() const;

    static constexpr int IDC_PROGRESS = 1002;

    QPointer<COrmaNivarelDlg> m_pOwner;

public slots:
    void reject() override;   // "Annulla", Esc and the close box

private:
    QProgressBar *m_pBar;
    int m_nShift = 0;
};
