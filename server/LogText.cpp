/*
 * Walks text one UTF-8 sequence at a time, copying what is harmless to display and spelling out
 * the rest. DecodeUtf8 measures and checks the sequence, and ActsOnTerminal decides whether its
 * code point is escaped. The spdlog formatter applies this to the message alone, before the inner
 * formatter adds its own layout and line end.
 */
#include "LogText.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include <cstdint>
#include <cstdio>

namespace orvelcloud {

namespace {

// Length of the UTF-8 sequence at `text[at]` and its code point; 0 when it is not one.
size_t DecodeUtf8(std::string_view text, size_t at, uint32_t& code) {
  // Plain char may be signed, which would break the range comparisons below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  // 0xC0 and 0xC1 could only begin overlong forms, so they are refused with the stray continuation
  // bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 AE goes 0x2, 0x80, 0x202E.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

bool ActsOnTerminal(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
         code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

class Escaping : public spdlog::formatter {
 public:
  explicit Escaping(std::unique_ptr<spdlog::formatter> inner) : mInner(std::move(inner)) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    // Must live until the inner formatter returns, since the copied message only points into it.
    const std::string escaped = LogText(std::string_view(msg.payload.data(), msg.payload.size()));
    spdlog::details::log_msg copy = msg;
    copy.payload = spdlog::string_view_t(escaped.data(), escaped.size());
    mInner->format(copy, dest);
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    // Wraps the clone too; otherwise a sink given its own copy would print raw messages.
    return std::make_unique<Escaping>(mInner->clone());
  }

 private:
  std::unique_ptr<spdlog::formatter> mInner;
};

}  // namespace

std::string EscapeTerminalControls(std::string_view text, bool keepNewlines) {
  std::string out;
  out.reserve(text.size());
  char escape[16];
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = DecodeUtf8(text, at, code);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[at]));
      out += escape;
      // Skips only one byte, so a valid character right after a broken lead byte is still read.
      ++at;
      continue;
    }
    if (ActsOnTerminal(code) && !(keepNewlines && code == '\n')) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
      out += escape;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::unique_ptr<spdlog::formatter> EscapingFormatter(std::unique_ptr<spdlog::formatter> inner) {
  return std::make_unique<Escaping>(std::move(inner));
}

}  // namespace orvelcloud
