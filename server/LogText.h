#pragma once
// Makes outside text safe to show on a terminal or in a log: control characters (C0, DEL, C1
// such as U+009B, the one-character CSI) and the bidirectional overrides and isolates (U+202E
// ...) become visible escapes, so a request path cannot add log lines, move the cursor or
// reorder what the reader sees. Bytes that are not UTF-8 become \xNN.

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/formatter.h>

namespace orvelcloud {

// Escapes as \uXXXX (and \xNN for stray bytes); a newline stays when `keepNewlines`, for text
// that is already escaped JSON laid out on several lines.
std::string EscapeTerminalControls(std::string_view text, bool keepNewlines = true);
// One line of log: newlines are escaped too.
inline std::string LogText(std::string_view text) { return EscapeTerminalControls(text, false); }

// A log formatter that escapes every message before `inner` lays the line out.
std::unique_ptr<spdlog::formatter> EscapingFormatter(std::unique_ptr<spdlog::formatter> inner);

}  // namespace orvelcloud
