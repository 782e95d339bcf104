// A delimited text file read record by record in chunks of a fixed size, so
// that a file of any size takes the same memory: the reader for inputs that
// are passed through once (ticks, bars to resample) rather than kept.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bar_text.h"
#include "csv_fields.h"

namespace fmlhost {

class CsvStream {
 public:
  // A record's first `keep` fields and its whole field count and line;
  // false stops the read (the callback's own error).
  using Record = std::function<bool(const std::vector<CsvField>& fields, std::size_t count, long line)>;

  CsvStream() = default;
  ~CsvStream();
  CsvStream(const CsvStream&) = delete;
  CsvStream& operator=(const CsvStream&) = delete;

  // `path` is UTF-8; `name` stands for the file in messages.
  bool Open(const std::string& path, std::string* error);
  // The delimiter is that of the first line that holds one (DetectDelimiter:
  // a title above the header may hold none). Records longer than a chunk are
  // refused. A gzip file is inflated on the way; the text is UTF-8 (its
  // byte-order mark skipped) or GB18030, as `encoding` says or, detected, when
  // the first chunk is not UTF-8; UTF-16 and bytes that are not text are
  // refused by what they look like.
  void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }
  bool Read(std::size_t keep, const Record& record, std::string* error, std::size_t chunkBytes = std::size_t{1} << 20);
  // Bytes of text read so far (inflated, before decoding).
  long long Bytes() const { return bytes_; }
  char Delimiter() const { return delim_; }

 private:
  std::FILE* f_ = nullptr;
  std::string path_;
  long long bytes_ = 0;
  char delim_ = ',';
  TextEncoding encoding_ = TextEncoding::kDetect;
};

}  // namespace fmlhost
