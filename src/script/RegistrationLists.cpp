// The registration lists that no subsystem fills yet. A list moves to the file of the
// subsystem that implements its functions when that subsystem is built.
#include "script/Registration.h"

#define MERVIX_EMPTY_LIST(name) const luaL_Reg name[] = {{nullptr, nullptr}}

MERVIX_EMPTY_LIST(Osk_meta);
MERVIX_EMPTY_LIST(Osk_func);
MERVIX_EMPTY_LIST(Tovrin_meta);
MERVIX_EMPTY_LIST(Dasok_meta);
