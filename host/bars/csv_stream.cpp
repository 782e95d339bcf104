#include "csv_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "gbk.h"
#include "message_text.h"
#include "utf8_path.h"

namespace fmlhost {
namespace {

// The file's bytes, inflated on the way when they are gzip (members one
// after another, as gzip -c a b > c writes them; zeros after the last, as a
// disk image pads, are allowed), in whatever amounts are asked for. zlib's
// own gzread would do the same but opens files by narrow names, which on
// Windows are not UTF-8.
class ByteSource {
 public:
  explicit ByteSource(std::FILE* f) : f_(f) {}
  ~ByteSource() {
    if (zInit_) inflateEnd(&z_);
  }
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Appends up to `n` bytes to `out`; `*end` once nothing is left.
  bool Read(std::size_t n, std::string* out, bool* end, std::string* error) {
    if (!started_) {
      started_ = true;
      if (!Fill(error)) return false;
      gzip_ = IsGzip(Rest());
      if (gzip_) {
        if (inflateInit2(&z_, 15 + 32) != Z_OK) return Fail("cannot start zlib", error);
        zInit_ = true;
      }
    }
    const std::size_t base = out->size();
    out->resize(base + n);
    std::size_t done = 0;
    while (done < n) {
      if (at_ == in_.size() || (gzip_ && streamEnd_ && in_.size() - at_ < 2 && !fileEnd_)) {
        if (fileEnd_) break;
        if (!Fill(error)) return false;
        continue;
      }
      if (!gzip_) {
        const std::size_t k = std::min(n - done, in_.size() - at_);
        std::memcpy(out->data() + base + done, in_.data() + at_, k);
        at_ += k, done += k;
        continue;
      }
      if (streamEnd_) {
        const std::string_view rest = Rest();
        if (IsGzip(rest)) {
          inflateReset(&z_);
          streamEnd_ = false;
        } else if (rest.find_first_not_of('\0') == std::string_view::npos) {
          at_ = in_.size();
        } else {
          return Fail("the compressed data is followed by bytes that are not gzip data (a damaged or appended .gz file)",
                      error);
        }
        continue;
      }
      z_.next_in = reinterpret_cast<Bytef*>(in_.data() + at_);
      z_.avail_in = static_cast<uInt>(in_.size() - at_);
      z_.next_out = reinterpret_cast<Bytef*>(out->data() + base + done);
      z_.avail_out = static_cast<uInt>(n - done);
      const int r = inflate(&z_, Z_NO_FLUSH);
      at_ = in_.size() - z_.avail_in;
      done = n - z_.avail_out;
      if (r == Z_STREAM_END) streamEnd_ = true;
      else if (r != Z_OK && r != Z_BUF_ERROR)
        return Fail(std::string("the compressed data is damaged (zlib: ") + (z_.msg ? z_.msg : "error") + ")", error);
    }
    out->resize(base + done);
    *end = fileEnd_ && at_ == in_.size();
    if (*end && gzip_ && !streamEnd_) return Fail("the compressed data ends early (a truncated .gz file)", error);
    return true;
  }

 private:
  std::string_view Rest() const { return std::string_view(in_).substr(at_); }
  static bool Fail(std::string what, std::string* error) {
    *error = std::move(what);
    return false;
  }
  bool Fill(std::string* error) {
    in_.erase(0, at_);
    at_ = 0;
    const std::size_t had = in_.size();
    in_.resize(had + (1 << 16));
    const std::size_t got = std::fread(in_.data() + had, 1, 1 << 16, f_);
    in_.resize(had + got);
    if (got < (1 << 16)) {
      if (std::ferror(f_)) return Fail("read error", error);
      fileEnd_ = true;
    }
    return true;
  }

  std::FILE* f_;
  std::string in_;
  std::size_t at_ = 0;
  bool started_ = false, fileEnd_ = false, gzip_ = false, streamEnd_ = false, zInit_ = false;
  z_stream z_{};
};

// Bytes the encoding is told from, as BarText looks at a file's head.
constexpr std::size_t kDetectBytes = 64 << 10;

// Where whole lines end in `t`: just after its last line end (0: none).
std::size_t WholeLines(std::string_view t) {
  std::size_t nl = t.find_last_of('\n');
  if (nl == std::string_view::npos) nl = t.find_last_of('\r');  // old Mac line ends
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// The delimiter of the first line of `t` that holds one; ',' for none.
char FirstDelimiter(std::string_view t) {
  for (std::size_t b = 0; b < t.size();) {
    std::size_t e = t.find_first_of("\r\n", b);
    if (e == std::string_view::npos) e = t.size();
    const std::string_view line = t.substr(b, e - b);
    if (line.find_first_of(",;\t|") != std::string_view::npos) return DetectDelimiter(line);
    b = e + 1;
  }
  return ',';
}

}  // namespace

CsvStream::~CsvStream() {
  if (f_) std::fclose(f_);
}

bool CsvStream::Open(const std::string& path, std::string* error) {
  path_ = path;
  f_ = OpenUtf8(path, "rb");
  if (!f_) {
    *error = "cannot open " + QuoteForMessage(path);
    return false;
  }
  return true;
}

bool CsvStream::Read(std::size_t keep, const Record& record, std::string* error, std::size_t chunkBytes) {
  ByteSource source(f_);
  std::string buf;
  buf.reserve(chunkBytes + chunkBytes / 2);
  std::string raw;  // GB18030 text not yet converted: up to its last line end
  std::vector<CsvField> fields;
  long line = 1;
  bool first = true, eof = false, gb = false;
  std::size_t held = 0;  // bytes at buf's start carried from the last chunk
  auto fail = [&](const std::string& what) {
    *error = QuoteForMessage(path_) + ": " + what;
    return false;
  };
  while (!eof) {
    buf.resize(held);
    std::string& into = first || gb ? raw : buf;
    const std::size_t before = into.size();
    // The first read is large enough to tell the encoding by whatever the chunk size.
    const std::size_t n = first ? std::max<std::size_t>(chunkBytes, kDetectBytes) : chunkBytes;
    if (!source.Read(n, &into, &eof, error)) return fail(*error);
    bytes_ += static_cast<long long>(into.size() - before);
    if (first) {
      // The encoding from the first chunk's whole lines.
      const std::string_view head = eof ? std::string_view(raw) : std::string_view(raw).substr(0, WholeLines(raw));
      if (const char* what = NotText(raw)) return fail(what);
      if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF"))
        return fail("this is UTF-16 text: save it as UTF-8 (or GBK) and read that");
      gb = encoding_ == TextEncoding::kGb18030 ||
           (encoding_ == TextEncoding::kDetect && !raw.starts_with("\xEF\xBB\xBF") && !LooksUtf8(head));
      if (encoding_ == TextEncoding::kUtf16) return fail("--encoding utf-16 is not read here: save the file as UTF-8");
      if (!gb) buf.append(raw), raw.clear();
    }
    if (gb) {
      const std::size_t cut = eof ? raw.size() : WholeLines(raw);  // a line end is never inside a GB18030 character
      AppendGb18030AsUtf8(std::string_view(raw).substr(0, cut), &buf);
      raw.erase(0, cut);
    }
    std::string_view text(buf);
    if (first) {
      if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
      delim_ = FirstDelimiter(text.substr(0, WholeLines(text) ? WholeLines(text) : text.size()));
      first = false;
    }
    // Whole lines only, unless this is the end: a record cut by the chunk is
    // read again with the next one.
    const std::size_t usable = eof ? text.size() : WholeLines(text);
    CsvReader reader(text.substr(0, usable), delim_, line);
    const char* rest = text.data() + usable;
    long restLine = line;
    for (;;) {
      const char* at = reader.Position();
      const long atLine = reader.NextLine();
      const CsvReader::Status s = reader.Next(keep, &fields);
      if (s == CsvReader::Status::kEnd) {
        rest = text.data() + usable;
        restLine = reader.NextLine();
        break;
      }
      if (s == CsvReader::Status::kUnterminatedQuote && !eof) {  // a quoted line end: carry the record over
        rest = at;
        restLine = atLine;
        break;
      }
      if (s != CsvReader::Status::kRecord) {
        *error = QuoteForMessage(path_) + " line " + std::to_string(reader.FaultLine()) +
                 (s == CsvReader::Status::kUnterminatedQuote ? ": a quote is never closed" : ": text after a closing quote");
        return false;
      }
      if (!record(fields, reader.Count(), reader.Line())) return false;
    }
    held = static_cast<std::size_t>(text.data() + text.size() - rest);
    if (held >= chunkBytes || raw.size() >= chunkBytes) {
      *error = QuoteForMessage(path_) + " line " + std::to_string(restLine) + ": a record longer than " +
               std::to_string(chunkBytes) + " bytes";
      return false;
    }
    std::memmove(buf.data(), rest, held);
    line = restLine;
  }
  return true;
}

}  // namespace fmlhost
