#pragma once
// Lays dialogs out in dialog units, the way their templates give them:
// x * average character width / 4, y * character height / 8.

#include <QRect>
#include <QSize>
#include <QWidget>


class DialogUnits final
{
public:
    explicit DialogUnits(const QWidget *dialog);

    QRect toPixels(int x, int y, int width, int height) const;
    QSize toPixels(int width, int height) const;

    // Sets the control's id, place and size.
    void place(QWidget *control, int id, int x, int y, int width, int height) const;
    // Places a text that must be read whole: our fonts can be wider than the
    // template's, so it is widened to fit its text, never cut short.
    void placeText(QWidget *control, int id, int x, int y, int width, int height) const;
    // Makes the dialog fixed-size at the template's size.
    void setDialogSize(QWidget *dialog, int width, int height) const;

private:
    int m_baseX;
    int m_baseY;
};

// Control ids: each control of a dialog carries its template id.
void SetControlId(QWidget *control, int id);
int ControlId(const QWidget *control);
// The control with that id among the dialog's own controls (never those of a
// dialog it hosts), or nullptr.
QWidget *GetDlgItem(const QWidget *dialog, int id);
template <typename T>
T *GetDlgItemAs(const QWidget *dialog, int id)
{
    return qobject_cast<T *>(GetDlgItem(dialog, id));
}
