#include "COrmaNivarelApp.h"

#include "COrmaNivarelDlg.h"

int COrmaNivarelApp::InitInstance()
{
    COrmaNivarelDlg window;
    window.OnInitDialog();
    window.exec();
    return 0;
}
