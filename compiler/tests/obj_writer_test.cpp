// One object written to files of its own: as source, the block the interface
// source emitter writes for it; as C, a class header and source file that
// the system's C compiler compiles (a real process), whose accessors read
// the class's default record as its property table places it.
//
// What cannot round-trip, and why:
//   - C is not read back: it is for a C support library;
//   - a datasource's procedures and methods: their bodies need the
//     statement lister (a method's C function is declared, not written);
//   - names cut to 8 characters for C files may collide.
#include "compiler/writers/obj_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compiler/defs/def_textmode.h"
#include "compiler/names/names.h"
#include "compiler/tests/interface_defs_fixture.h"
#include "compiler/tests/names_fixture.h"
#include "compiler/writers/emit_core.h"
#include "compiler/writers/emit_interface.h"
#include "compiler/writers/writer_segment.h"
#include "host/tests/temp_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<none>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Library() {
    std::vector<std::string> lines;
    for (const char* name : {"tessa.tsf", "screens.tsf"}) {
        std::istringstream in(ReadFile(std::string(PEL_INTERFACE_LIBRARY) + "/" + name));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(0, line.find(";*")));  // a comment is no line of the block
    }
    return lines;
}

// A class of its own beside the library: members of several types, and a
// data source with variables.
const std::vector<std::string> kClasses = {
    "define control meter",
    "   define variable reading",
    "      datatype = integer",
    "   end reading",
    "   define variable label",
    "      datatype = string(12)",
    "   end label",
    "   define variable scale",
    "      datatype = real",
    "   end scale",
    "   define properties",
    "      controltype, datatype = bytevalue, initialvalue = 21",
    "      span, datatype = shortvalue, initialvalue = -300",
    "      total, datatype = longvalue, initialvalue = 70000",
    "      tint, datatype = color, initialvalue = teal",
    "      hidden, datatype = yesno, initialvalue = yes",
    "   end",
    "end meter",
    "define interface gauge",
    "define operations cnv",
    "  open",
    "  draw",
    "  close",
    "end operations",
    "end gauge",
    "define control gauge",
    "   define method draw",
    "   end",
    "   define method reset",
    "   end",
    "end gauge",
    "define datasource rec",
    "   define variable count",
    "      datatype = integer",
    "      initialvalue = 5",
    "   end count",
    "   define variable title",
    "      datatype = string(8)",
    "      initialvalue = \"hi\"",
    "   end title",
    "end rec",
};

class ObjWriter : public ifdeftest::InterfaceDefs {
  protected:
    void SetUp() override {
        InterfaceDefs::SetUp();
        std::vector<std::string> lines = Library();
        lines.insert(lines.end(), kClasses.begin(), kClasses.end());
        ASSERT_EQ(Lines(lines), 0) << Screen();
    }
    std::uint32_t Handle(const char* name) { return SegFindName(kSelObjects, name); }

    testfs::TempDir dir_{"obj-writer"};
    std::string Dir() const { return dir_.path() + "/"; }
};

TEST_F(ObjWriter, TextFormsWriteTheEmittersBlockForTheObject) {
    const std::string all = EmitInterfaceText("t");
    const std::size_t from = all.find("define datasource rec\n");
    const std::size_t to = all.find("end rec\n", from);
    ASSERT_NE(to, std::string::npos) << all;
    const std::string block = all.substr(from, to + 8 - from);
    EmitObjectSourceIn(Handle("rec"), kEmitSource, 1, Dir());
    EXPECT_EQ(ReadFile(Dir() + "rec.tsf"), block);
    EmitObjectSourceIn(Handle("rec"), kEmitObject, 1, Dir());
    EXPECT_EQ(ReadFile(Dir() + "rec.cod"), block);
    EXPECT_EQ(Rt().error, 0);
}

TEST_F(ObjWriter, AnObjectOutsideTheDirectoryWritesNoFile) {
    EmitObjectSourceIn(Handle("rec") + 1, kEmitSource, 1, Dir());
    EmitObjectSourceIn(Handle("rec") + 1, kEmitC, 1, Dir());
    EXPECT_EQ(ReadFile(Dir() + "rec.tsf"), "<none>");
    EXPECT_EQ(ReadFile(Dir() + "rec.h"), "<none>");
    EXPECT_EQ(Rt().error, 0);
    // A file that cannot be made.
    EmitObjectSourceIn(Handle("rec"), kEmitSource, 1, Dir() + "missing/");
    EXPECT_EQ(Rt().error, 705);
}

TEST_F(ObjWriter, AClassHeaderDeclaresItsRecordAndAccessors) {
    const std::string h = ObjClassHeader(Handle("meter"));
    EXPECT_EQ(h.substr(0, h.find("#ifdef")),
              "#ifndef PEL_meter_H\n"
              "#define PEL_meter_H\n"
              "#include \"control.h\"\n"
              "typedef struct {\n"
              "   tcontrol control;\n"
              "   int reading;\n"
              "   unsigned char* label;\n"
              "   float scale;\n"
              "} tmeter;\n\n\n");
    EXPECT_NE(h.find("#ifdef FPROTOTYPE\n"
                     "int meter(unsigned char* Properties,tScreen* Parent);\n"
                     "#else\n"
                     "int meter();\n"
                     "#endif\n"),
              std::string::npos)
        << h;
    EXPECT_NE(h.find("#define Getmeterspan(x) getsng16(x,Properties+1)\n"), std::string::npos) << h;
    EXPECT_NE(h.find("#define Getmetertotal(x) getsng32(x,Properties+3)\n"), std::string::npos)
        << h;
}

// The C of the library's classes and of one of its own compiles; a program
// built with a class's accessors over its default record, written as a C
// byte array, prints the values the property table puts there.
TEST_F(ObjWriter, GeneratedCCompilesAndItsAccessorsReadTheDefaults) {
    if (std::system("cc --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler (cc)";
    Write(Dir() + "Platform.h",
          "#include <stddef.h>\n"
          "typedef long LONG;\n"
          "typedef struct tScreen tScreen;\n"
          "typedef struct { int Level; int (**ControlJump)(); } tControl;\n");
    for (const char* empty : {"VrnSymb.h", "VrnGlob.h", "ScfStr.h"})
        Write(Dir() + empty, "/* the support library's */\n");
    Write(Dir() + "Screen.h",
          "#define JMPcount 8\n"
          "void* getmem(size_t n);\n"
          "#define getsng16(x, p) ((x) = (short)((p)[0] | (p)[1] << 8))\n"
          "#define getsng32(x, p) ((x) = (long)((unsigned long)(p)[0] | (unsigned long)(p)[1] "
          "<< 8 | (unsigned long)(p)[2] << 16 | (unsigned long)(p)[3] << 24))\n");
    const std::string cc = "cc -std=c99 -Wall -Werror -I" + Dir() + " ";
    std::string sources;
    for (const char* cls : {"control", "checkbox", "frame", "meter", "rec", "gauge"}) {
        EmitObjectSourceIn(Handle(cls), kEmitC, 1, Dir());
        ASSERT_EQ(Rt().error, 0) << cls;
        sources += " " + Dir() + cls + ".c";
    }
    // One run of the compiler for them all.
    EXPECT_EQ(std::system(("cd " + Dir() + " && " + cc + "-c" + sources).c_str()), 0)
        << ReadFile(Dir() + "gauge.h") << ReadFile(Dir() + "gauge.c");
    // The accessors of integer properties over the default record.
    const std::vector<std::uint8_t> defaults = WrPropertyDefaults(Handle("meter"));
    ASSERT_FALSE(defaults.empty());
    EmitBegin(kEmitLf, 80, kEmitC);
    EmitByteArrayC(defaults.data(), static_cast<int>(defaults.size()), "Properties");
    std::string main =
        "#include <stdio.h>\n#include \"Platform.h\"\n#include \"Screen.h\"\n"
        "#include \"control.h\"\n#include \"meter.h\"\n" +
        Cs().emit.out + "int main(void) {\n   long x;\n";
    std::string expected;
    for (const WrProperty& p : WrProperties(Handle("meter"))) {
        const int type = (p.type + 1) / 2;
        if (type > 3) continue;
        main += "   Getmeter" + p.name + "(x);\n   printf(\"%ld\\n\", x);\n";
        const std::uint8_t* v = defaults.data() + p.offset;
        const long value = type <= 1   ? v[0]
                           : type == 2 ? static_cast<std::int16_t>(v[0] | v[1] << 8)
                                       : static_cast<std::int32_t>(le::Get32(v));
        expected += std::to_string(value) + "\n";
    }
    Write(Dir() + "main.c", main + "   return 0;\n}\n");
    ASSERT_EQ(std::system((cc + Dir() + "main.c -o " + Dir() + "main").c_str()), 0) << main;
    ASSERT_EQ(std::system((Dir() + "main > " + Dir() + "out.txt").c_str()), 0);
    EXPECT_EQ(ReadFile(Dir() + "out.txt"), expected);
    // A keyword is stored as its place in its data type, from 1.
    EXPECT_EQ(expected, "21\n-300\n70000\n6\n2\n") << "the defaults as the class gives them";
}

// A class whose interface names operations: its jump table has a slot per
// operation, the method of that name or NULL; methods outside the table
// are set by the constructor.
TEST_F(ObjWriter, TheJumpTableHasASlotPerOperation) {
    const std::string c = ObjClassSource(Handle("gauge"));
    EXPECT_NE(c.find("#include \"gauge.h\"\n"), std::string::npos) << c;  // the interface's header
    EXPECT_NE(c.find("static int (*JmpTable[JMPcount])() = {\n"
                     "#endif\n"
                     "   NULL,/* JMPopen */\n"
                     "   draw,/* JMPdraw */\n"
                     "   NULL,/* JMPclose */\n"
                     "};\n"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("   This->reset = reset;\n"), std::string::npos) << c;
    EXPECT_EQ(c.find("This->draw ="), std::string::npos) << c;
    const std::string h = ObjClassHeader(Handle("gauge"));
    EXPECT_NE(h.find("#ifdef FPROTOTYPE\n   int (*reset)(void*);\n#else\n   int (*reset)();\n"),
              std::string::npos)
        << h;
}

// A procedure as source compiles back to the same words; as C it is a
// function in both prototype forms.
TEST_F(ObjWriter, AProcedureIsWrittenAsSourceThatCompilesBackAndAsC) {
    CommandCalls.TwdCompile = TwdCompile;
    Rt().lower_case_names = true;  // the lister's names as typed here
    ASSERT_EQ(Lines({"define variable", "x, TYPE=Integer", "z, TYPE=Integer", "end"}), 0);
    auto compile = [&](const std::vector<std::string>& lines) {
        const std::uint32_t from = Rt().emit_index;
        EXPECT_EQ(Lines(lines), 0) << Screen();
        std::vector<std::int32_t> words;
        for (std::uint32_t i = from; i < Rt().emit_index; ++i)
            words.push_back(CodeAt(i));
        return words;
    };
    const std::vector<std::int32_t> first =
        compile({"define procedure p", "x = 1", "z = x * (2 - x)", "end"});
    const std::uint32_t p = CmpLookupName(namestest::Pn("p"), kRefProcedure);
    ASSERT_NE(p, 0u);
    EmitObjectSourceIn(p, kEmitSource, 2, Dir());
    std::istringstream written(ReadFile(Dir() + "p.tsf"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(written, line);)
        lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "DEFINE PROCEDURE p");
    lines[0] = "define procedure q";  // beside p
    EXPECT_EQ(compile(lines), first) << ReadFile(Dir() + "p.tsf");

    EmitObjectSourceIn(p, kEmitC, 2, Dir());
    const std::string c = ReadFile(Dir() + "p.c");
    EXPECT_EQ(c.rfind("#define INFOFUNC\n", 0), 0u) << c;
    EXPECT_NE(c.find("#ifdef FPROTOTYPE\nvoid p(void)\n#else\nvoid p()\n#endif\n{\n"),
              std::string::npos)
        << c;
    EXPECT_EQ(Rt().error, 0);

    ASSERT_EQ(Lines({"define procedure three", "define parameter", "a, TYPE=Integer",
                     "b, TYPE=String(8)", "c", "end", "end"}),
              0)
        << Screen();
    EmitObjectSourceIn(CmpLookupName(namestest::Pn("three"), kRefProcedure), kEmitC, 2, Dir());
    EXPECT_NE(ReadFile(Dir() + "three.c")
                  .find("#ifdef FPROTOTYPE\nvoid three(int a,char* b,float c)\n#else\n"
                        "void three(a,b,c)\nint a;\nchar* b;\nfloat c;\n#endif\n"),
              std::string::npos)
        << ReadFile(Dir() + "three.c");
    // No procedure of that symbol.
    EmitObjectSourceIn(CmpLookupName(namestest::Pn("x"), kRefVariable), kEmitSource, 2, Dir());
    EXPECT_EQ(Rt().error, 537);
}

}  // namespace
