// The bytes of a bar file as UTF-8 text: gzip inflated (zlib), UTF-16 with a
// byte-order mark (a spreadsheet's "Unicode text") converted. A UTF-8
// byte-order mark is left for the reader, which skips it.
#pragma once

#include <string>
#include <string_view>

namespace fmlhost {

// True when `bytes` need converting (gzip, or UTF-16 with a byte-order mark).
bool NeedsDecoding(std::string_view bytes);
// Converts `bytes` into `text`; on failure says why in `error`.
bool DecodeBarBytes(std::string_view bytes, std::string* text, std::string* error);
// A file's whole content; `path` is UTF-8 on both targets.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

}  // namespace fmlhost
