/* Identifiers shared by the shell (C++) and the resource script (kelvane.rc).
   Plain #defines only, so that both the C++ compiler and rc/windres read it. */
#ifndef KELVANE_RESOURCE_H
#define KELVANE_RESOURCE_H

/* Menu commands; IDM_DFT_DONE and IDM_DFT_FAILED have no menu item: the DFT
   job posts the one when it is done, the other when it failed, after it
   wrote its reason into g_szDftError. */
#define IDM_OPEN 50001
#define IDM_DFT 50002
#define IDM_DFT_DONE 50003
#define IDM_ABOUT 50004
#define IDM_DFT_FAILED 50005

/* About box */
#define IDC_ABOUT_OK 1000
#define IDC_STATIC (-1)

#endif
