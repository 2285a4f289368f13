#include "host/headless/script.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "pc/cp437.h"

namespace host {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::optional<pc::PcKey> NamedKey(const std::string& w) {
  using pc::PcKey;
  static const std::pair<const char*, PcKey> kNames[] = {
      {"enter", PcKey::Enter}, {"esc", PcKey::Esc},   {"tab", PcKey::Tab},       {"backspace", PcKey::Backspace},
      {"up", PcKey::Up},       {"down", PcKey::Down}, {"left", PcKey::Left},     {"right", PcKey::Right},
      {"home", PcKey::Home},   {"end", PcKey::End},   {"pgup", PcKey::PgUp},     {"pgdn", PcKey::PgDn},
      {"ins", PcKey::Ins},     {"del", PcKey::Del},   {"space", PcKey::Space},   {"break", PcKey::Break}};
  for (const auto& [name, key] : kNames)
    if (w == name) return key;
  if (w.size() >= 2 && w[0] == 'f') {
    int n = 0;
    const auto r = std::from_chars(w.data() + 1, w.data() + w.size(), n);
    if (r.ec == std::errc() && r.ptr == w.data() + w.size() && n >= 1 && n <= 10)
      return static_cast<PcKey>(static_cast<int>(PcKey::F1) + n - 1);
  }
  if (w.size() == 1 && std::isalnum(static_cast<unsigned char>(w[0]))) return pc::KeyForChar(static_cast<std::uint8_t>(w[0]));
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ScriptStep>> ParseScript(std::string_view text, std::string& error) {
  std::vector<ScriptStep> steps;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view raw = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (raw.empty()) continue;
    const std::string word = Lower(raw);
    ScriptStep step;
    if (word.rfind("text:", 0) == 0) {
      for (char c : pc::FromUtf8(raw.substr(5))) {
        step.key = pc::Type(static_cast<std::uint8_t>(c));
        steps.push_back(step);
      }
      continue;
    }
    if (word.rfind("wait:", 0) == 0) {
      step.kind = ScriptStep::Wait;
      const auto r = std::from_chars(word.data() + 5, word.data() + word.size(), step.ms);
      if (r.ec != std::errc() || r.ptr != word.data() + word.size()) {
        error = std::string(raw);
        return std::nullopt;
      }
      steps.push_back(step);
      continue;
    }
    if (word.rfind("shot:", 0) == 0) {
      step.kind = ScriptStep::Shot;
      step.path = std::string(raw.substr(5));
      steps.push_back(step);
      continue;
    }
    pc::KeyMods mods;
    std::string rest = word;
    for (;;) {
      if (rest.rfind("ctrl-", 0) == 0) { mods.ctrl = true; rest = rest.substr(5); }
      else if (rest.rfind("alt-", 0) == 0) { mods.alt = true; rest = rest.substr(4); }
      else if (rest.rfind("shift-", 0) == 0) { mods.shift = true; rest = rest.substr(6); }
      else break;
    }
    const auto key = NamedKey(rest);
    if (!key) {
      error = std::string(raw);
      return std::nullopt;
    }
    if (*key == pc::PcKey::Space && !mods.ctrl && !mods.alt) step.key = pc::Type(' ');
    else if (rest.size() == 1 && !mods.ctrl && !mods.alt) step.key = pc::Type(static_cast<std::uint8_t>(raw.back()));
    else step.key = pc::KeyEvent{*key, mods, 0};
    steps.push_back(step);
  }
  return steps;
}

}  // namespace host
