/*
 * Each Show pushes one Qt override cursor and each Remove pops one; the count keeps a surplus
 * Remove from popping a cursor it never pushed.
 */
#include "WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace WaitCursor {
namespace {
int g_count = 0;
}

void Show()
{
    ++g_count;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void Remove()
{
    if (g_count == 0)
        return;
    --g_count;
    QGuiApplication::restoreOverrideCursor();
}

int Count()
{
    return g_count;
}

} // namespace WaitCursor
