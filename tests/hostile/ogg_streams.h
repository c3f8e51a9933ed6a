// Ogg Vorbis streams taken apart into packets and put together again
// through libogg, so a test can replace a header packet or the bytes of a
// page and still hand the reader pages whose checksums are right.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/sound_files.h"

namespace ogg_streams {

using sound_fixtures::Bytes;

struct Packet {
  Bytes data;
  long long granule;
};

// The packets of the first logical stream of an Ogg file, in order.
inline std::vector<Packet> split(const Bytes& file) {
  std::vector<Packet> out;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buf = ogg_sync_buffer(&sync, long(file.size()));
  std::memcpy(buf, file.data(), file.size());
  ogg_sync_wrote(&sync, long(file.size()));
  ogg_stream_state os;
  bool started = false;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&os, ogg_page_serialno(&page));
      started = true;
    }
    if (ogg_stream_pagein(&os, &page) != 0) continue;
    ogg_packet p;
    while (ogg_stream_packetout(&os, &p) == 1)
      out.push_back({Bytes(p.packet, p.packet + p.bytes), (long long)p.granulepos});
  }
  if (started) ogg_stream_clear(&os);
  ogg_sync_clear(&sync);
  return out;
}

// An Ogg file of the packets: the first alone on the first page, the next
// two (the comment and setup headers) flushed before the sound packets,
// which go eight to a page.
inline Bytes join(const std::vector<Packet>& packets, int serial = 7) {
  Bytes out;
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  ogg_page page;
  auto put = [&](const ogg_page& pg) {
    out.insert(out.end(), pg.header, pg.header + pg.header_len);
    out.insert(out.end(), pg.body, pg.body + pg.body_len);
  };
  for (size_t i = 0; i < packets.size(); ++i) {
    ogg_packet p = {};
    p.packet = const_cast<unsigned char*>(packets[i].data.data());
    p.bytes = long(packets[i].data.size());
    p.b_o_s = i == 0;
    p.e_o_s = i + 1 == packets.size();
    p.granulepos = i < 3 ? 0 : packets[i].granule;
    p.packetno = long(i);
    ogg_stream_packetin(&os, &p);
    if (i == 0 || i == 2 || (i > 2 && i % 8 == 2)) {
      while (ogg_stream_flush(&os, &page)) put(page);
    } else {
      while (ogg_stream_pageout(&os, &page)) put(page);
    }
  }
  while (ogg_stream_flush(&os, &page)) put(page);
  ogg_stream_clear(&os);
  return out;
}

// Offsets of the pages of an Ogg file (a page that runs past the end is
// left out).
inline std::vector<size_t> page_offsets(const Bytes& file) {
  std::vector<size_t> out;
  size_t at = 0;
  while (at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0) {
    size_t header = 27 + file[at + 26];
    if (at + header > file.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < file[at + 26]; ++i) body += file[at + 27 + i];
    if (at + header + body > file.size()) break;
    out.push_back(at);
    at += header + body;
  }
  return out;
}

// Sets the checksum of the page at `at` to match its (edited) bytes.
inline void fix_checksum(Bytes& file, size_t at) {
  ogg_page page;
  size_t header = 27 + file[at + 26];
  size_t body = 0;
  for (size_t i = 0; i < file[at + 26]; ++i) body += file[at + 27 + i];
  page.header = &file[at];
  page.header_len = long(header);
  page.body = &file[at + header];
  page.body_len = long(body);
  ogg_page_checksum_set(&page);
}

// A packet written field by field, little-endian.
struct Writer {
  Bytes bytes;
  Writer& u8(unsigned v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  Writer& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Writer& text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Writer& fill(size_t n, uint8_t v = 'x') {
    bytes.insert(bytes.end(), n, v);
    return *this;
  }
  Writer& header(unsigned type) { return u8(type).text("vorbis"); }
};

// A Vorbis identification header with the given fields.
inline Bytes identification(unsigned channels, uint32_t rate, unsigned block_sizes, unsigned framing = 1,
                            uint32_t version = 0) {
  return Writer{}
      .header(1)
      .u32(version)
      .u8(channels)
      .u32(rate)
      .u32(0)
      .u32(128000)
      .u32(0)
      .u8(block_sizes)
      .u8(framing)
      .bytes;
}

}  // namespace ogg_streams
