// How a run of the program ends, the same for every host.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/host_common.h"
#include "host/headless/headless.h"
#include "pc/pc.h"

namespace {

TEST(ProgramEnd, AnExitFromAnExitHookGivesTheCodeAndTheOtherHooksStillRun) {
  host::HeadlessHost h;
  std::vector<std::string> ran;
  const int code = pc::RunProgram(h.Machine(), [&] {
    pc::Pc().AtExit([&] { ran.push_back("first"); });
    pc::Pc().AtExit([&] {
      ran.push_back("ends the program");
      pc::Pc().Exit(255);
    });
    pc::Pc().AtExit([&] { ran.push_back("last"); });
    pc::Pc().Exit(0);
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(ran, (std::vector<std::string>{"last", "ends the program", "first"}));
}

TEST(ProgramEnd, TheHostIsGivenBackBeforeAFailedRunEnds) {
  host::HeadlessHost h;
  std::vector<std::string> order;
  const int code = host::RunOnHost(
      h.Machine(),
      [&] {
        pc::Pc().AtExit([&] { order.push_back("hook"); });
        throw std::runtime_error("the terminal went away");
      },
      [&](bool failed) { order.push_back(failed ? "given back after a failure" : "given back"); });
  EXPECT_EQ(code, 70);
  EXPECT_EQ(order, (std::vector<std::string>{"hook", "given back after a failure"}))
      << "the program's own ending runs, and the host knows the run failed";
}

TEST(ProgramEnd, TheProgramsOwnCodeComesThroughTheHost) {
  host::HeadlessHost h;
  bool givenBack = false;
  EXPECT_EQ(host::RunOnHost(h.Machine(), [] { pc::Pc().Exit(101); }, [&](bool failed) { givenBack = !failed; }), 101);
  EXPECT_TRUE(givenBack);
}

}  // namespace
