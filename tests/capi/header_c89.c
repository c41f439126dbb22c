/* The interface's header compiles as C89 with every warning an error: the
   build compiles this file alone. */
#include "ratescope.h"

int rs_header_compiles_as_c89(void);
int rs_header_compiles_as_c89(void) { return RS_OK; }
