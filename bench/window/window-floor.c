/* The least any program drawing through SDL2's window surface takes to its first frame: SDL's video
 * start-up, a window of the given size, its surface written with a checkerboard (two colours, so
 * that a grab of it reads as painted) and shown once. It then waits to be ended. scripts/bench-reader
 * times it from its start to a grab of the painted window, as it times mupdf-x11, and the reader's
 * own first frame goes through these same steps. */
#include <SDL2/SDL.h>

#include <stdlib.h>

int main(int argc, char** argv) {
  const int width = argc > 1 ? atoi(argv[1]) : 2048, height = argc > 2 ? atoi(argv[2]) : 1536;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return 2;
  /* The reader's window asks SDL for the same software surface. */
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("window-floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_SHOWN);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : NULL;
  if (!surface || surface->format->BytesPerPixel != 4 || SDL_LockSurface(surface) != 0) return 1;
  const Uint32 light = SDL_MapRGB(surface->format, 255, 255, 255), dark = SDL_MapRGB(surface->format, 32, 32, 32);
  for (int y = 0; y < surface->h; ++y) {
    Uint32* row = (Uint32*)((Uint8*)surface->pixels + (size_t)y * (size_t)surface->pitch);
    for (int x = 0; x < surface->w; ++x) row[x] = ((x / 64 + y / 64) % 2) ? light : dark;
  }
  SDL_UnlockSurface(surface);
  if (SDL_UpdateWindowSurface(window) != 0) return 1;
  for (;;) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100) && e.type == SDL_QUIT) break;
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
