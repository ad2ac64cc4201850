#ifndef PLATFORM_DATA_SECTION_H_INCLUDED
#define PLATFORM_DATA_SECTION_H_INCLUDED

// Assembler directives that place what follows them in the program's
// read-only data section and go back to where the compiler was, for data
// that the assembler copies into the program from a file. Each system's
// objects name that section their own way: Windows objects call it .rdata
// and have no section stack to go back with; WebAssembly objects name a data
// section with its flags and type and need no way back (every function has a
// section of its own); ELF objects and the others call it .rodata.
//
// TARNWICK_RODATA_SECTION(name) opens the section (name tells this data
// from other data where objects keep one section per datum);
// TARNWICK_PREVIOUS_SECTION closes it. Both are string literals.

#if defined(_WIN32)
#define TARNWICK_RODATA_SECTION(name) ".section .rdata,\"dr\"\n"
#define TARNWICK_PREVIOUS_SECTION ".text\n"
#elif defined(__wasm__)
#define TARNWICK_RODATA_SECTION(name) ".section .rodata." name ",\"\",@\n"
#define TARNWICK_PREVIOUS_SECTION ""
#else
#define TARNWICK_RODATA_SECTION(name) ".section .rodata\n"
#define TARNWICK_PREVIOUS_SECTION ".previous\n"
#endif

#endif // #ifndef PLATFORM_DATA_SECTION_H_INCLUDED
