// A thousand applications saved in a row in one run, each file compared
// with the bytes it must hold the moment it is written. The memory this
// takes is measured by the benchmark (bench/soak_bench.cpp), not here.
#include <gtest/gtest.h>

#include "form_fixture.h"
#include "support/application_soak.h"

namespace {

using form_test::FormProgram;

class Soak : public FormProgram {};

TEST_F(Soak, AThousandApplicationsInARow) {
  constexpr int kCount = 1000;
  testing_support::PatientTypist typist(host);
  int checked = 0;
  testing_support::TypeApplicationsInARow(typist, kCount, [&](int i) {
    const std::string name = testing_support::SoakFileName(i);
    ASSERT_EQ(File(name), testing_support::SoakApplication(i)) << name;
    ++checked;
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(checked, kCount);
  EXPECT_EQ(typist.Left(), 0u);
  EXPECT_EQ(form_test::Names(root).size(), static_cast<std::size_t>(kCount)) << "one file each, no temporary left";
}

}  // namespace
