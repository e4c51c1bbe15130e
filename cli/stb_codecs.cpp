// The one translation unit that holds the PNG, JPEG and BMP decoder and the
// PNG encoder. Only the three formats we take are compiled in: fewer parsers
// face outside files, and a file of some other kind is not guessed at
// (TGA has no signature, so a decoder with TGA takes almost anything).
// Everything comes from memory: we read the files ourselves.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
