// The plug-in's table of CortiLoom ZR host functions and its binding.
//
// The host offers its services as plain functions that its own executable
// exports. The plug-in is not linked against the host: it keeps one function
// pointer per host function, named exactly like it, and fills them by name at
// initialisation. This header must not be included where the host functions
// themselves are defined (their names are the pointers' names); a host
// includes CLZRPluginInterface.h and CLZRHostAPI.h only.
#pragma once

#include "mapbatcher_export.h"
#include "CLZRHostAPI.h"

// The 190 pointers, one per entry of CLZR_HOST_FUNCTIONS, each declared with
// its host function's type, e.g.
//   void (*zrLogText)(const char* text);
//   int (*zrGetOpenFileName)(const char* title, const char* directory,
//                            const char* filter, char* path);
// Exported as data under their plain names. Null until InitZRAccess binds
// them; an entry whose name the host does not export stays null, so check an
// entry before calling it. Written only by InitZRAccess, read everywhere.
extern "C" {
#define CLZR_DECLARE_ENTRY(result, name, parameters) extern MAPBATCHER_EXPORT result(*name) parameters;
CLZR_HOST_FUNCTIONS(CLZR_DECLARE_ENTRY)
#undef CLZR_DECLARE_ENTRY
}

// Binds the whole table by looking each name up in the running program
// (dlopen with a null path, RTLD_LAZY; dlsym in binding order). Called by
// initPlugin, in the host's thread. False, with no message, when the program
// cannot be opened or does not export zrGetVersionOfCortiLoomZR; the other 189
// are then not looked up. An entry the lookup does not find, finds only in
// this library itself (the table's own symbol), or finds as data (a variable,
// thread-local or not, exported under the function's name), is set null. Every call
// repeats every lookup. [process-wide state]
MAPBATCHER_EXPORT bool InitZRAccess();

// True when version major.minor.sub is at least
// requiredMajor.requiredMinor.requiredSub, comparing the triples in order with
// signed integers.
MAPBATCHER_EXPORT bool checkVersionGreaterEqualVersion(int major, int minor, int sub, int requiredMajor,
                                                       int requiredMinor, int requiredSub);
