//------------------------------------------------------------------------------
// Overlay movie stand-in: the engine's movie texture, drawn full screen.
//
// The engine's graphics device keeps a copy of the GL state it set; what is
// changed here for the quad is read first and put back afterwards, so the
// device's copy stays true.
//------------------------------------------------------------------------------
#include "Platform/CIN.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "StartUp.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <SDL/SDL.h>

#include <cstring>
#include <unistd.h>

using namespace Torvane::EngineCore;

namespace
{

// A movie that shows no picture for this long is given up.
const float kNoPictureLimit = 10.0f;
// Nothing the game plays is longer.
const float kPlayLimit = 900.0f;
// Between two drawn frames.
const useconds_t kFramePause = 4000;

// Set by CIN_Init and tested by CIN_LoadCIN: until CIN_Init has found a movie player, every load
// answers 0.
bool bInitialized = false;
// Governs only the event CIN_Play posts after its loop. The failure event for a play with no movie
// loaded goes out whatever this says.
bool bPostEndEvent = true;
bool bStopRequested = false;
unsigned int iDrawnFrames = 0;
// The loaded movie, owned here and null when there is none. ReleaseMovie gives it back and clears
// the pointer.
MOVMovie* pMovie = nullptr;

void PostUserEvent(int iCode)
{
    // SDL_PushEvent copies the event into SDL's queue, so a local will do. Zeroing it leaves both
    // data pointers null for whoever reads it.
    SDL_Event oEvent;
    memset(&oEvent, 0, sizeof(oEvent));
    oEvent.type = SDL_USEREVENT;
    oEvent.user.code = iCode;
    SDL_PushEvent(&oEvent);
}

// A focus event counts when gain is 0 and the input focus or active bit is set. The mouse merely
// leaving the window carries SDL_APPMOUSEFOCUS alone and lets the movie go on.
bool EndsMovie(const SDL_Event& o)
{
    if (o.type == SDL_QUIT) return true;
    return o.type == SDL_ACTIVEEVENT && o.active.gain == 0 &&
           (o.active.state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE)) != 0;
}

void ReleaseMovie()
{
    // Does nothing without a movie, so callers need not ask first and a second call has no effect.
    if (!pMovie) return;
    pMovie->Stop();
    pMovie->Release();
    pMovie = nullptr;
}

// The GL state the quad changes.
struct SavedState
{
    GLint aViewport[4];
    GLint iTexture;
    GLint iArrayBuffer;
    GLint iElementBuffer;
    GLint iActiveTexture;
    GLint iClientActiveTexture;
    GLint iTexEnvMode;
    GLint iMatrixMode;
    GLfloat aColor[4];
    GLboolean aEnabled[8];
    GLboolean aClient[4];
};

// The position here is the index into SavedState::aEnabled, and the loops run to 8: the list, the
// array and the loops must change together. The same holds for aClientStates, aClient and 4.
const GLenum aEnables[8] = {GL_TEXTURE_2D, GL_BLEND,     GL_DEPTH_TEST, GL_CULL_FACE,
                            GL_LIGHTING,   GL_ALPHA_TEST, GL_FOG,        GL_SCISSOR_TEST};
const GLenum aClientStates[4] = {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY};

// Needs exactly one RestoreState afterwards, because it pushes a matrix on three stacks. OpenGL ES
// 1.1 promises only two entries for the projection and texture stacks, so an unpaired save soon
// overflows them.
void SaveState(SavedState& o)
{
    glGetIntegerv(GL_VIEWPORT, o.aViewport);
    // Both unit selectors are read before the switch to unit 0. The texture binding, its
    // environment mode, GL_TEXTURE_2D, the coordinate array and the texture matrix belong to a
    // unit, and it is unit 0's that are saved.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &o.iActiveTexture);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &o.iClientActiveTexture);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &o.iTexture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &o.iArrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &o.iElementBuffer);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &o.iTexEnvMode);
    glGetIntegerv(GL_MATRIX_MODE, &o.iMatrixMode);
    glGetFloatv(GL_CURRENT_COLOR, o.aColor);
    for (int i = 0; i < 8; i++) o.aEnabled[i] = glIsEnabled(aEnables[i]);
    for (int i = 0; i < 4; i++) o.aClient[i] = glIsEnabled(aClientStates[i]);
    const GLenum aModes[3] = {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE};
    for (GLenum eMode : aModes)
    {
        glMatrixMode(eMode);
        glPushMatrix();
        glLoadIdentity();
    }
}

void RestoreState(const SavedState& o)
{
    // Unit 0 is still selected here, so the texture matrix popped is the one SaveState pushed. The
    // matrix mode comes back after the pops, which change it.
    const GLenum aModes[3] = {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE};
    for (GLenum eMode : aModes)
    {
        glMatrixMode(eMode);
        glPopMatrix();
    }
    glMatrixMode((GLenum)o.iMatrixMode);
    for (int i = 0; i < 8; i++)
    {
        if (o.aEnabled[i])
            glEnable(aEnables[i]);
        else
            glDisable(aEnables[i]);
    }
    for (int i = 0; i < 4; i++)
    {
        if (o.aClient[i])
            glEnableClientState(aClientStates[i]);
        else
            glDisableClientState(aClientStates[i]);
    }
    glColor4f(o.aColor[0], o.aColor[1], o.aColor[2], o.aColor[3]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, o.iTexEnvMode);
    glBindTexture(GL_TEXTURE_2D, (GLuint)o.iTexture);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)o.iArrayBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, (GLuint)o.iElementBuffer);
    // The unit selectors come last: restored earlier, they would send unit 0's saved values to
    // another unit.
    glActiveTexture((GLenum)o.iActiveTexture);
    glClientActiveTexture((GLenum)o.iClientActiveTexture);
    glViewport(o.aViewport[0], o.aViewport[1], o.aViewport[2], o.aViewport[3]);
}

// The movie's picture over the whole drawing surface. Its texture holds the
// picture bottom line first, from texel row 0.
void DrawFrame(const GFXTexture& oTexture, const MOVMovie& oMovie)
{
    const EGLDisplay pDisplay = eglGetCurrentDisplay();
    const EGLSurface pSurface = eglGetCurrentSurface(EGL_DRAW);
    if (pDisplay == EGL_NO_DISPLAY || pSurface == EGL_NO_SURFACE) return;
    EGLint iWidth = 0, iHeight = 0;
    eglQuerySurface(pDisplay, pSurface, EGL_WIDTH, &iWidth);
    eglQuerySurface(pDisplay, pSurface, EGL_HEIGHT, &iHeight);
    // The texture sizes are divisors below, and a surface without area has nothing to draw on.
    // Leaving before SaveState keeps the matrix stacks balanced.
    if (iWidth <= 0 || iHeight <= 0 || oTexture.iWidth == 0 || oTexture.iHeight == 0) return;

    SavedState oSaved;
    SaveState(oSaved);
    glViewport(0, 0, iWidth, iHeight);
    // Depth, scissor, blending and the rest could hide, crop or tint the quad, so all are switched
    // off and texturing alone comes back on.
    for (GLenum e : aEnables) glDisable(e);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, oTexture.iHandle);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // With a buffer bound, the array pointers below would be taken as offsets into it instead of
    // addresses in memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The picture may fill only part of its texture. A 640 x 360 picture in a 1024 x 512 texture
    // gives s = 0.625 and t = 0.703125, which keeps the unused texels off the screen.
    const GLfloat s = (GLfloat)oMovie.GetVideoWidth() / (GLfloat)oTexture.iWidth;
    const GLfloat t = (GLfloat)oMovie.GetVideoHeight() / (GLfloat)oTexture.iHeight;
    const GLfloat aPositions[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    // Same corner order as the positions: bottom left, bottom right, top left, top right. t = 0
    // goes to the bottom because row 0 holds the picture's bottom line.
    const GLfloat aCoordinates[8] = {0.0f, 0.0f, s, 0.0f, 0.0f, t, s, t};
    glVertexPointer(2, GL_FLOAT, 0, aPositions);
    glTexCoordPointer(2, GL_FLOAT, 0, aCoordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    RestoreState(oSaved);
    eglSwapBuffers(pDisplay, pSurface);
    iDrawnFrames++;
}

} // namespace

int CIN_Init()
{
    bInitialized = Kernel::GetInstance()->GetMOVPlayer() != nullptr;
    return bInitialized ? 1 : 0;
}

int CIN_LoadCIN(const char* pPath)
{
    // Comes before the checks, so even a load that fails drops the movie loaded earlier.
    ReleaseMovie();
    if (!bInitialized || !pPath || !pPath[0]) return 0;
    MOVPlayer* pPlayer = Kernel::GetInstance()->GetMOVPlayer();
    pMovie = pPlayer ? pPlayer->OpenExternalMovie(String(pPath)) : nullptr;
    return pMovie ? 1 : 0;
}

void CIN_Play()
{
    if (!pMovie)
    {
        PostUserEvent(CIN_FAILED_EVENT_CODE);
        return;
    }
    // Cleared at each start, so a stop made before this play does not end it.
    bStopRequested = false;
    pMovie->Play();
    Timer oClock;
    oClock.Reset();
    bool bShown = false;
    bool bEnded = false;
    while (!bStopRequested)
    {
        // SIGTERM becomes a quit event here too: the program's frame loop,
        // which would turn it into one, waits for the movie.
        StartUp::IsQuitRequested();
        SDL_Event oEvent;
        bool bLeave = false;
        while (!bLeave && SDL_PollEvent(&oEvent))
        {
            if (EndsMovie(oEvent))
            {
                // Goes back to the queue for the engine. Polling must stop at once, or the next
                // SDL_PollEvent would fetch the same event again.
                SDL_PushEvent(&oEvent);
                bLeave = true;
            }
        }
        // Leaves bEnded false, so a movie cut short by a quit or a loss of focus posts no event of
        // its own.
        if (bLeave) break;

        GFXTexture* pTexture = pMovie->GetTexture();
        if (pTexture && !pMovie->IsNotOpen())
        {
            DrawFrame(*pTexture, *pMovie);
            bShown = true;
        }
        oClock.Update();
        const float fElapsed = oClock.GetElapsed();
        // Progress counts only once a picture has been shown; until then the no-picture limit
        // decides. The play limit holds in both cases.
        if ((bShown && pMovie->GetPlaybackProgress() >= 1.0f) || (!bShown && fElapsed > kNoPictureLimit) ||
            fElapsed > kPlayLimit)
        {
            bEnded = true;
            break;
        }
        // Also keeps the loop from spinning while the movie has no texture yet.
        usleep(kFramePause);
    }
    // Released before the event goes out, so each load serves for one play. A movie stopped by the
    // play limit after showing pictures is announced as ended, one that never showed any as
    // failed.
    ReleaseMovie();
    if (bEnded && bPostEndEvent) PostUserEvent(bShown ? CIN_END_EVENT_CODE : CIN_FAILED_EVENT_CODE);
}

void CIN_Stop()
{
    bStopRequested = true;
    ReleaseMovie();
}

void CIN_SetPostEndEvent(bool bPost)
{
    bPostEndEvent = bPost;
}

unsigned int CIN_GetDrawnFrameCount()
{
    return iDrawnFrames;
}
