#include "vartok_engine/brelnik/ogg_check.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vartok_engine/brelnik/sound_decode.h"

namespace {

constexpr size_t kPageHeaderBytes = 27;
constexpr uint8_t kFlagContinued = 0x01;
constexpr uint8_t kFlagFirst = 0x02;
constexpr uint8_t kFlagLast = 0x04;
constexpr size_t kIdPacketBytes = 30;

constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
    t[i] = r;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

uint32_t crc_update(uint32_t crc, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ p[i]) & 0xff];
  return crc;
}

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Page {
  uint8_t flags;
  uint32_t serial;
  const unsigned char* lacing;
  size_t segments;
  const unsigned char* body;
  size_t end;  // offset just past the page
};

// Reads the page at offset `at`; false when it is not a whole, well-formed
// page with the right checksum.
bool read_page(const unsigned char* data, size_t size, size_t at, Page* page) {
  if (at > size || size - at < kPageHeaderBytes) return false;
  const unsigned char* p = data + at;
  if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return false;
  const size_t segments = p[26];
  if (size - at < kPageHeaderBytes + segments) return false;
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) body += p[kPageHeaderBytes + i];
  const size_t header = kPageHeaderBytes + segments;
  if (size - at - header < body) return false;
  static const unsigned char kZeros[4] = {0, 0, 0, 0};
  uint32_t crc = crc_update(0, p, 22);
  crc = crc_update(crc, kZeros, 4);
  crc = crc_update(crc, p + 26, header - 26 + body);
  if (crc != le32(p + 22)) return false;
  *page = {p[5], le32(p + 14), p + kPageHeaderBytes, segments, p + header, at + header + body};
  return true;
}

// The three header packets, gathered across pages.
struct Headers {
  std::vector<unsigned char> packets[3];
  int complete = 0;
  bool open = false;  // a packet continues on the next page
};

// Adds a page's segments to the header packets; false when the page breaks
// the packet structure.
bool gather(Headers& h, const Page& page) {
  const bool continued = page.flags & kFlagContinued;
  if (continued != h.open) return false;
  const unsigned char* body = page.body;
  for (size_t i = 0; i < page.segments && h.complete < 3; ++i) {
    const size_t n = page.lacing[i];
    h.packets[h.complete].insert(h.packets[h.complete].end(), body, body + n);
    body += n;
    h.open = n == 255;
    if (!h.open) ++h.complete;
  }
  return true;
}

bool is_header(const std::vector<unsigned char>& p, unsigned char type) {
  return p.size() >= 7 && p[0] == type && std::memcmp(p.data() + 1, "vorbis", 6) == 0;
}

bool check_identification(const std::vector<unsigned char>& p, OggVorbisLayout* layout) {
  if (p.size() != kIdPacketBytes || !is_header(p, 1) || le32(&p[7]) != 0) return false;
  const int channels = p[11];
  const uint32_t rate = le32(&p[12]);
  const int small = p[28] & 15, large = p[28] >> 4;
  if (channels < 1 || channels > kOggMaxChannels) return false;
  bool rate_ok = false;
  for (int r : kSoundRates) rate_ok = rate_ok || rate == uint32_t(r);
  if (!rate_ok || small < 6 || large > 13 || small > large || !(p[29] & 1)) return false;
  layout->channels = channels;
  layout->rate = long(rate);
  return true;
}

// Memory the decoder allocates for one string or list: rounded up to 8.
size_t decoder_block(size_t bytes) { return (bytes + 7) & ~size_t(7); }

// The vendor string, the comment count and every comment lie inside the
// packet, and the framing bit follows them.
bool check_comments(const std::vector<unsigned char>& p, OggVorbisLayout* layout) {
  if (!is_header(p, 3)) return false;
  size_t at = 7;
  auto take_length = [&](size_t* n) {
    if (p.size() - at < 4) return false;
    *n = le32(&p[at]);
    at += 4;
    return *n <= p.size() - at;
  };
  size_t vendor = 0, count = 0;
  if (!take_length(&vendor)) return false;
  at += vendor;
  if (p.size() - at < 4) return false;
  count = le32(&p[at]);
  at += 4;
  if (count > (p.size() - at) / 4) return false;
  size_t memory = decoder_block(vendor + 1) + decoder_block(count * sizeof(char*));
  for (size_t i = 0; i < count; ++i) {
    size_t n = 0;
    if (!take_length(&n)) return false;
    at += n;
    memory += decoder_block(n + 1);
  }
  if (at >= p.size() || !(p[at] & 1)) return false;
  layout->comment_memory = memory;
  return true;
}

}  // namespace

bool ogg_vorbis_check(const unsigned char* data, size_t size, OggVorbisLayout* layout) {
  if (!data || !layout) return false;
  OggVorbisLayout found = {};
  Page page;
  // The first page: the identification header alone, opening the stream.
  if (!read_page(data, size, 0, &page) || page.flags != kFlagFirst || page.segments != 1 ||
      page.lacing[0] != kIdPacketBytes)
    return false;
  const uint32_t serial = page.serial;
  Headers headers;
  gather(headers, page);
  if (!check_identification(headers.packets[0], &found)) return false;

  // The comment and setup headers, then the sound pages of the same stream
  // up to its last page or the first page that is damaged or foreign.
  size_t at = page.end;
  bool last = false;
  while (!last && read_page(data, size, at, &page)) {
    if (page.serial != serial || (page.flags & kFlagFirst)) break;
    if (headers.complete < 3) {
      if (!gather(headers, page)) return false;
      if (headers.complete < 3 && (page.flags & kFlagLast)) return false;
    }
    last = page.flags & kFlagLast;
    at = page.end;
  }
  if (headers.complete < 3 || !check_comments(headers.packets[1], &found) ||
      !is_header(headers.packets[2], 5))
    return false;
  found.stream_bytes = at;
  *layout = found;
  return true;
}
