// The one translation unit that holds stb's BMP decoder (PNG and JPEG are
// libpng's and libjpeg-turbo's). Only BMP is compiled in: fewer parsers face
// outside files. Everything comes from memory: we read the files ourselves.
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
