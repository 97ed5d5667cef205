//------------------------------------------------------------------------------
// Overlay movies: our stand-in for the tablet's full-screen movie library
// (CIN_*), which this machine lacks.
//
// The calls keep the library's names and the contract the movie player
// relies on: CIN_Init and CIN_LoadCIN answer 0 on failure; CIN_Play plays
// the loaded movie; the end is announced as an SDL user event (type 24)
// whose code is 0xE000 (ended) or 0xE001 (failed); CIN_Stop ends a movie and
// may be called at any time, also with none playing.
//
// The stand-in plays an Ogg Theora file through the engine's own movie
// texture path, full screen on the current OpenGL ES context, and returns
// from CIN_Play once the movie has ended: the library drew on a hardware
// overlay of its own, which a desktop window does not have. While it plays it
// watches the event queue: a quit (also SIGTERM, through the program's quit
// request) or a loss of focus ends the movie early and stays in the queue for
// the engine; every other event is dropped, as the library took them.
// Main thread only.
//------------------------------------------------------------------------------
#pragma once

enum
{
    CIN_END_EVENT_CODE = 0xE000,
    CIN_FAILED_EVENT_CODE = 0xE001,
};

int CIN_Init();
// The path as the game gave it: "file://" paths as they are, others under
// the kernel's work path. 0 when the file is not a movie that opens.
int CIN_LoadCIN(const char* pPath);
void CIN_Play();
void CIN_Stop();

// For tests of the movie player: false makes the stand-in end without its
// end event, as a library whose event was lost would.
void CIN_SetPostEndEvent(bool bPost);
// Frames the stand-in drew since start-up.
unsigned int CIN_GetDrawnFrameCount();
