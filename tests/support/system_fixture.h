// The fresh machine of MachineTest with the whole system reset on it, as the
// program starts: every system test begins from the same state.
#pragma once

#include "shell/shell.h"
#include "support/machine_fixture.h"

namespace testing_support {

class SystemTest : public MachineTest {
 protected:
  SystemTest() : SystemTest(host::HeadlessHost::Options{}) {}
  explicit SystemTest(host::HeadlessHost::Options options) : MachineTest(options) { shell::ResetSystem(); }
};

}  // namespace testing_support
