#include "bar_text.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "gbk.h"
#include "message_text.h"
#include "utf8_path.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fmlhost {
namespace {

bool IsUtf16(std::string_view b) {
  return b.size() >= 2 && ((b[0] == '\xff' && b[1] == '\xfe') || (b[0] == '\xfe' && b[1] == '\xff'));
}

// Whether `n` bytes can be had in one piece now: malloc, unlike new, fails
// without calling the crash guard's new-handler.
bool FitsInMemory(std::size_t n) {
  void* p = n < SIZE_MAX ? std::malloc(n + 1) : nullptr;
  std::free(p);
  return p != nullptr;
}

std::string TooLarge(std::size_t maxText) {
  return "inflates to more than " + std::to_string(maxText >> 20) +
         " MB of text, more than this 32-bit host reads at once: split the file or use --from/--to on smaller files";
}

// One pass of zlib over `in`, its text into out[0, cap) (nothing kept when
// out is null: a pass that only counts). Concatenated members (gzip -c a b >
// c) follow one another; bytes after the last member are refused, as gzip -t
// does, except the zeros a tape or disk image pads with. *size is the whole
// text's length, or cap + 1 once it passes cap.
bool InflatePass(std::string_view in, char* out, std::size_t cap, std::size_t* size, std::string* error) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) {  // +32: gzip or zlib header
    *error = "cannot start zlib";
    return false;
  }
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char scratch[1 << 16];
  std::size_t done = 0;
  for (;;) {
    const bool counting = out == nullptr || done == cap;
    z.next_out = reinterpret_cast<Bytef*>(counting ? scratch : out + done);
    z.avail_out = static_cast<uInt>(counting ? sizeof scratch : cap - done);
    const uInt before = z.avail_out;
    const int r = inflate(&z, Z_NO_FLUSH);
    done += before - z.avail_out;
    if (done > cap) {
      *size = cap + 1;
      return true;
    }
    if (r == Z_STREAM_END) {
      const std::string_view rest(reinterpret_cast<const char*>(z.next_in), z.avail_in);
      if (IsGzip(rest)) {
        inflateReset(&z);
        continue;
      }
      if (rest.find_first_not_of('\0') != std::string_view::npos) {
        *error = "the compressed data is followed by " + std::to_string(rest.size()) +
                 " bytes that are not gzip data (a damaged or appended .gz file)";
        return false;
      }
      break;
    }
    if (r == Z_BUF_ERROR && z.avail_in == 0) {
      *error = "the compressed data ends early (a truncated .gz file)";
      return false;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      *error = std::string("the compressed data is damaged (zlib: ") + (z.msg ? z.msg : "error") + ")";
      return false;
    }
  }
  *size = done;
  return true;
}

// The text is sized before it is allocated, once: growing a buffer by
// doubling needs half as much again beside it, which a 32-bit address space
// (2 GB under some Windows set-ups) may not hold long before the limit, and
// the crash guard then stops the run as out of memory instead of saying the
// file is too large. The trailer's length (ISIZE, modulo 4 GiB, of the last
// member only) is a guess to try first; when it is wrong a pass that only
// counts gives the length.
bool Inflate(std::string_view in, std::string* out, std::string* error, std::size_t maxText) {
  std::size_t size = 0;
  if (in.size() >= 18) {
    const auto* t = reinterpret_cast<const unsigned char*>(in.data() + in.size() - 4);
    const std::size_t guess = std::uint32_t{t[0]} | std::uint32_t{t[1]} << 8 | std::uint32_t{t[2]} << 16 |
                              std::uint32_t{t[3]} << 24;
    if (guess <= maxText && FitsInMemory(guess)) {
      out->resize(guess);
      if (!InflatePass(in, out->data(), guess, &size, error)) return false;
      if (size <= guess) {
        out->resize(size);
        return true;
      }
    }
  }
  out->clear();
  out->shrink_to_fit();
  if (!InflatePass(in, nullptr, maxText, &size, error)) return false;
  if (size > maxText || !FitsInMemory(size)) {
    *error = TooLarge(maxText);
    return false;
  }
  out->resize(size);
  std::size_t again = 0;
  return InflatePass(in, out->data(), size, &again, error);
}

// UTF-16 from `first` on; an unpaired surrogate becomes U+FFFD.
std::string FromUtf16(std::string_view b, bool little, std::size_t first) {
  std::string s;
  s.reserve(b.size() / 2);
  auto unit = [&](std::size_t i) -> char32_t {
    const auto lo = static_cast<unsigned char>(b[i + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(b[i + (little ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  for (std::size_t i = first; i + 1 < b.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(&s, c);
  }
  return s;
}

}  // namespace

bool IsGzip(std::string_view b) { return b.size() >= 2 && b[0] == '\x1f' && b[1] == '\x8b'; }

// Where the head and tail of `b` are UTF-8 (a sequence cut at either end of
// them aside): a Chinese terminal's GBK header, title or footer shows there.
bool LooksUtf8(std::string_view b) {
  constexpr std::size_t kHead = 64 << 10, kTail = 4 << 10;
  auto valid = [](std::string_view s, bool cutFront, bool cutBack) {
    std::size_t i = 0;
    if (cutFront)
      while (i < s.size() && i < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    while (i < s.size()) {
      if (static_cast<unsigned char>(s[i]) < 0x80) {
        ++i;
        continue;
      }
      const std::size_t n = Utf8Length(s, i);
      if (n > 0) {
        i += n;
        continue;
      }
      // A sequence the cut ends: a lead byte and continuation bytes only.
      if (!cutBack || s.size() - i >= 4 || static_cast<unsigned char>(s[i]) < 0xC2) return false;
      for (std::size_t k = i + 1; k < s.size(); ++k)
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return false;
      return true;
    }
    return true;
  };
  if (b.size() <= kHead + kTail) return valid(b, false, false);
  return valid(b.substr(0, kHead), false, true) && valid(b.substr(b.size() - kTail), true, false);
}

// What a file that is not text looks like, and what to do; null for text.
const char* NotText(std::string_view b) {
  if (b.starts_with("PK\x03\x04"))
    return "this is a zip archive, most likely an Excel workbook (.xlsx), not text: save it as CSV UTF-8 and read "
           "that";
  if (b.starts_with("\xD0\xCF\x11\xE0"))
    return "this is a legacy Excel workbook (.xls) or another Office file, not text: save it as CSV UTF-8 and read "
           "that";
  if (b.starts_with("PAR1")) return "this is a Parquet file, not text: convert it to CSV and read that";
  const std::string_view head = b.substr(0, 1024);
  if (head.find('\0') != std::string_view::npos) {
    // Every other byte zero: UTF-16 that lost its byte-order mark.
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < head.size(); ++i) (i % 2 ? odd : even) += head[i] == '\0';
    if (head.size() >= 8 && (even >= head.size() / 2 - 1 || odd >= head.size() / 2 - 1))
      return "this looks like UTF-16 text without a byte-order mark: read it with --encoding utf-16";
    return "this is binary data, not text (zero bytes in its first kilobyte): export the bars as CSV";
  }
  return nullptr;
}

bool ParseTextEncoding(const std::string& text, TextEncoding* encoding, std::string* error) {
  std::string t;
  for (char c : text)
    if (c != '-' && c != '_') t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (t == "utf8") *encoding = TextEncoding::kUtf8;
  else if (t == "gbk" || t == "gb18030" || t == "cp936" || t == "gb2312") *encoding = TextEncoding::kGb18030;
  else if (t == "utf16") *encoding = TextEncoding::kUtf16;
  else {
    *error = "--encoding " + QuoteForMessage(text) + ": expected utf-8, gbk, gb18030 or utf-16";
    return false;
  }
  return true;
}

bool BarText(std::string_view bytes, TextEncoding encoding, std::string* storage, std::string_view* text,
             std::string* error, std::size_t maxText) {
  std::string inflated;
  if (IsGzip(bytes)) {
    if (!Inflate(bytes, &inflated, error, maxText)) return false;
    bytes = inflated;
  }
  if (IsUtf16(bytes)) {
    *storage = FromUtf16(bytes, bytes[0] == '\xff', 2);
  } else if (encoding == TextEncoding::kUtf16) {
    // No byte-order mark: ASCII text has its zero bytes second in little-endian order.
    const bool little = bytes.size() < 2 || bytes[0] != '\0';
    *storage = FromUtf16(bytes, little, 0);
  } else if (const char* what = NotText(bytes)) {
    *error = what;
    return false;
  } else if (encoding == TextEncoding::kGb18030 ||
             (encoding == TextEncoding::kDetect && !bytes.starts_with("\xEF\xBB\xBF") && !LooksUtf8(bytes))) {
    storage->clear();
    storage->reserve(bytes.size() + bytes.size() / 8);
    AppendGb18030AsUtf8(bytes, storage);
  } else if (!inflated.empty()) {
    *storage = std::move(inflated);
  } else {
    *text = bytes;
    return true;
  }
  *text = *storage;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  const std::filesystem::path p = FsPath(path);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(OpenUtf8(path, "rb"), std::fclose);
  if (!f) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  bytes->clear();
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  if (!ec && size < kMaxBarText) bytes->reserve(static_cast<std::size_t>(size));
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    if (bytes->size() + n > kMaxBarText) {
      *error = path + ": larger than 1 GB: split the file";
      return false;
    }
    bytes->append(buf, n);
  }
  if (std::ferror(f.get())) {
    *error = path + ": read error";
    return false;
  }
  return true;
}

MappedFile::~MappedFile() {
#if !defined(_WIN32)
  if (data_) munmap(const_cast<char*>(data_), size_);
#endif
}

bool MappedFile::Open(const std::string& path) {
#if defined(_WIN32)
  (void)path;
  return false;
#else
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<unsigned long long>(st.st_size) <= kMaxBarText)
    map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  data_ = static_cast<const char*>(map);
  size_ = static_cast<std::size_t>(st.st_size);
  return true;
#endif
}

}  // namespace fmlhost
