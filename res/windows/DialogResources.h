// Resource ids of the dialog program, for the resource scripts. The C++ side
// names the same numbers in app/dialog/DialogMessages.h (the view checks they agree).
#pragma once

#define IDD_RUPDATE2_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_STATUS_TEXT 1000
#define IDC_PROGRESS 1001
