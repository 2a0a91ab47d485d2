#pragma once
// The modeless progress dialog of a download. Its cancel action asks first and
// then tells the main window.

#include <QDialog>
#include <QPointer>

#include <cstdint>

class COrmaNivarelDlg;
class QProgressBar;
class QTimer;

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
    int BarValue() const;   // the position set; the bar draws it within a frame

    static constexpr int IDC_PROGRESS = 1002;
    static constexpr int DRAW_INTERVAL_MS = 40;

    QPointer<COrmaNivarelDlg> m_pOwner;

public slots:
    void reject() override;   // "Annulla", Esc and the close box

private:
    void DrawPos();

    QProgressBar *m_pBar;
    QTimer *m_pDrawTimer;
    int m_nShift = 0;
    int m_nValue = 0;   // the bar's position, drawn or about to be
};
