// The bytes of a bar file as UTF-8 text: gzip inflated (zlib), UTF-16 with a
// byte-order mark (a spreadsheet's "Unicode text") converted, GBK and
// GB18030 (Chinese terminals' exports) converted. A UTF-8 byte-order mark is
// left for the reader, which skips it. Files that are not text (a
// spreadsheet workbook, Parquet, other binary data) are refused by what they
// look like.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fmlhost {

// A 32-bit process: a bar file, read or inflated, is refused past this much
// text rather than run out of memory halfway (a 10^7-bar file is about 600 MB
// of text).
inline constexpr std::size_t kMaxBarText = std::size_t{1} << 30;

enum class TextEncoding {
  kDetect,   // UTF-16 by its byte-order mark; else UTF-8 unless the text is not UTF-8, then GB18030
  kUtf8,
  kGb18030,  // GBK too: GB18030 contains it
  kUtf16,    // with or without a byte-order mark (without: the byte order from where the zero bytes fall)
};

// --encoding: utf-8, gbk, gb18030 or utf-16 (any case; utf8, cp936 too).
bool ParseTextEncoding(const std::string& text, TextEncoding* encoding, std::string* error);

// The bytes as UTF-8 text: `*text` views `bytes` when they need no
// converting (UTF-8 detection looks at the first 64 KiB and the last 4 KiB
// only, so a UTF-8 file costs nothing per row), else `*storage`. On failure
// says why in `error`, in one line without the file's bytes.
bool BarText(std::string_view bytes, TextEncoding encoding, std::string* storage, std::string_view* text,
             std::string* error, std::size_t maxText = kMaxBarText);
// The pieces BarText decides by, for a reader that streams a file: whether
// the bytes are UTF-8 (a sequence cut at either end of a long text aside),
// what bytes that are not text look like (null for text), and gzip's magic.
bool LooksUtf8(std::string_view bytes);
const char* NotText(std::string_view bytes);
bool IsGzip(std::string_view bytes);

// A file's whole content; `path` is UTF-8 on both targets.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// A regular file mapped read-only, on Linux: no copy, and the page cache's
// pages instead of as many fresh ones (a page fault each, about 60 MB for a
// million bars). Open is false whenever the file cannot be mapped (missing,
// not a regular file, empty, beyond what the reader takes, elsewhere than
// Linux): the caller reads it instead, with that path's messages. A file
// cut short by another program while mapped stops the run with a bus error,
// as the host's own failure (exit 4).
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool Open(const std::string& path);
  const char* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace fmlhost
