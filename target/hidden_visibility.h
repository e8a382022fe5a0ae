/* Forced into every module source of the target build: every declaration,
   not just every definition, is hidden, so a call or a constant's address
   goes straight to its place in the image instead of through the global
   offset table and the thunk that loads its base. */
#pragma GCC visibility push(hidden)
