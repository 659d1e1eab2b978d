// A runtime with the shipped language description, a program's variables
// and sets in its symbol table and value area, and the expression compiler
// run on lines; the records it writes are run by the real interpreter.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/expr/byte_code.h"
#include "compiler/expr/expression.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "compiler/tests/names_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/vm/job_codes.h"
#include "runtime/vm/vm.h"

namespace exprtest {

using Bytes = std::vector<int>;

class ExprFixture : public namestest::NamesFixture {
  protected:
    void SetUp() override {
        NamesFixture::SetUp();
        Runtime& rt = Rt();
        ASSERT_TRUE(MakeWordArea(rt.arena, 2048, &rt.values));
        rt.values.used = 11;
        rt.emit_index = kStart;
    }

    static constexpr std::uint32_t kStart = 40;

    // Words appended to the symbol table (a type record, a member list).
    std::uint32_t Record(const std::vector<std::int32_t>& words) {
        Runtime& rt = Rt();
        const std::uint32_t at = rt.symbols.used;
        for (std::size_t i = 0; i < words.size(); ++i)
            rt.arena.Put32(rt.symbols.Offset(at + i), static_cast<std::uint32_t>(words[i]));
        rt.symbols.used = at + static_cast<std::uint32_t>(words.size());
        return at;
    }
    // A set of `elements` (capacity `capacity`, 0: as many).
    std::uint32_t Set(const char* name, int elements, int capacity = 0) {
        std::vector<std::int32_t> members{elements};
        for (int i = 1; i <= elements; ++i)
            members.push_back(i);
        const std::uint32_t list = Record(members);
        return Symbol(kRefSet, name,
                      {0, elements, 0, static_cast<std::int32_t>(list), 0, 0, 0, 0, 0, capacity});
    }
    // A variable of type `type` (n > 0 text of n bytes, 0 real, -1 integer,
    // ...) over `dims` (set symbols, or minus a bare size), its data in the
    // value area.
    std::uint32_t Var(const char* name, std::int32_t type, std::vector<std::int32_t> dims = {}) {
        Runtime& rt = Rt();
        const std::int32_t width = type > 0 ? (type - 1) / 4 + 1 : 1;
        std::int64_t count = 1;
        for (std::int32_t d : dims) {
            const std::int32_t cap = d < 0 ? 0 : SetCapacity(static_cast<std::uint32_t>(d));
            count *= d < 0 ? -d : cap > 0 ? cap : SetElements(static_cast<std::uint32_t>(d));
        }
        const auto words = static_cast<std::int32_t>(count * width);
        const std::uint32_t data = rt.values.used;
        rt.values.used += static_cast<std::uint32_t>(words);
        const std::uint32_t type_record = Record({type, 4, 0});
        std::vector<std::int32_t> w{0,
                                    words,
                                    0,
                                    static_cast<std::int32_t>(data),
                                    0,
                                    static_cast<std::int32_t>(type_record),
                                    static_cast<std::int32_t>(dims.size())};
        w.insert(w.end(), dims.begin(), dims.end());
        w.push_back(0);
        return Symbol(kRefVariable, name, w);
    }
    // The variable's data is a file's, paged into the value area: it is
    // reached by reference.
    void FileBacked(std::uint32_t var) {
        const std::uint32_t link = Record({1, 0, 0});
        SetWord(var, symw::kVarFileLink, -static_cast<std::int32_t>(link));
    }
    std::int32_t& Cell(std::uint32_t var, int element = 0) {
        Runtime& rt = Rt();
        auto* p = reinterpret_cast<std::int32_t*>(
            rt.arena.At(rt.values.Offset(static_cast<std::uint32_t>(VarDataAddress(var)) +
                                         static_cast<std::uint32_t>(element)),
                        4));
        return *p;
    }
    void SetReal(std::uint32_t var, float v, int element = 0) {
        std::memcpy(&Cell(var, element), &v, 4);
    }
    float Real(std::uint32_t var, int element = 0) {
        float f;
        std::memcpy(&f, &Cell(var, element), 4);
        return f;
    }
    void SetText(std::uint32_t var, const std::string& t) {
        const std::int32_t n = VarTypeCode(var);
        std::vector<std::uint8_t> b(static_cast<std::size_t>((n - 1) / 4 + 1) * 4, 0);
        std::memcpy(b.data(), t.data(), std::min(t.size(), b.size()));
        std::memcpy(&Cell(var), b.data(), b.size());
    }
    std::string Text(std::uint32_t var) {
        const std::int32_t n = VarTypeCode(var);
        const char* p = reinterpret_cast<const char*>(&Cell(var));
        return std::string(p, strnlen(p, static_cast<std::size_t>(n)));
    }

    // Compiles `text` as an expression of `wanted` type into a record of
    // its own (code 11); gives the error word.
    int Expr(const std::string& text, int wanted = -1) {
        Runtime& rt = Rt();
        Line(text);
        rt.emit_index = kStart;
        rt.statement_pointer = kStart;
        AreaPut(rt.code, kStart, kJobExpression);
        ++rt.emit_index;
        CmpBeginByteCode();
        type_ = CmpExpressionCore(0, wanted);
        if (rt.error == 0) CmpEndByteCode();
        return rt.error;
    }
    // Compiles the statement `text` through CmpAssignment as the command
    // loop does for command class `cls` and statement code `code` (class
    // 11: the name that begins the line resolved first).
    int Statement(const std::string& text, int code = 30, int cls = 11) {
        Runtime& rt = Rt();
        Line(text);
        if (cls == 11) {
            LexNextToken();
            CmpResolveName();
            if (rt.error != 0) return rt.error;
        }
        rt.emit_index = kStart;
        Cs().ws.statement_start = kStart;
        Cs().command.statement_code = code;
        Cs().command.command_class = cls;
        CmpAssignment();
        return rt.error;
    }
    // The bytes of the record just compiled, from its first byte to its end
    // opcode.
    Bytes RecordBytes() {
        const ByteCodeState& r = Cs().record;
        Bytes b;
        for (std::uint32_t i = kRecordFirstByte; i < r.offset; ++i)
            b.push_back(CmpRecordByte(i));
        return b;
    }
    // Runs the record behind the code word at `word`; the stack pointer.
    std::uint32_t Run(std::uint32_t word = kStart) {
        Runtime& rt = Rt();
        rt.statement_pointer = static_cast<std::int32_t>(word);
        rt.error = 0;
        rt.suspend_code = 0;
        return VmRun();
    }
    std::int32_t WordAt(std::uint32_t at) {
        std::uint32_t w = 0;
        Rt().arena.Get32(at, &w);
        return static_cast<std::int32_t>(w);
    }
    double RealAt(std::uint32_t at) {
        double d = 0;
        const std::uint8_t* p = Rt().arena.At(at, 8);
        if (p != nullptr) std::memcpy(&d, p, 8);
        return d;
    }
    std::string TextAt(std::uint32_t at) {
        const auto n = static_cast<std::uint32_t>(WordAt(at));
        const std::uint8_t* p = Rt().arena.At(at + 4, n);
        return p == nullptr ? std::string("<bad>")
                            : std::string(reinterpret_cast<const char*>(p), n);
    }
    // The value an expression compiled by Expr leaves, as text.
    std::string Value() {
        const std::uint32_t sp = Run();
        if (Rt().error != 0) return "error " + std::to_string(Rt().error);
        switch (type_) {
            case kTypeText:
                return "'" + TextAt(sp) + "'";
            case kTypeReal: {
                char b[64];
                std::snprintf(b, sizeof b, "%.6g", RealAt(sp));
                return b;
            }
            default:
                return std::to_string(WordAt(sp));
        }
    }

    int type_ = -1;
};

}  // namespace exprtest
