// EQUATIONS procedures typed into the real command loop: each system is
// compiled from its lines, called with its start values and solved by the
// solver, and its roots are checked against GSL's (jobs/tests/gsl_roots.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/session/workspace.h"
#include "jobs/ask/select_options.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/simulation/simulation.h"
#include "jobs/tests/gsl_roots.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

class EquationsRun : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        ExecutorCalls.SolveEquations = SolveEquations;
        ExecutorCalls.FetchOperandAt = FetchOperandAt;
        JobExecutors()[static_cast<std::size_t>(Executor::kSelectOptions)] = JobSelectOptions;
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kSelectOptions)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    // Defines procedure `name` over unknowns `x`(n) and the variable `v`(n)
    // holding `start`.
    void Define(const std::string& name, const std::string& x, const std::string& v,
                const std::vector<std::string>& equations, const std::vector<double>& start) {
        const std::string n = std::to_string(start.size());
        std::string initial;
        for (const double s : start)
            initial += (initial.empty() ? "" : ", ") + std::to_string(s);
        Type({"define variable " + v + "(" + n + "), INITIAL=(" + initial + ")",
              "define procedure " + name + ", EQUATIONS", "define parameter " + x + "(" + n + ")"});
        Type(equations);
        Type({"end " + name});
    }
    float At(const std::string& v, int i) { return Real(Find(v.c_str(), kRefVariable), i); }
};

// The systems of gsl_roots.h written as equations over x (renamed per
// system: parameters share one name space).
struct Written {
    std::vector<std::string> lines;
};
std::vector<Written> WrittenProblems() {
    return {
        {{"3 * x(1) + 2 * x(2) = 7", "x(1) - 4 * x(2) = -7"}},
        {{"x(1) * x(1) + x(2) * x(2) = 4", "x(1) = x(2)"}},
        {{"1 - x(1)", "10 * (x(2) - x(1) * x(1))"}},
        {{"x(1) + 10 * x(2)", "sqrt(5) * (x(3) - x(4))", "(x(2) - 2 * x(3)) ** 2",
          "sqrt(10) * ((x(1) - x(4)) ** 2)"}},
        {{"2 * x(1) + x(2) + x(3) + x(4) + x(5) = 6", "x(1) + 2 * x(2) + x(3) + x(4) + x(5) = 6",
          "x(1) + x(2) + 2 * x(3) + x(4) + x(5) = 6", "x(1) + x(2) + x(3) + 2 * x(4) + x(5) = 6",
          "x(1) * x(2) * x(3) * x(4) * x(5) = 1"}},
    };
}

std::string Renamed(std::string line, const std::string& x) {
    for (std::size_t p = 0; (p = line.find("x(", p)) != std::string::npos; p += x.size() + 1)
        line.replace(p, 1, x);
    return line;
}

// Powell's system has a singular Jacobian at its root: the elimination
// closes in only linearly (as Newton's method does there) and 25 iterations
// leave it within 1e-3 of the root, error 515; its unknowns hold the last
// values. The others are solved to GSL's roots.
TEST_F(EquationsRun, SystemsSolvedFromLanguageCodeAgreeWithGsl) {
    const std::vector<gslroots::Problem> problems = gslroots::Problems();
    const std::vector<Written> written = WrittenProblems();
    ASSERT_EQ(problems.size(), written.size());
    for (std::size_t s = 0; s < problems.size(); ++s) {
        const gslroots::Problem& p = problems[s];
        const bool solved = p.name != "Powell singular";
        const std::string k = std::to_string(s + 1);
        std::vector<std::string> lines;
        for (const std::string& l : written[s].lines)
            lines.push_back(Renamed(l, "x" + k));
        Define("eq" + k, "x" + k, "v" + k, lines, p.start);
        ClearScreen();
        Enter("eq" + k + "(v" + k + ")");
        EXPECT_EQ(Screen().find(solved ? "rror" : "Error 515"), solved ? std::string::npos : 0u)
            << p.name << "\n"
            << Screen();
        ClearScreen();
        const std::vector<double> want = gslroots::GslRoot(p);
        // A failed call copies nothing back: the unknowns hold the last values.
        const std::uint32_t values =
            solved ? Find(("v" + k).c_str(), kRefVariable)
                   : static_cast<std::uint32_t>(
                         SymWord(Find(("eq" + k).c_str(), kRefProcedure), symw::kProcUnknowns));
        ASSERT_NE(values, 0u) << p.name;
        for (int i = 0; i < p.n; ++i)
            EXPECT_NEAR(Real(values, i), want[static_cast<std::size_t>(i)], solved ? 1e-4 : 1e-3)
                << p.name << " x" << i + 1;
        if (solved) {
            EXPECT_EQ(Rt().current_procedure, 0u) << p.name << ": the call returned";
        }
    }
}

// A system solved on entry keeps its values, and the call returns to the
// statement after it.
TEST_F(EquationsRun, ASolvedSystemStaysAndTheCallerGoesOn) {
    Define("lin", "a", "w", {"3 * a(1) + 2 * a(2) = 7", "a(1) - 4 * a(2) = -7"}, {1, 2});
    Type({"define variable s", "define procedure both", "lin(w)", "s = w(1) + 10 * w(2)",
          "end both", "both"});
    EXPECT_EQ(At("w", 0), 1.0f);
    EXPECT_EQ(At("w", 1), 2.0f);
    EXPECT_EQ(At("s", 0), 21.0f);
    // Called without an argument, the unknowns start from their own values.
    Type({"lin"});
    EXPECT_EQ(At("w", 0), 1.0f);
}

TEST_F(EquationsRun, UnsolvableSystemsEndWithTheirErrors) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        const char* error;
    } cases[] = {
        // The second equation holds no unknown: its derivative is 0.
        {"flat", {"f(1) + f(2) = 3", "5"}, "516"},
        // |x| + 1 never reaches 0: the steps jump between -1 and 1.
        {"never", {"abs(g(1)) + 1", "g(2) - 1"}, "515"},
    };
    for (const auto& c : cases) {
        const std::string x = c.name[0] == 'f' ? "f" : "g";
        std::vector<std::string> lines = c.lines;
        Define(c.name, x, std::string("u") + x, lines, {0.5, 0.5});
        ClearScreen();
        Enter(c.name + std::string("(u") + x + ")");
        EXPECT_NE(Screen().find(c.error), std::string::npos) << c.name << "\n" << Screen();
        EXPECT_EQ(Screen().find(c.error[2] == '5' ? "516" : "515"), std::string::npos)
            << c.name << "\n"
            << Screen();
        ClearScreen();
    }
}

// With no workspace left the solver keeps the workspace's error 501 and
// never starts. (It is called as the call statement calls it: no typed line
// could be compiled with every region full.)
TEST_F(EquationsRun, NoWorkspaceKeeps501) {
    Define("lin", "a", "w", {"3 * a(1) + 2 * a(2) = 7", "a(1) - 4 * a(2) = -7"}, {0, 0});
    const std::uint32_t lin = Find("lin", kRefProcedure);
    const auto a = static_cast<std::uint32_t>(SymWord(lin, symw::kProcUnknowns));
    ASSERT_NE(a, 0u);
    std::vector<std::uint32_t> taken;
    for (std::uint32_t bytes = 4096; bytes > 0; bytes /= 4) {
        for (std::uint32_t b; (b = WsAlloc(bytes)) != 0;)
            taken.push_back(b);
    }
    Runtime& rt = Rt();
    for (const bool full : {true, false}) {
        rt.error = 0;
        rt.suspend_code = 0;
        rt.current_procedure = lin;
        SolveEquations();
        rt.current_procedure = 0;
        if (full) {
            EXPECT_EQ(rt.error, 501);
            EXPECT_EQ(Real(a, 0), 0.0f) << "nothing solved";
            for (auto it = taken.rbegin(); it != taken.rend(); ++it)
                WsRelease(*it);
        } else {
            EXPECT_EQ(rt.error, 0);
            EXPECT_NEAR(Real(a, 0), 1.0f, 1e-5);
        }
    }
}

TEST_F(EquationsRun, DefinitionsTheCompilerRefuses) {
    const struct {
        std::vector<std::string> lines;
        const char* error;
    } cases[] = {
        {{"define procedure bad1, EQUATIONS", "define parameter b1(2), TYPE=Integer"}, "203"},
        {{"define procedure bad2, EQUATIONS", "define parameter", "b2(2)"}, "204"},
        {{"define procedure bad3, EQUATIONS", "define parameter b3(2)", "b3(1) = 1", "end"}, "204"},
        {{"define procedure bad4, EQUATIONS", "define parameter b4(1)", "b4(1) = 1", "b4(1) = 2",
          "end"},
         "204"},
        {{"define procedure bad5, EQUATIONS", "end"}, "204"},
        {{"define procedure bad6, EQUATIONS", "define variable b6", "end"}, "147"},
    };
    for (const auto& c : cases) {
        ClearScreen();
        for (const std::string& l : c.lines)
            Enter(l);
        EXPECT_NE(Screen().find(std::string("error ") + c.error), std::string::npos)
            << c.lines[1] << "\n"
            << Screen();
        // A faulty system's END closes it all the same.
        if (c.lines.back() == "end" && std::string(c.error) == "204") {
            EXPECT_EQ(Cs().ws.definition, 0u) << c.lines[0];
        }
        Enter("end");
        CpResetProgram();
    }
}

// SELECT SOLVER ON: the heading, then one line per evaluation (a system
// solved on entry: the first equation, its two derivatives, the second).
TEST_F(EquationsRun, TheTraceWritesALinePerEvaluation) {
    Define("lin", "a", "w", {"3 * a(1) + 2 * a(2) = 7", "a(1) - 4 * a(2) = -7"}, {1, 2});
    Type({"select solver on"});
    ClearScreen();
    Enter("lin(w)");
    std::vector<std::string> rows = ScreenRows();
    ASSERT_FALSE(rows.empty());
    // Behind the echo of the typed line.
    const std::size_t heading = rows[0].find("Iteration   Residual");
    ASSERT_NE(heading, std::string::npos) << Screen();
    rows[0].erase(0, heading);
    ASSERT_EQ(rows.size(), 6u) << Screen();
    EXPECT_NE(rows[0].find("x[1]"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("x[2]"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].rfind("------------------------ ----------", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].substr(0, 9), "   1    1") << rows[2];
    EXPECT_EQ(rows[5].substr(0, 9), "   1    2") << rows[5];
    EXPECT_NE(rows[5].find("1.0000"), std::string::npos) << rows[5];
    EXPECT_NE(rows[5].find("2.0000"), std::string::npos) << rows[5];
}

}  // namespace
