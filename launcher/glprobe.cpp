// Proves the platform layer: opens an SDL 1.2 window with an OpenGL ES 1.1
// context made through EGL, prints what the driver reports, clears the window
// for a few frames and exits.
#include "Platform/EGLWindow.h"

#include <GLES/gl.h>
#include <SDL/SDL.h>

#include <cstdio>

int main()
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0)
    {
        fprintf(stderr, "glprobe: SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    EGLWindow oWindow;
    if (!oWindow.Open(320, 240))
    {
        fprintf(stderr, "glprobe: %s\n", oWindow.GetError());
        SDL_Quit();
        return 1;
    }
    printf("window %dx%d\nGL_VERSION %s\nGL_RENDERER %s\nGL_VENDOR %s\n", oWindow.GetWidth(), oWindow.GetHeight(),
           (const char*)glGetString(GL_VERSION), (const char*)glGetString(GL_RENDERER),
           (const char*)glGetString(GL_VENDOR));
    for (int i = 0; i < 30; i++)
    {
        glClearColor(0.1f, 0.2f, 0.4f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        oWindow.Swap();
        SDL_Delay(10);
    }
    unsigned char aPixel[4] = {0, 0, 0, 0};
    glClear(GL_COLOR_BUFFER_BIT);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, aPixel);
    printf("clear colour read back %d %d %d\n", aPixel[0], aPixel[1], aPixel[2]);
    oWindow.Close();
    SDL_Quit();
    return 0;
}
