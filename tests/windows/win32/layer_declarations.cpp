// The layer's side of declarations.h.
#include "win32.h"  // the layer's, from layer_api/

#define DECLARED_CONSTANTS layer_constants
#define DECLARED_RECORDS layer_records
#include "declared_tables.inc"
