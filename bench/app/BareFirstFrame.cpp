// The baseline of the start-up benchmark: the smallest SDL2 + Dear ImGui program that draws a
// frame. It opens a window (1280x720, SDL's software renderer), builds ImGui's default font,
// draws ImGui's demo window once, reads the frame back and writes it as a PNG through a rename,
// as `orvel --screenshot` does, then exits. Usage: bare_first_frame FILE.png

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BareWindow.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_first_frame FILE.png\n");
    return 2;
  }
  bool written = false;
  {
    orvelbench::BareWindow bare;
    if (!bare.Open(1280, 720)) return 1;
    bare.Draw();
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(bare.renderer(), &w, &h);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    SDL_RenderReadPixels(bare.renderer(), nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4);
    std::string temp = std::string(argv[1]) + ".part";
    written = stbi_write_png(temp.c_str(), w, h, 4, pixels.data(), w * 4) != 0 &&
              std::rename(temp.c_str(), argv[1]) == 0;
    bare.Present();
  }
  return written ? 0 : 1;
}
