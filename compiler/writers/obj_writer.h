// One compiled item written to files of its own: an interface object of a
// loaded segment (a datasource, or a control class) as source text or as
// C, the way a class is handed to a C support library.
//
// Formats: 2 the interface language (file "<name>.tsf"), 4 C, any other
// object text ("<name>.cod"). The text formats write the object's block as
// the interface source emitter writes it (emit_interface.h). C writes two
// files, each named by the object's name cut to 8 characters:
//
//   name.h   #ifndef PEL_<name>_H ... #endif around it all, the base
//            class's header included first
//            typedef struct {
//               t<base> <base>;              the base class's record first
//                                            (a root class: the support
//                                            library's tControl Control)
//               <C type> <member>[n];        each variable member
//               int (*<method>)(void*);      each method the class adds
//            } t<class>;                     (prototype and K&R forms
//            the constructor's prototype     under FPROTOTYPE)
//            #define Get<class><property>(x) <access>(Properties+<offset>)
//                                            one per property of its table;
//                                            the control record's own words
//                                            through ((tControl*)This)
//   name.c   the prologue (#define ...FUNC, the support headers, a header
//            per interface of the loaded segments), the base class's and
//            its own header, #define This ((t<class>*)(<class>)); then,
//            before the first method, prototypes of the methods, the jump
//            table (one slot per operation of the interface named as the
//            class: the method of that name, or NULL) and the constructor
//
// C types of members by the variable's type code: a string "unsigned char*",
// real "float", integer and a data type's value "int", code, money and
// date "LONG", dataset "void *", constant list, screen and bitmap
// "unsigned char*", variable "LONG *".
//
// The generated C names a support library (Platform.h, Screen.h, getmem,
// getsng16, getsng32, BinaryFlag, GUIipointer, GUIitext, GUIvaddr,
// BASEbmap, JMPcount, tScreen, tControl, LONG) that is not part of this
// program. Names cut to 8 characters may collide.
//
// A procedure (kind 2, `item` its symbol index): in the text formats the
// block the statement lister writes ("DEFINE PROCEDURE name", its
// parameters, its body, "END"), which compiles back; in C ("<name>.c") the
// prologue and the procedure as a function:
//
//   #ifdef FPROTOTYPE
//   [static ]void name([void* <class>,]<C type> <parameter>,...)  "(void)"
//   #else                                                         for none
//   [static ]void name([<class>,]<parameter>,...)
//   [void* <class>;] <C type> <parameter>; ...
//   #endif
//   { the body as the lister writes it in C mode }
//
// A procedure or method of a class (its kind word minus the class's
// handle) is static and takes the class first. A string parameter is a
// "char*". A class's methods follow its constructor as such functions,
// "static int", ending "return 0;".
//
// Errors (error word): 705 a file cannot be created or written (what was
// written of it stays); 537 no procedure of that symbol index, or a body
// the lister cannot list (no file). An object that is not in the objects
// directory writes no file.
#pragma once

#include <cstdint>
#include <string>

// Writes object `item` (its handle in the objects list, kind 1) or
// procedure `item` (its symbol index, kind 2) in `format` into the current
// directory; the interpreter's call (CompilerCalls.EmitObjectSource).
// REQUIRES: a Runtime is current.
void EmitObjectSource(std::uint32_t item, int format, int kind);
// The same into `directory` ("" the current one; else ending in '/').
void EmitObjectSourceIn(std::uint32_t item, int format, int kind, const std::string& directory);

// The C texts of the class `object`: its header and its source file.
std::string ObjClassHeader(std::uint32_t object);
std::string ObjClassSource(std::uint32_t object);
