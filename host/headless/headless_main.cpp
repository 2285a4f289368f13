// vorlisk2-headless: runs the program on virtual time with a key script and
// writes what the screen shows to PNG and what it sounds like to WAV, so
// anyone can look and listen without a display or a sound card.
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/headless/headless.h"
#include "host/headless/script.h"
#include "host/headless/wav.h"
#include "form/application_editor.h"
#include "shell/shell.h"

namespace {
constexpr const char* kUsage =
    "usage: vorlisk2-headless [--sound] [--png FILE] [--wav FILE] [SCRIPT...]\n"
    "\n"
    "Runs Vorlisk/2 on virtual time, with a fixed date and processor clock, so\n"
    "the same script always gives the same screens. SCRIPT, its arguments\n"
    "joined with commas, is a comma-separated list of keys\n"
    "(enter, esc, tab, backspace, up, down, left, right, home, end, pgup, pgdn,\n"
    "ins, del, space, f1-f10, a letter, ctrl-X, alt-X, shift-X, break),\n"
    "text:WORDS (typed), wait:MS (virtual milliseconds before the next key) and\n"
    "shot:FILE.png (the screen at that point of virtual time).\n"
    "--png writes the screen at the end: when the program ends or waits for a\n"
    "key the script does not have. --wav writes the sound of the whole run\n"
    "(with a SoundBlaster, as --sound) as a 48 kHz 16-bit stereo WAV file,\n"
    "rendered as the window and terminal hosts render it for their device.\n"
    "The exit code is the program's, or 3 when it was still waiting; a file\n"
    "that cannot be written is said on standard error and leaves the code as\n"
    "it is.\n";

// Frames a pull, as the window and terminal hosts ask of their device.
constexpr std::size_t kDevicePull = 1024;
// What a device still plays out after the run, at most.
constexpr std::uint64_t kPlayOutUs = 1'000'000;

void CannotWrite(const std::string& path, const std::string& why = "") {
  host::WriteStandardError("vorlisk2-headless: cannot write " + path + (why.empty() ? "" : ": " + why) + "\n");
}

void Shoot(const std::string& path, const pc::FrameBuffer& frame) {
  std::string why;
  if (!host::WritePng(path, frame, &why)) CannotWrite(path, why);
}
}  // namespace

int main(int argc, char** argv) {
  host::OpenStandardDescriptors();
  // A picture past the file size limit fails like any write, and says so.
  ::signal(SIGXFSZ, SIG_IGN);
  host::HeadlessHost::Options options;
  std::string png, wav, scriptText;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      if (host::WriteStandardOutput(kUsage)) return 0;
      host::WriteStandardError("vorlisk2-headless: cannot write to standard output: " + std::string(std::strerror(errno)) + "\n");
      return 2;
    } else if (arg == "--sound") {
      options.sound = true;
    } else if (arg == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else if (arg == "--wav" && i + 1 < argc) {
      wav = argv[++i];
      options.sound = true;
      options.audioPull = kDevicePull;
    } else if (!arg.empty() && arg[0] == '-') {
      host::WriteStandardError("vorlisk2-headless: unknown option '" + arg + "'\n");
      return 2;
    } else {
      scriptText += (scriptText.empty() ? "" : ",") + arg;
    }
  }
  std::string error;
  const auto steps = host::ParseScript(scriptText, error);
  if (!steps) {
    host::WriteStandardError("vorlisk2-headless: unknown script word '" + error + "'\n");
    return 2;
  }

  // A save the folder refuses is kept in the data folder, as the program does.
  host::KeepRefusedSaves(host::UserDataFolder(), form::ApplicationFor);
  host::HeadlessHost h(options);
  std::uint64_t at = 0;
  for (const auto& s : *steps) {
    if (s.kind == host::ScriptStep::Wait) {
      at += s.ms * 1000ull;
    } else if (s.kind == host::ScriptStep::Shot) {
      h.At(at, [&h, path = s.path] {
        Shoot(path, h.RenderNow());
      });
    } else {
      h.Key(s.key, at);
    }
  }
  // A program still waiting for a key when the script runs out ends there,
  // with exit code 3, as if that key had been the break key.
  const int code = host::RunOnHost(
      h.Machine(),
      [] {
        try {
          shell::MainSequence();
        } catch (const host::ScriptExhausted&) {
          throw pc::ProgramExit{3};
        }
      },
      nullptr);
  if (!png.empty()) Shoot(png, h.RenderNow());
  if (!wav.empty()) {
    h.FinishAudio(kPlayOutUs);
    if (!host::WriteWav(wav, h.Samples())) CannotWrite(wav);
  }
  return code;
}
