#include "host/term/term_queries.h"

#include <algorithm>
#include <cstdio>

namespace host::term {

namespace {

// A colour the terminal reported, safe to send back inside an OSC.
bool PlainColourText(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// Terminals that answer a change of their table as made but keep drawing
// in their own colours (Konsole 22.12), by the name they give or, where
// they give none, by what they put in the environment.
bool ShowsNoTableChange(std::string_view name, bool inKonsole) { return name.substr(0, 7) == "Konsole" || inKonsole; }

bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (x < -1 || x > 1) return false;
  }
  return true;
}

std::string Entry(int index) { return "\x1b]4;" + std::to_string(index) + ";"; }

}  // namespace

std::string TermQueries::Questions() const {
  std::string s = "\x1b[?2026$p\x1b[?1036$p\x1b[?1039$p\x1b[?u\x1b[>q";
  if (askTable_) {
    s += "\x1b]10;?\x1b\\\x1b]11;?\x1b\\";
    for (int i = 0; i < 16; ++i) s += Entry(i) + "?\x1b\\";
  }
  return s + "\x1b[c";
}

TermQueries::Finding TermQueries::Take(const Decoded& d, std::string& out) {
  switch (d.kind) {
    case Decoded::Kind::Key:
    case Decoded::Kind::Locks:
    case Decoded::Kind::StatusReport:
      return {};
    case Decoded::Kind::SyncMode:
      return {d.value >= 1 && d.value <= 3 ? Found::Sync : Found::Nothing};
    case Decoded::Kind::ModeState:
      if ((d.value == 1036 || d.value == 1039) && d.state == 2) return {Found::ModeReset, d.value};
      return {};
    case Decoded::Kind::KittyFlags:
      if (kitty_) return {};
      kitty_ = true;
      return {Found::Kitty};
    case Decoded::Kind::TermName:
      name_ = d.text;
      return {};
    case Decoded::Kind::DefaultColour:
      if (stage_ == Stage::Asking && PlainColourText(d.text)) (d.value == 10 ? fg_ : bg_) = d.text;
      return {};
    case Decoded::Kind::PaletteEntry: {
      if (d.value >= 16 || stage_ == Stage::Done) return {};
      if (stage_ == Stage::Probing) {
        if (d.value == kProbeEntry) probeAnswer_ = d.text;
        return {};
      }
      std::string& entry = table_[static_cast<std::size_t>(d.value)];
      if (!entry.empty() || !PlainColourText(d.text)) return {};
      entry = d.text;
      return {++answers_ == 16 ? Found::UserTable : Found::Nothing};
    }
    case Decoded::Kind::DeviceAttrs:
      if (stage_ == Stage::Done) return {};
      if (stage_ == Stage::Probing) {
        // The terminal lets us read its table, and a change of it shows: so
        // it can be given back exactly, and fades become rewrites of it.
        stage_ = Stage::Done;
        const auto seen = ParseColourText(probeAnswer_);
        return {seen && Near(*seen, probeColour_) ? Found::TableShows : Found::Done};
      }
      if (answers_ == 16 && askTable_ && !ShowsNoTableChange(name_, inKonsole_)) {
        if (const auto user = ParseColourText(table_[kProbeEntry])) {
          // Set one entry to a colour it does not have, ask for it, put it back.
          probeColour_ = *user == 0x123456 ? 0x654321 : 0x123456;
          char hex[8];
          std::snprintf(hex, sizeof hex, "%06x", probeColour_);
          const std::string e = Entry(kProbeEntry);
          out += e + "#" + hex + "\x1b\\" + e + "?\x1b\\" + e + table_[kProbeEntry] + "\x1b\\\x1b[c";
          stage_ = Stage::Probing;
          return {};
        }
      }
      stage_ = Stage::Done;
      return {Found::Done};
  }
  return {};
}

std::string TermQueries::UserTable() const {
  if (answers_ < 16) return {};
  std::string s;
  for (int i = 0; i < 16; ++i) s += Entry(i) + table_[static_cast<std::size_t>(i)] + "\x1b\\";
  return s;
}

std::string TermQueries::DefaultColours() const {
  if (fg_.empty() || bg_.empty()) return {};
  return "\x1b]10;" + fg_ + "\x1b\\\x1b]11;" + bg_ + "\x1b\\";
}

}  // namespace host::term
