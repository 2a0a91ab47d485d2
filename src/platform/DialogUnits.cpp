/*
 * Converts dialog-template units to pixels using bases taken once from the dialog's font, and tags
 * controls with a numeric id kept as a dynamic property, which GetDlgItem searches for among the
 * dialog's children.
 */
#include "DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace {
const char *const kControlIdProperty = "controlId";
}

DialogUnits::DialogUnits(const QWidget *dialog)
{
    const QFontMetrics metrics(dialog->font());
    // The platform's average width: that of the 52 letters, rounded.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Rounds half up: if the letters advance 364 px, 364 / 26 = 14 and (14 + 1) / 2 = 7.
    m_baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    m_baseY = metrics.height();
}

QRect DialogUnits::toPixels(int x, int y, int width, int height) const
{
    // With bases 7 and 16, a control 50 by 14 units is 350 / 4 = 87 by 224 / 8 = 28 pixels;
    // division truncates.
    return QRect(x * m_baseX / 4, y * m_baseY / 8, width * m_baseX / 4, height * m_baseY / 8);
}

QSize DialogUnits::toPixels(int width, int height) const
{
    return QSize(width * m_baseX / 4, height * m_baseY / 8);
}

void DialogUnits::place(QWidget *control, int id, int x, int y, int width, int height) const
{
    // Id 0 keeps whatever id the control already has.
    if (id != 0)
        SetControlId(control, id);
    control->setGeometry(toPixels(x, y, width, height));
}

void DialogUnits::placeText(QWidget *control, int id, int x, int y, int width, int height) const
{
    place(control, id, x, y, width, height);
    // Only widens, to the size hint; the height that place set stays.
    control->resize(qMax(control->width(), control->sizeHint().width()), control->height());
}

void DialogUnits::setDialogSize(QWidget *dialog, int width, int height) const
{
    dialog->setFixedSize(toPixels(width, height));
}

void SetControlId(QWidget *control, int id)
{
    control->setProperty(kControlIdProperty, id);
    control->setObjectName(QStringLiteral("ctl%1").arg(id));
}

int ControlId(const QWidget *control)
{
    return control->property(kControlIdProperty).toInt();
}

QWidget *GetDlgItem(const QWidget *dialog, int id)
{
    const auto children = dialog->findChildren<QWidget *>();
    for (QWidget *child : children) {
        // The validity test stops a widget with no id from matching id 0, which toInt gives for a
        // missing property.
        if (child->window() == dialog && ControlId(child) == id && child->property(kControlIdProperty).isValid())
            return child;
    }
    return nullptr;
}
