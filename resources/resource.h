// Resource ids of the plug-in's own resources, shared by the .rc files and the code.
#pragma once

// The shutdown prompt.
#define IDD_SHUTDOWN 1000
#define IDC_SHUTDOWN_CONTINUE 1001
#define IDC_SHUTDOWN_CANCEL 1002
#define IDC_SHUTDOWN_MESSAGE 1003
