// Whole-frame images of the fixed scenes, pinned by the hash of their colour
// and depth bytes. The 32-bit build does its float maths in SSE like the
// 64-bit build, so both must draw these frames byte for byte alike; a change
// of the rasteriser that moves a single pixel or depth word shows here too.
#include "render_fixture.h"
#include "tests/platform/test_platform.h"
#include "tests/render/frame_scenes.h"

namespace {

struct ImageCase {
  const char* scene;
  void (*build)();
  int width, height, half_height;
  uint64_t hash;
};

// Each scene at the usual start size and at the small half-height start size
// of single-core machines and the 32-bit programs.
const ImageCase kImages[] = {
    {"fill", frame_scenes::build_fill, 1024, 512, 0, 0x9a178466b18eed1d},
    {"fill", frame_scenes::build_fill, 512, 256, 1, 0xffb6003a39d8f437},
    {"triangles", frame_scenes::build_triangles, 1024, 512, 0, 0xdb99719c09e8e644},
    {"triangles", frame_scenes::build_triangles, 512, 256, 1, 0x0052d8afa5635515},
    {"mixed", frame_scenes::build_mixed, 1024, 512, 0, 0xf90355b6cd677725},
    {"mixed", frame_scenes::build_mixed, 512, 256, 1, 0xedc90c629705e528},
};

using RasterImages = render_test::RenderTest;

TEST_F(RasterImages, FixedScenesDrawTheirKnownImages) {
  testplat_set_cpu_count(4);
  for (const ImageCase& c : kImages) {
    c.build();
    render_set_half_height(c.half_height);
    framebuffer_set_size(c.width, c.height);
    render_frame(nullptr, nullptr);
    EXPECT_EQ(frame_scenes::frame_hash(), c.hash)
        << c.scene << " at " << c.width << "x" << c.height << (c.half_height ? " half height" : "")
        << ": 0x" << std::hex << frame_scenes::frame_hash();
  }
  frame_scenes::clear_objects();
}

}  // namespace
