/* The firmware's side of the call, as C code built with -mregparm=3 would
   make it: the block comes in here in a register, and the call through the
   header's LinkInitEntryFn must still hand it to the image on the stack. */
#include "linkinit/linkinit.h"

void CallThroughHeader(LinkInitEntryFn entry, void* host_block);

void CallThroughHeader(LinkInitEntryFn entry, void* host_block) {
  entry(host_block);
}
