#pragma once
// Little-endian archive of the settings, preset and native files: fixed-width numbers, raw
// blocks, zero-padded text blocks and counted strings in the layout those files have always
// used. The reader never trusts a length: every size is checked against the bytes left and
// a cap before anything is allocated. A failed read sets a sticky error and leaves the
// caller's variable unchanged, so a short file keeps the defaults of the fields it lacks.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesk {

// Longest counted string accepted on read, in characters.
inline constexpr uint64_t kArchiveMaxStringChars = 16u * 1024u * 1024u;

class ArchiveReader {
 public:
  ArchiveReader() = default;
  explicit ArchiveReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  // Reads a whole file; a file that cannot be read gives a reader in the error state with
  // the reason in error(). maxBytes bounds what is read.
  static ArchiveReader FromFile(const std::filesystem::path& path,
                                uint64_t maxBytes = 1ull << 31);

  bool ok() const { return !m_failed; }
  const std::string& error() const { return m_error; }
  size_t position() const { return m_pos; }
  size_t remaining() const { return m_bytes.size() - m_pos; }
  size_t size() const { return m_bytes.size(); }

  bool ReadInt32(int32_t& v) { return ReadPod(v); }
  bool ReadUInt32(uint32_t& v) { return ReadPod(v); }
  bool ReadUInt16(uint16_t& v) { return ReadPod(v); }
  bool ReadInt16(int16_t& v) { return ReadPod(v); }
  bool ReadUInt8(uint8_t& v) { return ReadPod(v); }
  bool ReadFloat(float& v) { return ReadPod(v); }
  bool ReadDouble(double& v) { return ReadPod(v); }
  bool ReadInt64(int64_t& v) { return ReadPod(v); }

  // Copies n raw bytes.
  bool ReadBytes(void* dst, size_t n);
  // Reads n raw bytes into a new vector, refused when n is over cap or the bytes left.
  bool ReadBlock(std::vector<uint8_t>& dst, uint64_t n, uint64_t cap);
  // A trivially copyable record stored as its raw bytes.
  template <typename T>
  bool ReadRecord(T& rec) {
    static_assert(std::is_trivially_copyable_v<T>);
    return ReadBytes(&rec, sizeof rec);
  }
  // A zero-padded text block of n bytes (Windows-1252); the text ends at the first zero
  // or at n bytes.
  bool ReadFixedText(std::string& utf8, size_t n);
  // A counted string: 1-byte length; 0xFF + uint16; 0xFF 0xFFFF + uint32; any of them
  // after 0xFF 0xFFFE for UTF-16 text. Byte text is Windows-1252.
  bool ReadString(std::string& utf8);
  bool Skip(size_t n);

  // Marks the archive failed (e.g. a value the caller found out of range).
  void Fail(std::string why);

 private:
  template <typename T>
  bool ReadPod(T& v) {
    return ReadBytes(&v, sizeof v);
  }
  bool Need(uint64_t n, const char* what);
  bool ReadCount(uint64_t& n);

  std::vector<uint8_t> m_bytes;
  size_t m_pos = 0;
  bool m_failed = false;
  std::string m_error;
};

class ArchiveWriter {
 public:
  void WriteInt32(int32_t v) { WritePod(v); }
  void WriteUInt32(uint32_t v) { WritePod(v); }
  void WriteUInt16(uint16_t v) { WritePod(v); }
  void WriteInt16(int16_t v) { WritePod(v); }
  void WriteUInt8(uint8_t v) { WritePod(v); }
  void WriteFloat(float v) { WritePod(v); }
  void WriteDouble(double v) { WritePod(v); }
  void WriteInt64(int64_t v) { WritePod(v); }
  void WriteBytes(const void* src, size_t n);
  template <typename T>
  void WriteRecord(const T& rec) {
    static_assert(std::is_trivially_copyable_v<T>);
    WriteBytes(&rec, sizeof rec);
  }
  // Text in Windows-1252, cut to n - 1 bytes so that it is always terminated, then
  // zero-padded to n bytes. Characters outside the code page become '?'.
  void WriteFixedText(std::string_view utf8, size_t n);
  // Byte form when every character has a Windows-1252 byte, UTF-16 form otherwise.
  void WriteString(std::string_view utf8);

  const std::vector<uint8_t>& bytes() const { return m_bytes; }
  std::vector<uint8_t> Take() { return std::move(m_bytes); }

  // Writes the bytes atomically; false with the reason in *error on failure.
  bool SaveTo(const std::filesystem::path& path, std::string* error = nullptr) const;

 private:
  template <typename T>
  void WritePod(const T& v) {
    WriteBytes(&v, sizeof v);
  }
  void WriteCount(uint64_t n);

  std::vector<uint8_t> m_bytes;
};

}  // namespace tesk
