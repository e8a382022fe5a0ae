/* One flat image: code, constants and the module's single writable object
   (the sweep table), in that order, with LinkInitEntry at its first byte.
   The code is position independent, so the image runs wherever the
   firmware loads it; the link address only names where the ELF says. */
ENTRY(LinkInitEntry)

SECTIONS
{
  . = LINKINIT_LINK_ADDRESS;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .got : { *(.got) *(.got.plt) *(.igot.plt) }
  /* Zero-initialised data stays inside the image: a loader copies the flat
     binary and nothing more. The trailing word gives the section file bytes. */
  .data : {
    *(.data .data.*)
    *(.bss .bss.*)
    *(COMMON)
    LONG(0)
  }
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
