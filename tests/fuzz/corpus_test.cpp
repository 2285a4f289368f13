// The fuzz corpus replayed: every input in fuzz/corpus passes its harness's
// rules, the seeds do what they are there for, and the harness's judge of an
// application file tells a good file from each kind of bad one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/program_harness.h"
#if VORLISK_HAVE_KEY_DECODER_HARNESS
#include "fuzz/key_decoder_harness.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<fs::path> Inputs(const std::string& target) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(VORLISK_CORPUS) / target)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class ProgramCorpus : public ::testing::Test {
 protected:
  ProgramCorpus() {
    std::string tmpl = (fs::temp_directory_path() / "vorlisk-corpus-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = tmpl;
  }
  ~ProgramCorpus() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fuzzing::Run RunInput(const fs::path& input) {
    const std::string bytes = Slurp(input);
    return fuzzing::RunProgram(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), folder_);
  }
  fs::path folder_;
};

TEST_F(ProgramCorpus, EveryInputKeepsTheRules) {
  const auto inputs = Inputs("program");
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) {
    const fuzzing::Run run = RunInput(input);
    EXPECT_EQ(run.problem, "") << input.filename();
  }
}

// What each seed is for, seen in how it ends.
struct Seed {
  const char* name;
  int exitCode;
  std::vector<std::string> saved;
  std::size_t tailKeys;  // the tail keys it took to end: how far from the menu it left off
};

TEST_F(ProgramCorpus, SeedsDoWhatTheyAreFor) {
  const std::vector<Seed> seeds = {
      {"seed-title", 0, {}, 5},  // Esc past the title, Esc, Up to Exit, Enter, Esc at the farewell
      {"seed-form-save", 0, {"ZC-QUOR.APP"}, 8},  // back at the second item: Lanternfall on the way
      {"seed-form-keys", 0, {"12-QUOR.APP"}, 8},
      {"seed-slash-name", 0, {"a_-QUOR.APP"}, 8},
      {"regress-leading-dot", 0, {"__-QUOR.APP"}, 8},  // ".." would hide the file
      {"seed-info-pages", 0, {}, 5},
      {"seed-help", 0, {}, 5},
      {"seed-credits", 0, {}, 5},
      {"seed-music", 0, {}, 5},
      {"seed-no-music", 0, {}, 5},
      {"seed-break", 255, {}, 0},
  };
  for (const Seed& s : seeds) {
    const fuzzing::Run run = RunInput(fs::path(VORLISK_CORPUS) / "program" / s.name);
    EXPECT_EQ(run.problem, "") << s.name;
    EXPECT_EQ(run.exitCode, s.exitCode) << s.name;
    std::vector<std::string> saved = run.saved;
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, s.saved) << s.name;
    EXPECT_EQ(run.tailKeysUsed, s.tailKeys) << s.name;
  }
}

TEST_F(ProgramCorpus, TheTailEndsTheProgramFromEveryScreen) {
  // The script leaves off on each screen; the tail alone must end the run.
  struct Ending {
    std::string events;
    std::size_t tailKeys;  // from the second item the way to Exit leads through Lanternfall
  };
  const std::vector<Ending> endings = {
      {""s, 5},                                                // the title
      {" \xd8\x1b"s, 5},                                     // the help
      {" \xd8\x05\x00\xcc"s, 8},                             // the role chooser
      {" \xd8\x05\x00\xcc\x00\xbe"s, 8},                     // a field
      {" \xd8\x05\x00\xcc\x00\xbe\x09\xcc\x09\xcc\x15\xbe"s, 8},  // "Press any key" after a save
      {" \xd8\x00\xcc\x05"s, 5},                             // the information pages, during a slide
      {" \xd8" "lant"s, 5},                                   // halfway through the hidden letters
      {" \xd8" "lantern"s, 5},                                // the credits
      {" \xd8;"s, 5},                                         // the music menu, or its notice
      {" \xd8\x04\x00\xa0"s, 1},                             // the farewell picture
  };
  for (const Ending& e : endings) {
    for (const char machine : {'\x00', '\x03'}) {
      const std::string bytes = machine + e.events;
      const fuzzing::Run run =
          fuzzing::RunProgram(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), folder_);
      EXPECT_EQ(run.problem, "") << testing::PrintToString(bytes);
      EXPECT_EQ(run.exitCode, 0) << testing::PrintToString(bytes);
      EXPECT_EQ(run.tailKeysUsed, e.tailKeys) << testing::PrintToString(bytes);
    }
  }
}

#if VORLISK_HAVE_KEY_DECODER_HARNESS
TEST(KeyDecoderCorpus, EveryInputKeepsTheRules) {
  const auto inputs = Inputs("key_decoder");
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) {
    const std::string bytes = Slurp(input);
    EXPECT_EQ(fuzzing::CheckKeyDecoder(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << input.filename();
  }
}
#endif

// ---------------------------------------------------------------- the judge of a file

const std::string kDateLine = "Created on Friday, March 1, 2024";

std::string GoodFile() {
  std::string f =
      "Zed's Application to Quorvane\x1A\r\n"
      "\r\n"
      "\xFE Created on Friday, March 1, 2024\r\n"
      "\xFE Application Completed Using Vorlisk/2 v2.9f Coded By Pellmar\r\n"
      "\r\n\r\n"
      "\"I pledge allegiance to the QUORness that engulfs all our hearts.\" - Tamsel\r\n"
      "\r\n"
      "Don't forget to create an archive of your work!  Between 5 and 10 of your\r\n"
      "best work is all we need.  Send the archive to any senior member, division\r\n"
      "head, or any member of Quorvane.  You will be contacted by a member\r\n"
      "of Quorvane as soon as possible in regards to your application.\r\n"
      "\r\n\r\n"
      "                   \xFE Personal Information \xFE\r\n"
      "\r\n"
      "Alias: Zed\r\n"
      "Abbreviation: Z/\r\n"
      "Real Name: \r\n"
      "Voice Phone Number: (555) 12-x\r\n"
      "Data Phone Number: \r\n";
  for (int i = 0; i < 8; ++i) f += "Question: \x82\xAF\r\n";
  f += "\r\n\r\n"
       "                          \xFE Essay \xFE\r\n"
       "\r\n"
       "One line.\r\n"
       "\r\n\r\n"
       "                    \xFE Coder Application \xFE\r\n"
       "\r\n";
  for (int i = 0; i < 9; ++i) f += "How long?: always\r\n";
  f += "\r\n--End of Application--";
  return f;
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  if (at == std::string::npos) throw std::logic_error("no " + from);
  return s.replace(at, from.size(), to);
}

TEST(ApplicationFileJudge, TakesAGoodFileAndNamesWhatIsWrongWithABadOne) {
  const std::string good = GoodFile();
  EXPECT_EQ(fuzzing::CheckApplicationFile("Z_-QUOR.APP", good, kDateLine), "");
  // Dots that lead the abbreviation are '_' in the name; one after a letter stays.
  const std::string dotted = Replaced(good, "Abbreviation: Z/", "Abbreviation: .Z");
  EXPECT_EQ(fuzzing::CheckApplicationFile("_Z-QUOR.APP", dotted, kDateLine), "");
  EXPECT_EQ(fuzzing::CheckApplicationFile("Z.-QUOR.APP", Replaced(good, "Abbreviation: Z/", "Abbreviation: Z."), kDateLine), "");
  struct {
    const char* what;
    std::string name, bytes;
  } bad[] = {
      {"a line end after the last line", "Z_-QUOR.APP", good + "\r\n"},
      {"a bare LF", "Z_-QUOR.APP", Replaced(good, "One line.\r\n", "One line.\n")},
      {"a bare CR", "Z_-QUOR.APP", Replaced(good, "Alias: Zed\r\n", "Alias: Zed\r")},
      {"no 1Ah on the first line", "Z_-QUOR.APP", Replaced(good, "Quorvane\x1A", "Quorvane")},
      {"another alias on the first line", "Z_-QUOR.APP", Replaced(good, "Zed's", "Zack's")},
      {"another date", "Z_-QUOR.APP", Replaced(good, "March 1", "March 2")},
      {"the essay heading missing", "Z_-QUOR.APP", Replaced(good, "\xFE Essay \xFE", "Essay")},
      {"the headings swapped", "Z_-QUOR.APP",
       Replaced(Replaced(good, "\xFE Essay \xFE", "@"), "\xFE Personal Information \xFE", "\xFE Essay \xFE")},
      {"an unknown role", "Z_-QUOR.APP", Replaced(good, "Coder Application", "Coder  Application")},
      {"an empty essay line", "Z_-QUOR.APP", Replaced(good, "One line.\r\n", "\r\n")},
      {"a character no field takes", "Z_-QUOR.APP", Replaced(good, "always\r\n", "alw\xB0ys\r\n")},
      {"a letter in a phone number", "Z_-QUOR.APP", Replaced(good, "12-x", "12-y")},
      {"a file named by another abbreviation", "ZZ-QUOR.APP", good},
      {"a folder's sign kept in the name", "Z/-QUOR.APP", good},
      {"a leading dot kept in the name", ".Z-QUOR.APP", dotted},
      {"a line too few", "Z_-QUOR.APP", Replaced(good, "Real Name: \r\n", "")},
  };
  for (const auto& b : bad) EXPECT_NE(fuzzing::CheckApplicationFile(b.name, b.bytes, kDateLine), "") << b.what;
}

}  // namespace
