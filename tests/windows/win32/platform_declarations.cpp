// The platform's side of declarations.h.
#include <windows.h>
#include <commdlg.h>

#define DECLARED_CONSTANTS platform_constants
#define DECLARED_RECORDS platform_records
#include "declared_tables.inc"
