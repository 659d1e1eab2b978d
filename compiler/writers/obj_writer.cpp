/*
 * Writes a program's classes and procedures out as text files, as C or through the lister as
 * source or object text. EmitObjectSourceIn takes the item: a procedure goes to WriteProcedure, a
 * class to a .h and .c pair built by ObjClassHeader and ObjClassSource, or to emitdefs::DataSource
 * for the other formats. The text collects in the shared output state Cs().emit, so EmitBegin must
 * come before the first Line and the text must be taken before the next EmitBegin. Statement
 * bodies come from LstBody, which reads the current class from emit.this_object. Failures are
 * reported through the runtime's error word, which the helpers save and restore around symbol
 * reads.
 */
#include "compiler/writers/obj_writer.h"

#include <cstdio>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/names/names.h"
#include "compiler/writers/emit_core.h"
#include "compiler/writers/emit_defs.h"
#include "compiler/writers/lst_statement.h"
#include "compiler/writers/writer_segment.h"
#include "foundation/support/file_helpers.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/startup/lang_description.h"

namespace {

namespace objwriter {

constexpr int kErrCannotCreate = 705;
// The same number as kErrCannotList, so the error word alone does not tell an item that is no
// procedure from a body that cannot be listed.
constexpr int kErrNotProcedure = 537;
constexpr int kLineWidth = 132;
// Cuts only file names, include lines and the include guard; the C identifiers keep the full class
// name. Classes written to one directory therefore have to differ in their first eight characters.
constexpr std::size_t kCNameChars = 8;
// Bounds the walk up the base classes, so that a chain that loops still ends, and also the
// dimensions read for one variable.
constexpr int kMaxBaseDepth = 16;
constexpr int kMemberVariable = 0;
constexpr int kMemberMethod = 2;
constexpr std::size_t kInterfaceOperationsByte = 1;  // u16: the operations list
constexpr std::size_t kOperationValueBytes = 10;

using emitdefs::Line;

// The C type of a class member by the variable's type code.
std::string MemberType(std::int32_t code) {
    // Any string length gives a plain pointer, the length being dropped. The results end in a
    // blank or a star because callers append the member's name directly.
    if (code > 0) return "unsigned char* ";
    switch (code) {
        case 0:
            return "float ";
        case -2:
        case -3:
        case -4:
            return "LONG ";
        case -6:
            return "void *";
        case -8:
        case -9:
        case -10:
            return "unsigned char* ";
        case -13:
            return "LONG *";
        default:
            return "int ";
    }
}

// The access a property's accessor macro makes, by its value type.
std::string Access(int value_type) {
    // The text is left open on purpose: ObjClassHeader appends the property's offset and the
    // closing parenthesis. Value type 2 at offset 12 becomes getsng16(x,Properties+12).
    switch (value_type) {
        case 0:
        case 1:
            return "x=*(Properties+";
        case 2:
        case 10:
        case 11:
            return "getsng16(x,Properties+";
        case 3:
            return "getsng32(x,Properties+";
        case 4:
            return "BinaryFlag(";
        case 5:
            return "x=GUIipointer(BASEbmap,Properties+";
        case 6:
            return "x=(Properties+";
        case 7:
        case 8:
            return "x=GUIitext(((tControl*)This)->Level,Properties+";
        default:
            return "x = GUIvaddr(Properties+";
    }
}

std::string CName(const std::string& name) {
    return name.substr(0, kCNameChars);
}

std::string Name(std::uint32_t object) {
    return emitdefs::HandleName(kSelObjects, object);
}

// The dimensions of a variable member, "[n]" each; its symbol lies in the
// object's slot.
std::string Dimensions(int slot, std::uint32_t symbol) {
    // The error word is put back at the end, so nothing the symbol reads do to it reaches the
    // caller.
    const int error = Rt().error;
    std::string out;
    const std::int32_t dims = SegSymbolWord(slot, symbol, symw::kVarDims);
    for (int d = 0; d < dims && d < kMaxBaseDepth; ++d) {
        // A negative word is the size itself, negated; otherwise it is the index of a set symbol
        // whose element count is the size. Words -5 and 40, with symbol 40 a set of 3 elements,
        // give "[5][3]".
        const std::int32_t dim = SegSymbolWord(slot, symbol, symw::kVarFirstDimension + d);
        const std::int32_t n =
            dim < 0 ? -dim
                    : SegSymbolWord(slot, static_cast<std::uint32_t>(dim), symw::kSetElements);
        out += "[" + std::to_string(n) + "]";
    }
    Rt().error = error;
    return out;
}

std::int32_t TypeCode(int slot, std::uint32_t symbol) {
    const int error = Rt().error;
    // Without a type record the code is -1, Integer, which MemberType turns into int.
    const std::int32_t record = SegSymbolWord(slot, symbol, symw::kVarTypeRecord);
    const std::int32_t code =
        record > 0 ? SegSymbolWord(slot, static_cast<std::uint32_t>(record), symw::kTypeCode) : -1;
    Rt().error = error;
    return code;
}

// True when a base class of `object` has a method named `name`.
bool Inherited(std::uint32_t object, const std::string& name) {
    // Starts at the base, not at the object, so the object's own methods do not count as
    // inherited.
    std::uint32_t at = WrObjectBase(object);
    for (int depth = 0; at != 0 && depth < kMaxBaseDepth; ++depth) {
        for (const WrMember& m : WrMembers(at))
            if (m.kind == kMemberMethod && m.name == name) return true;
        at = WrObjectBase(at);
    }
    return false;
}

// The operations of the interface named as the class, in their numbers'
// order: the jump table's slots.
std::vector<std::string> Operations(const std::string& name) {
    std::vector<std::string> ops;
    const std::uint32_t handle = SegFindName(kSelInterfaces, name.c_str());
    const SegBytes record = SegEntryData(kSelInterfaces, handle);
    // A record too short to hold the list's offset gives an empty table instead of a read past its
    // end; the next test does the same for an offset that is zero or outside the record.
    if (record.size() < kInterfaceOperationsByte + 2) return ops;
    const std::size_t list = le::Get16(record.data() + kInterfaceOperationsByte);
    if (list == 0 || list >= record.size()) return ops;
    KeywordWalk walk(std::span<const std::uint8_t>(record).subspan(list));
    for (KeywordEntry e; walk.Next(&e);) {
        // The entry's offsets count from the start of the list, not of the record, hence list is
        // added back below.
        if (e.end < e.value + kOperationValueBytes) break;
        const std::size_t number = record[list + e.value];
        // Entries may come in any order and leave gaps. Numbers 0 and 2 alone give three slots,
        // the middle one with an empty name, so each later operation keeps its position.
        if (ops.size() <= number) ops.resize(number + 1);
        // One byte lies between the name and its value and is left out: a name at 1 with its value
        // at 6 is 4 characters long.
        ops[number].assign(reinterpret_cast<const char*>(record.data()) + list + e.name,
                           e.value - 1 - e.name);
    }
    return ops;
}

// The C type of a procedure's parameter: a string is passed as a pointer.
std::string ParameterType(std::int32_t code) {
    return code > 0 ? "char* " : MemberType(code);
}

// A procedure's or method's body in C, its braces included, listed at level
// 1 with the class (0 none) as the current object; false (the error word
// set) when the lister cannot list it.
bool Body(std::uint32_t symbol, std::uint32_t cls, bool method) {
    const int error = Rt().error;
    const std::int32_t entry = SymWord(symbol, symw::kProcEntry);
    Rt().error = error;
    Line(0, "{");
    Cs().emit.this_object[0] = cls;
    std::uint32_t index = static_cast<std::uint32_t>(entry);
    // A procedure without an entry gets empty braces. LstBody moves the index, so it works on a
    // local copy.
    const int e = entry > 0 ? LstBody(&index, 1) : 0;
    // Cleared before the result is tested, so a failed listing does not leave the class set for
    // whatever is listed next.
    Cs().emit.this_object[0] = 0;
    if (e != 0) return false;
    // Methods are declared int and procedures void, so only a method needs the closing return.
    if (method) Line(1, "return 0;");
    Line(0, "}");
    return true;
}

// The procedure `p` as a C function: the frame in both forms, then its body.
bool ProcedureC(std::uint32_t p) {
    const int error = Rt().error;
    const std::string name = emitdefs::SymbolName(p);
    // A negative kind is the negated handle of the class the procedure belongs to. Such a
    // procedure becomes static and takes the object as its first parameter, named as the class.
    const std::int32_t kind = SymWord(p, symw::kProcKind);
    const std::string owner = kind < 0 ? Name(static_cast<std::uint32_t>(-kind)) : "";
    std::string typed, plain, declarations;
    if (!owner.empty()) {
        typed = "void* " + owner + ",";
        plain = owner + ",";
    }
    std::int32_t parameter = SymWord(p, symw::kProcParameterChain);
    // A link below 10 ends the chain; the count stops one that never ends.
    for (int n = 0; parameter >= 10 && n < 256; ++n) {
        const auto s = static_cast<std::uint32_t>(parameter);
        const std::string type = ParameterType(VarTypeCode(s));
        const std::string pname = emitdefs::SymbolName(s);
        typed += type + pname + ",";
        plain += pname + ",";
        declarations += type + pname + ";\n";
        parameter = SymChainNext(s);
    }
    Rt().error = error;
    // Each list was built with a trailing comma, which becomes the parenthesis: "char* a,int b,"
    // gives "char* a,int b)".
    auto close = [](std::string list) {
        if (list.empty()) return std::string("void)");
        list.back() = ')';
        return list;
    };
    const std::string head = (owner.empty() ? "" : "static ") + std::string("void ") + name + "(";
    Line(0, "#ifdef FPROTOTYPE");
    Line(0, head + close(typed));
    Line(0, "#else");
    // The old-style form of a function without parameters has empty parentheses, so close, which
    // would write void, is passed by.
    Line(0, head + (plain.empty() ? ")" : close(plain)));
    if (!owner.empty()) Line(0, "void* " + owner + ";");
    // The declarations were gathered in one string and are split again here, as each has to go out
    // through its own Line call.
    for (std::size_t at = 0; at < declarations.size();) {
        const std::size_t end = declarations.find('\n', at);
        Line(0, declarations.substr(at, end - at));
        at = end + 1;
    }
    Line(0, "#endif");
    return Body(p, kind < 0 ? static_cast<std::uint32_t>(-kind) : 0, false);
}

void Prologue() {
    // The defines go ahead of the includes so that the headers see them.
    for (const char* f : {"INFOFUNC", "MEMOFUNC", "PACKFUNC", "PRIOFUNC", "RAWMFUNC"})
        Line(0, std::string("#define ") + f);
    for (const char* h : {"Platform.h", "VrnSymb.h", "VrnGlob.h", "ScfStr.h"})
        Line(0, std::string("#include \"") + h + "\"");
    for (int slot = kSegSlots - 1; slot >= 0; --slot)
        for (const WrEntry& e : WrListEntries(slot, kSelInterfaces))
            Line(0, "#include \"" + CName(e.name) + ".h\"");
}

void Conditional(int level, const std::string& prototype, const std::string& plain) {
    // The preprocessor lines stay at level 0 whatever the level of the declaration between them.
    Line(0, "#ifdef FPROTOTYPE");
    Line(level, prototype);
    Line(0, "#else");
    Line(level, plain);
    Line(0, "#endif");
}

// The output mode of a format: source, C, or else object text.
int TextMode(int format) {
    return format == kEmitSource || format == kEmitC ? format : kEmitObject;
}

bool WriteFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends as the output core made them. An existing file is emptied,
    // and a short write reports the same error as a failed open.
    FilePtr f(std::fopen(NativePath(path.c_str()).c_str(), "w+b"));
    if (!f || std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) {
        RtSetError(kErrCannotCreate);
        return false;
    }
    return true;
}

}  // namespace objwriter

}  // namespace

std::string ObjClassHeader(std::uint32_t object) {
    using namespace objwriter;
    // The handle's slot is also the slot of the symbols of the class's members.
    const int slot = static_cast<int>(object / kSegHandleSpan);
    const std::string cls = Name(object);
    EmitBegin(kEmitLf, kLineWidth, kEmitC);
    // Once per program: an interface's header may be the class's own.
    const std::string guard = "PEL_" + CName(cls) + "_H";
    Line(0, "#ifndef " + guard);
    Line(0, "#define " + guard);
    // The base record's type comes first, whoever includes this.
    const std::uint32_t base = WrObjectBase(object);
    if (base != 0) Line(0, "#include \"" + CName(Name(base)) + ".h\"");
    Line(0, "typedef struct {");
    // The base's record, or tControl, has to stay the first member: the constructor casts the
    // object to tControl* to set ControlJump, which works only if each record starts with its
    // base.
    if (base != 0)
        Line(1, "t" + Name(base) + " " + Name(base) + ";");
    else
        Line(1, "tControl Control;");
    for (const WrMember& m : WrMembers(object)) {
        if (m.kind == kMemberVariable) {
            Line(1,
                 MemberType(TypeCode(slot, m.symbol)) + m.name + Dimensions(slot, m.symbol) + ";");
        } else if (m.kind == kMemberMethod && m.name != cls && !Inherited(object, m.name)) {
            // An inherited method has its pointer in a base's record already, and the method named
            // as the class is the constructor, declared below the record.
            Conditional(1, "int (*" + m.name + ")(void*);", "int (*" + m.name + ")();");
        }
    }
    Line(0, "} t" + cls + ";");
    EmitFlushLine();
    EmitFlushLine();
    Conditional(0, "int " + cls + "(unsigned char* Properties,tScreen* Parent);",
                "int " + cls + "();");
    // Property types pair up into value types: 1 and 2 give 1, 3 and 4 give 2.
    for (const WrProperty& p : WrProperties(object))
        Line(0, "#define Get" + cls + p.name + "(x) " + Access((p.type + 1) / 2) +
                    std::to_string(p.offset) + ")");
    Line(0, "#endif");
    return Cs().emit.out;
}

std::string ObjClassSource(std::uint32_t object) {
    using namespace objwriter;
    const std::string cls = Name(object);
    EmitBegin(kEmitLf, kLineWidth, kEmitC);
    Prologue();
    if (const std::uint32_t base = WrObjectBase(object); base != 0)
        Line(0, "#include \"" + CName(Name(base)) + ".h\"");
    Line(0, "#include \"Screen.h\"");
    Line(0, "#include \"" + CName(cls) + ".h\"");
    EmitFlushLine();
    EmitFlushLine();
    // The macro casts a variable named as the class, so each function using This needs a parameter
    // or local of that name; the constructor and the methods below declare one.
    Line(0, "#define This ((t" + cls + "*)(" + cls + "))");
    EmitFlushLine();
    std::vector<std::string> methods;
    for (const WrMember& m : WrMembers(object))
        if (m.kind == kMemberMethod) methods.push_back(m.name);
    if (methods.empty()) return Cs().emit.out;
    // The methods are named by the table before their bodies.
    for (const std::string& m : methods)
        if (m != cls) Conditional(0, "static int " + m + "(void*);", "static int " + m + "();");
    const std::vector<std::string> ops = Operations(cls);
    Line(0, "#ifdef FPROTOTYPE");
    Line(0, "static int (*JmpTable[JMPcount])(void* data) = {");
    Line(0, "#else");
    Line(0, "static int (*JmpTable[JMPcount])() = {");
    Line(0, "#endif");
    // A slot is found by position, so an operation the class has no method for still takes its
    // place, as NULL.
    for (const std::string& op : ops) {
        bool has = false;
        for (const std::string& m : methods)
            has = has || m == op;
        Line(1, (has ? op : std::string("NULL")) + ",/* JMP" + op + " */");
    }
    Line(0, "};");
    // The constructor.
    Line(0, "#ifdef FPROTOTYPE");
    Line(0, "int " + cls + "(unsigned char* Properties, tScreen* Screen)");
    Line(0, "#else");
    Line(0, "int " + cls + "(Properties, Screen)");
    Line(0, "unsigned char* Properties;");
    Line(0, "tScreen* Screen;");
    Line(0, "#endif");
    Line(0, "{");
    Line(0, "auto void* " + cls + ";");
    EmitFlushLine();
    Line(1, cls + " = getmem(sizeof(t" + cls + "));");
    Line(1, "((tControl*)This)->ControlJump = JmpTable;");
    for (const std::string& m : methods) {
        bool in_table = false;
        for (const std::string& op : ops)
            in_table = in_table || op == m;
        // Methods in the jump table are reached through it; the others through their pointer in
        // the record. Inherited ones are passed over because ObjClassHeader gives this record no
        // such pointer, and This->name would not compile.
        if (!in_table && m != cls && !Inherited(object, m)) Line(1, "This->" + m + " = " + m + ";");
    }
    Line(1, "return 0;");
    Line(0, "}");
    for (const WrMember& m : WrMembers(object)) {
        // The constructor was generated above, so the method of that name is not listed.
        if (m.kind != kMemberMethod || m.name == cls) continue;
        EmitFlushLine();
        Conditional(0, "static int " + m.name + "(void* " + cls + ")",
                    "static int " + m.name + "(" + cls + ")");
        Line(0, "void* " + cls + ";");
        if (!Body(m.symbol, object, true)) break;
    }
    return Cs().emit.out;
}

namespace {

namespace objwriter {

void WriteProcedure(std::uint32_t p, int format, const std::string& directory) {
    using namespace objwriter;
    const int error = Rt().error;
    // Looking the symbol's name up as a procedure must lead back to the same index; a symbol of
    // another kind, or one whose name now finds a different symbol, is refused.
    const bool procedure =
        p >= 10 && p < Rt().symbols.used && CmpLookupName(SymName(p), kRefProcedure) == p;
    Rt().error = error;
    if (!procedure) return RtSetError(kErrNotProcedure);
    const std::string name = emitdefs::SymbolName(p);
    EmitBegin(kEmitLf, kLineWidth, TextMode(format));
    if (format == kEmitC) {
        Prologue();
        // A failed body leaves an unclosed function in the output, so no file is written; the
        // error word is already set.
        if (!ProcedureC(p)) return;
        WriteFile(directory + name + ".c", Cs().emit.out);
        return;
    }
    if (LstProcedure(p) != 0) return;
    WriteFile(directory + name + (format == kEmitSource ? ".tsf" : ".cod"), Cs().emit.out);
}

}  // namespace objwriter

}  // namespace

void EmitObjectSourceIn(std::uint32_t item, int format, int kind, const std::string& directory) {
    using namespace objwriter;
    // For kind 2 the item is a symbol index; for the others it is an object handle.
    if (kind == 2) return WriteProcedure(item, format, directory);
    const std::vector<emitdefs::DirObject> objects = emitdefs::Objects(kSelObjects);
    // Points into objects, which therefore has to live until the last use of found.
    const emitdefs::DirObject* found = nullptr;
    for (const emitdefs::DirObject& o : objects)
        if (o.handle == item) found = &o;
    if (found == nullptr) return;
    if (format == kEmitC) {
        // The header's text is copied out here because ObjClassSource begins the shared output
        // anew. The source is built only once the header is on disk.
        const std::string header = ObjClassHeader(item);
        if (!WriteFile(directory + CName(found->name) + ".h", header)) return;
        WriteFile(directory + CName(found->name) + ".c", ObjClassSource(item));
        return;
    }
    EmitBegin(kEmitLf, kLineWidth, TextMode(format));
    emitdefs::DataSource(*found);
    // These files carry the full name, unlike the C pair: a class ScrollButton gives
    // ScrollButton.tsf but ScrollBu.h. The directory is put in front as it stands, so it must end
    // in its separator.
    WriteFile(directory + found->name + (format == kEmitSource ? ".tsf" : ".cod"), Cs().emit.out);
}

void EmitObjectSource(std::uint32_t item, int format, int kind) {
    EmitObjectSourceIn(item, format, kind, "");
}
