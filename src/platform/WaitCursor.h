#pragma once
// The counted hourglass: shown while the count is above zero.

namespace WaitCursor {
void Show();
void Remove();   // never below zero
int Count();
}
