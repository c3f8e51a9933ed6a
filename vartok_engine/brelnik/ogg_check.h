// The Ogg Vorbis checks made before a file reaches the decoder: the page
// structure and the identification, comment and setup headers.
#pragma once

#include <cstddef>

// What the checks found in a stream they accept.
struct OggVorbisLayout {
  size_t stream_bytes;    // bytes from the start up to the end of the last sound page the
                          // decoder may read (a damaged or foreign page ends the stream)
  int channels;           // 1 .. kOggMaxChannels
  long rate;              // one of kSoundRates
  size_t comment_memory;  // bytes the decoder allocates for the vendor and comment strings
};

// Most channels a stream may declare.
inline constexpr int kOggMaxChannels = 8;

// Checks the pages of an Ogg Vorbis stream in memory: every page from the
// start well-formed (capture pattern, version 0, lacing and body inside the
// data, checksum right) and of one logical stream; the first page holds the
// identification header alone (version 0, 1 .. kOggMaxChannels channels, an
// accepted rate, valid block sizes, framing bit); the comment header's
// vendor string, comment count and every comment fit inside its packet and
// the framing bit follows them; the setup header is there whole. True and
// *layout filled when the stream may be given to the decoder.
bool ogg_vorbis_check(const unsigned char* data, size_t size, OggVorbisLayout* layout);

