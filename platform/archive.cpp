/*
 * Reads and writes a binary archive format held whole in memory. ArchiveReader loads a file, up to
 * a size cap, into a byte vector and consumes it from a moving position. The first failure sticks:
 * later reads return false, and the error keeps the first reason. ArchiveWriter appends to its own
 * byte vector and hands the result to AtomicWriteFile. Counts use a widening escape form, and
 * strings are stored as CP1252 bytes or, when that cannot carry them, as UTF-16 units after a
 * marker.
 */
#include "platform/archive.h"

#include <cstring>
#include <fstream>

#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace tesk {

ArchiveReader ArchiveReader::FromFile(const std::filesystem::path& path, uint64_t maxBytes) {
  ArchiveReader r;
  std::error_code ec;
  // The size is checked against maxBytes before the buffer is allocated, so an oversized file
  // never gets memory; a missing file fails here with the system's reason.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    r.Fail("cannot open " + path.string() + ": " + ec.message());
    return r;
  }
  if (size > maxBytes) {
    r.Fail("file too large: " + path.string());
    return r;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    r.Fail("cannot read " + path.string());
    return r;
  }
  r.m_bytes = std::move(bytes);
  return r;
}

void ArchiveReader::Fail(std::string why) {
  // Only the first reason is kept; later failures just keep the reader failed.
  if (!m_failed) m_error = std::move(why);
  m_failed = true;
}

bool ArchiveReader::Need(uint64_t n, const char* what) {
  if (m_failed) return false;
  // A failed reader refuses every request, and a request past the end records which kind of read
  // ran short.
  if (n > remaining()) {
    Fail(std::string("unexpected end of archive reading ") + what);
    return false;
  }
  return true;
}

bool ArchiveReader::ReadBytes(void* dst, size_t n) {
  if (!Need(n, "data")) return false;
  if (n) std::memcpy(dst, m_bytes.data() + m_pos, n);
  m_pos += n;
  return true;
}

bool ArchiveReader::Skip(size_t n) {
  if (!Need(n, "data")) return false;
  m_pos += n;
  return true;
}

bool ArchiveReader::ReadBlock(std::vector<uint8_t>& dst, uint64_t n, uint64_t cap) {
  if (m_failed) return false;
  // The cap check comes first, so a length over the limit reports the limit even when the data
  // would also run short.
  if (n > cap) {
    Fail("block length over its limit");
    return false;
  }
  if (!Need(n, "block")) return false;
  dst.assign(m_bytes.begin() + static_cast<ptrdiff_t>(m_pos),
             m_bytes.begin() + static_cast<ptrdiff_t>(m_pos + n));
  m_pos += static_cast<size_t>(n);
  return true;
}

bool ArchiveReader::ReadFixedText(std::string& utf8, size_t n) {
  if (!Need(n, "text block")) return false;
  const auto* p = reinterpret_cast<const char*>(m_bytes.data() + m_pos);
  // The field always consumes n bytes, but the text stops at the first NUL inside it.
  utf8 = Cp1252ToUtf8(std::string_view(p, strnlen(p, n)));
  m_pos += n;
  return true;
}

// Each width's all-ones value escapes to the next width: 200 is one byte; 300 is 0xFF and then 300
// as 16 bits; 70000 is 0xFF, 0xFFFF and then 70000 as 32 bits.
bool ArchiveReader::ReadCount(uint64_t& n) {
  uint8_t b = 0;
  if (!ReadUInt8(b)) return false;
  if (b < 0xFF) {
    n = b;
    return true;
  }
  uint16_t w = 0;
  if (!ReadUInt16(w)) return false;
  if (w < 0xFFFF) {  // 0xFFFE is handled by the caller before it gets here
    n = w;
    return true;
  }
  uint32_t d = 0;
  if (!ReadUInt32(d)) return false;
  if (d < 0xFFFFFFFFu) {
    n = d;
    return true;
  }
  uint64_t q = 0;
  if (!ReadPod(q)) return false;
  n = q;
  return true;
}

bool ArchiveReader::ReadString(std::string& utf8) {
  if (m_failed) return false;
  const size_t start = m_pos;
  bool wide = false;
  // The wide marker is tested before the count is read, because its leading 0xFF would otherwise
  // start a 16-bit count.
  if (remaining() >= 3 && m_bytes[m_pos] == 0xFF && m_bytes[m_pos + 1] == 0xFE &&
      m_bytes[m_pos + 2] == 0xFF) {
    wide = true;
    m_pos += 3;
  }
  uint64_t n = 0;
  if (!ReadCount(n)) return false;
  const uint64_t unit = wide ? 2 : 1;
  // The limit is checked before n * unit is formed, which keeps that product small; on a length
  // failure the position returns to the string's start.
  if (n > kArchiveMaxStringChars) {
    m_pos = start;
    Fail("string length over its limit");
    return false;
  }
  if (!Need(n * unit, "string")) {
    m_pos = start;
    return false;
  }
  const auto* p = m_bytes.data() + m_pos;
  if (wide) {
    std::u16string text(static_cast<size_t>(n), u'\0');
    std::memcpy(text.data(), p, static_cast<size_t>(n) * 2);
    utf8 = Utf16LeToUtf8(text);
  } else {
    utf8 = Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
  }
  m_pos += static_cast<size_t>(n * unit);
  return true;
}

void ArchiveWriter::WriteBytes(const void* src, size_t n) {
  const auto* p = static_cast<const uint8_t*>(src);
  m_bytes.insert(m_bytes.end(), p, p + n);
}

void ArchiveWriter::WriteFixedText(std::string_view utf8, size_t n) {
  // Nothing is written for n == 0. Otherwise exactly n bytes go out with at most n - 1 of text, so
  // the last byte is NUL: "abcdefghij" in 8 bytes becomes "abcdefg" and a zero.
  if (n == 0) return;
  std::string bytes;
  if (auto cp = Utf8ToCp1252(utf8)) {
    bytes = std::move(*cp);
  } else {
    // Keep what the code page can carry; mark the rest.
    for (char32_t c : Utf8ToUtf16(utf8)) {
      std::string one;
      // Each UTF-16 unit is converted alone; surrogate halves and units the code page lacks become
      // "?".
      if (c < 0xD800 || c > 0xDFFF) {
        std::u16string s(1, static_cast<char16_t>(c));
        if (auto b = Utf8ToCp1252(Utf16LeToUtf8(s))) one = *b;
      }
      bytes += one.empty() ? std::string("?") : one;
    }
  }
  std::vector<uint8_t> block(n, 0);
  std::memcpy(block.data(), bytes.data(), std::min(bytes.size(), n - 1));
  WriteBytes(block.data(), n);
}

void ArchiveWriter::WriteCount(uint64_t n) {
  // 0xFFFE is never written as a 16-bit count, since after 0xFF it would match the wide-string
  // marker; it takes the 32-bit form instead.
  if (n < 0xFF) {
    WriteUInt8(static_cast<uint8_t>(n));
  } else if (n < 0xFFFE) {
    WriteUInt8(0xFF);
    WriteUInt16(static_cast<uint16_t>(n));
  } else {
    WriteUInt8(0xFF);
    WriteUInt16(0xFFFF);
    WriteUInt32(static_cast<uint32_t>(n));
  }
}

void ArchiveWriter::WriteString(std::string_view utf8) {
  if (auto bytes = Utf8ToCp1252(utf8)) {
    WriteCount(bytes->size());
    WriteBytes(bytes->data(), bytes->size());
    return;
  }
  const std::u16string wide = Utf8ToUtf16(utf8);
  // The marker and the count of UTF-16 units come before two bytes per unit.
  WriteUInt8(0xFF);
  WriteUInt16(0xFFFE);
  WriteCount(wide.size());
  WriteBytes(wide.data(), wide.size() * 2);
}

bool ArchiveWriter::SaveTo(const std::filesystem::path& path, std::string* error) const {
  return AtomicWriteFile(path, m_bytes, error);
}

}  // namespace tesk
