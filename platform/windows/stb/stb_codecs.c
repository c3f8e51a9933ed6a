/* The picture and Ogg Vorbis decoders of the Windows programs: the stb
   headers of the build machine compiled once here. The Linux build links
   the system's stb library instead. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <stb/stb_vorbis.h>
